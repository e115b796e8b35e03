/*
 * Decodes nothing itself: the preview cache builds the reduced join of the paths and calls back
 * with the joined size, the callback fits that size into the area and hands the fitted size back,
 * and the same fitted rectangle then places the image widget.
 */
#include "app/gui/ResultPreview.h"

#include <algorithm>

#include "app/gui/BitmapImage.h"
#include "app/gui/ImageView.h"

namespace palimora {

void TResultPreview::Show(TImage& image, const std::vector<std::string>& paths, int direction,
                          const LayoutSettings& layout, const PreviewArea& area, const LoadOptions& load) {
    cache_.SetLoadOptions(load);
    // The fit of a 0 x 0 picture; it stands only if Build never calls the callback.
    PreviewRect placed = FitPictureInto(area, 0, 0);
    PreviewCache::Result result = cache_.Build(paths, direction, layout, [&](PictureSize joined) {
        placed = FitPictureInto(area, joined.width, joined.height);
        return PictureSize{placed.width, placed.height};
    });
    image.SetPicture(ToQImage(result.picture), QSize(result.joinedWidth, result.joinedHeight));
    image.SetStretch(true);
    // Clamped because the area, and so the fit, may be negative in a small window.
    image.setGeometry(placed.left, placed.top, std::max(placed.width, 0), std::max(placed.height, 0));
}

}  // namespace palimora

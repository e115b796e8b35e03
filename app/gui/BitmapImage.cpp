#include "app/gui/BitmapImage.h"

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/PixelConvert.h"

namespace palimora {

QImage ToQImage(const TBitmap& bitmap) {
    if (bitmap.Empty()) return {};
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_BGR888);
    if (image.isNull()) throw EOutOfResources(msg::kOutOfResources);
    RowConverter convert(bitmap.Layout(), bitmap.Palette(), bitmap.Masks());
    for (int32_t r = 0; r < bitmap.Height(); ++r)
        convert.ToBgr(bitmap.RowBytes(r), bitmap.Width(), image.scanLine(r));
    return image;
}

}  // namespace palimora

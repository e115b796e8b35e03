#pragma once
// The result preview: the whole join as it will be written, drawn small
// from reduced copies of its inputs so that it can follow every change of
// the list and the layout without decoding the pictures at full size.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/JoinLayout.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "core/Settings.h"

namespace palimora {

// One input of the preview.
struct PreviewPicture {
    PictureSize full;  // the size the join gives it
    int divisor = 1;   // the reduced copy is full / divisor, rounded up
    TBitmap reduced;   // Bits24
};

// The largest of 8, 4, 2 and 1 that keeps a picture drawn at scale (of its
// own size) from being enlarged.
int DivisorFor(double scale);

// The file of the given full size, reduced by divisor: through the codec's
// reduced decoder where it has one, else its rows averaged in blocks of
// divisor x divisor. Raises the load's errors.
PreviewPicture LoadPreviewPicture(const std::string& path, PictureSize full, int divisor,
                                  const LoadOptions& options = {});

// The join of the pictures (list order, nullptr for one that adds nothing)
// laid out by LayOut from their full sizes, drawn at width x height: every
// position of the joined picture scaled by width / joined width across and
// height / joined height down, each reduced copy stretched over its
// scaled rectangle (nearest pixel), background everywhere else.
TBitmap ComposePreview(const std::vector<const PreviewPicture*>& pictures, const LayoutOptions& options,
                       uint32_t background, int32_t width, int32_t height);

// Keeps the measured size and the reduced copy of every listed file until
// the file changes, so a reorder or a layout change decodes nothing again.
// Not thread-safe: one caller at a time.
class PreviewCache {
public:
    struct Result {
        TBitmap picture;  // empty when nothing is drawn
        int32_t joinedWidth = 0;
        int32_t joinedHeight = 0;
    };
    // Fits the joined size (both >= 1) to the size the preview is drawn at.
    using FitFn = std::function<PictureSize(PictureSize joined)>;

    // Files that are missing, unrecognised or fail to load are left out, as
    // the join leaves out missing and unrecognised ones; the preview never
    // raises for them. Reduced copies that are missing or too small are
    // decoded on up to `threads` threads (0: one per core).
    Result Build(const std::vector<std::string>& paths, int direction, const LayoutSettings& layout,
                 const FitFn& fit, unsigned threads = 0);
    // How the files are read (as the join will read them); a change
    // forgets every file read the other way.
    void SetLoadOptions(const LoadOptions& options);

private:
    struct Entry {
        int64_t modified = 0;  // nanoseconds; with bytes, tells a changed file
        int64_t bytes = -1;
        bool usable = false;   // measured and recognised
        PictureSize full;
        std::shared_ptr<const PreviewPicture> picture;
        bool failed = false;   // the reduced load raised
    };
    Entry& Refresh(const std::string& path);
    std::map<std::string, Entry> entries_;
    LoadOptions options_;
};

}  // namespace palimora

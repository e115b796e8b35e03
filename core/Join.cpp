#include "core/Join.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Graphic.h"
#include "core/Loader.h"
#include "core/Registry.h"

namespace palimora {

namespace {

// Empties the working image and loads the file into it.
void LoadInto(const std::string& path, TBitmap& work, const JoinOptions& options) {
    work.CopyImageFrom(nullptr);
    auto caption = LoadImageFile(path, work);
    if (caption && options.onCaption) options.onCaption(*caption);
}

int32_t CheckedTotal(int64_t total) {
    if (total > std::numeric_limits<int32_t>::max()) throw EOutOfResources(msg::kOutOfResources);
    return static_cast<int32_t>(total);
}

// Sizes of the pictures along and across the joining axis.
struct Extent {
    int32_t along = 0;   // summed
    int32_t across = 0;  // greatest
};

Extent Measure(const FileList& files, bool sideBySide, const JoinOptions& options) {
    int64_t along = 0;
    int32_t across = 0;
    TBitmap work;
    for (const auto& path : files) {
        if (!FileExists(path)) continue;
        Measured m = MeasureImageFile(path, work);
        if (m.caption && options.onCaption) options.onCaption(*m.caption);
        along += sideBySide ? m.size.width : m.size.height;
        across = std::max(across, sideBySide ? m.size.height : m.size.width);
    }
    return {CheckedTotal(along), across};
}

void PrepareTarget(TBitmap& target, int32_t width, int32_t height) {
    target.ConvertTo24Bit();
    target.ChangeWidth(width);
    target.ChangeHeight(height);
}

// Copies a 24-bit picture into the target at (left, top), clipped to the
// target: a file that grew between the passes must not write past it.
void Place(const TBitmap& picture, TBitmap& target, int32_t left, int32_t top) {
    if (left >= target.Width() || top >= target.Height()) return;
    int32_t rows = std::min(picture.Height(), target.Height() - top);
    size_t bytes = static_cast<size_t>(std::min(picture.Width(), target.Width() - left)) * 3;
    size_t offset = static_cast<size_t>(left) * 3;
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(target.RowBytes(top + r) + offset, picture.RowBytes(r), bytes);
}

void Compose(const FileList& files, TBitmap& target, bool sideBySide, const JoinOptions& options) {
    Extent extent = Measure(files, sideBySide, options);
    if (sideBySide) {
        PrepareTarget(target, extent.along, extent.across);
    } else {
        PrepareTarget(target, extent.across, extent.along);
    }
    int32_t offset = 0;
    TBitmap work;
    for (const auto& path : files) {
        if (!FileExists(path)) continue;
        LoadInto(path, work, options);
        if (work.Empty()) continue;
        work.ConvertTo24Bit();
        if (sideBySide) {
            Place(work, target, offset, 0);
            offset = CheckedTotal(int64_t{offset} + work.Width());
        } else {
            Place(work, target, 0, offset);
            offset = CheckedTotal(int64_t{offset} + work.Height());
        }
    }
}

}  // namespace

void JoinSideBySide(const FileList& files, TBitmap& target, const JoinOptions& options) {
    Compose(files, target, true, options);
}

void JoinOneUnderAnother(const FileList& files, TBitmap& target, const JoinOptions& options) {
    Compose(files, target, false, options);
}

void SaveJoinedImage(const std::string& targetPath, const TBitmap& image, const JoinOptions& options) {
    EncoderFactory factory = FindEncoder(options.format == 0 ? EncoderRow::Jpeg : EncoderRow::Png);
    if (!factory) throw EInvalidGraphic(msg::kInvalidPixelFormat);
    auto encoder = factory(options.quality);
    encoder->CopyImageFrom(image);
    encoder->SaveToPath(targetPath);
}

void JoinFiles(const std::string& targetPath, FileList& files, const JoinOptions& options) {
    files.erase(std::remove_if(files.begin(), files.end(),
                               [](const std::string& path) { return !FileExists(path); }),
                files.end());
    if (files.empty()) return;
    TBitmap target;
    if (options.direction == 0) {
        JoinOneUnderAnother(files, target, options);
    } else {
        JoinSideBySide(files, target, options);
    }
    // Nothing was recognised: an empty picture is no result worth a file.
    if (target.Empty()) return;
    SaveJoinedImage(targetPath, target, options);
}

}  // namespace palimora

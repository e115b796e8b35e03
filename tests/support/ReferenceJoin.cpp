#include "support/ReferenceJoin.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Graphic.h"
#include "core/Loader.h"
#include "core/Registry.h"

namespace palimora::reference {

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

// The target as the composers need it: 24 bits, the measured size. Its
// bytes are not filled here: placing writes every byte exactly once, the
// pictures' pixels where they stand and white everywhere else, which spares
// a pass over the whole (often very large) picture. The result equals a
// white target with the pictures copied over it.
void PrepareTarget(TBitmap& target, int32_t width, int32_t height) {
    target.ConvertTo24Bit();
    target.AllocateStorage(width, height, PixelLayout::Bits24, true, TBitmap::Fill::Uninitialized);
    // Row padding is never part of a pixel but should not be left random.
    size_t used = static_cast<size_t>(width) * 3;
    for (int32_t r = 0; r < height; ++r) std::memset(target.RowBytes(r) + used, 0, target.Stride() - used);
}

// Whitens the rectangle of the target at (left, top), clipped to it.
void Whiten(TBitmap& target, int32_t left, int32_t top, int64_t width, int64_t height) {
    int64_t right = std::min<int64_t>(target.Width(), left + width);
    int64_t bottom = std::min<int64_t>(target.Height(), top + height);
    if (left >= right || top >= bottom) return;
    size_t bytes = static_cast<size_t>(right - left) * 3;
    for (int32_t r = top; r < bottom; ++r) std::memset(target.RowBytes(r) + static_cast<size_t>(left) * 3, 0xFF, bytes);
}

// Copies a 24-bit picture into the target at (left, top), clipped to the
// target (a file that grew between the passes must not write past it), and
// whitens the rest of its strip: below it side by side, right of it one
// under another.
void Place(const TBitmap& picture, TBitmap& target, int32_t left, int32_t top, bool sideBySide) {
    if (left >= target.Width() || top >= target.Height()) return;
    int32_t rows = std::min(picture.Height(), target.Height() - top);
    int32_t columns = std::min(picture.Width(), target.Width() - left);
    size_t bytes = static_cast<size_t>(columns) * 3;
    size_t offset = static_cast<size_t>(left) * 3;
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(target.RowBytes(top + r) + offset, picture.RowBytes(r), bytes);
    if (sideBySide) {
        Whiten(target, left, rows, columns, target.Height() - rows);
    } else {
        Whiten(target, columns, top, target.Width() - columns, rows);
    }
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
            Place(work, target, offset, 0, true);
            offset = CheckedTotal(int64_t{offset} + work.Width());
        } else {
            Place(work, target, 0, offset, false);
            offset = CheckedTotal(int64_t{offset} + work.Height());
        }
    }
    // What no picture reached: files that shrank or became unreadable to
    // the decoder between the passes.
    if (sideBySide) {
        Whiten(target, offset, 0, int64_t{target.Width()} - offset, target.Height());
    } else {
        Whiten(target, 0, offset, target.Width(), int64_t{target.Height()} - offset);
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

}  // namespace palimora::reference

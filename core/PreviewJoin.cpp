/*
 * Builds a reduced drawing of the join for preview. PreviewCache keeps, for each path, a file
 * stamp, the measured full size and a reduced copy. Build refreshes these entries, lays out the
 * usable ones at full size and asks fit for the drawn size. It then picks a power-of-two reduction
 * from the scale, loads missing copies on several threads and passes them to ComposePreview, which
 * scales each copy into its cell. Entries are dropped when their path is no longer listed or when
 * autoRotate changes, and reset when their file's size or modification time changes.
 */
#include "core/PreviewJoin.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "core/Errors.h"
#include "core/Loader.h"
#include "core/Orientation.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace palimora {

namespace {

constexpr int kLargestDivisor = 8;

// Rounds up in 64 bits so that a partial block still yields a pixel: side 10 at divisor 4 gives 3.
int32_t Reduced(int32_t side, int divisor) { return static_cast<int32_t>((int64_t{side} + divisor - 1) / divisor); }

std::optional<ImageKind> KindOf(const std::string& path) {
    bool examined = false;
    return ExamineFile(path, examined);
}

// Averages the source's rows in blocks of divisor x divisor pixels; the
// last block of a row or column averages what there is.
TBitmap AverageRows(RowSource& source, int divisor) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    const int32_t outWidth = Reduced(width, divisor);
    const int32_t outHeight = Reduced(height, divisor);
    TBitmap out;
    out.AllocateStorage(outWidth, outHeight, PixelLayout::Bits24, true, TBitmap::Fill::Zero);
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rows(stride * static_cast<size_t>(divisor));
    std::vector<uint32_t> sums(static_cast<size_t>(outWidth) * 3);
    for (int32_t outY = 0; outY < outHeight; ++outY) {
        // The last block may be shorter: height 10 at divisor 4 reads 4, 4 and then 2 rows, and
        // only those rows are summed.
        const int32_t count = std::min<int32_t>(divisor, height - outY * divisor);
        source.ReadRows(rows.data(), stride, count);
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t r = 0; r < count; ++r) {
            const uint8_t* row = rows.data() + stride * static_cast<size_t>(r);
            for (int32_t x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) sums[static_cast<size_t>(x / divisor) * 3 + c] += row[x * 3 + c];
        }
        uint8_t* dst = out.RowBytes(outY);
        for (int32_t outX = 0; outX < outWidth; ++outX) {
            const uint32_t columns = static_cast<uint32_t>(std::min<int32_t>(divisor, width - outX * divisor));
            const uint32_t area = columns * static_cast<uint32_t>(count);
            for (int c = 0; c < 3; ++c)
                dst[outX * 3 + c] = static_cast<uint8_t>((sums[static_cast<size_t>(outX) * 3 + c] + area / 2) / area);
        }
    }
    return out;
}

struct Stamp {
    int64_t modified = 0;
    int64_t bytes = -1;  // -1: no regular file there
};

Stamp StampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // The time is kept in nanoseconds, so a change within one second still shows wherever the file
    // system records it.
    return {int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec, int64_t{info.st_size}};
}

}  // namespace

int DivisorFor(double scale) {
    int divisor = kLargestDivisor;
    while (divisor > 1 && scale * divisor > 1.0) divisor /= 2;
    return divisor;
}

PreviewPicture LoadPreviewPicture(const std::string& path, PictureSize full, int divisor, const LoadOptions& options) {
    PreviewPicture picture;
    picture.full = full;
    picture.divisor = std::clamp(divisor, 1, kLargestDivisor);
    if (picture.divisor > 1) {
        if (auto kind = KindOf(path)) {
            // For kinds that have a reduced decoder, the copy comes straight from it at this
            // divisor. It is made 24-bit, and turned only when autoRotate is set and the kind has
            // an orientation reader.
            if (ReducedDecoderFn decode = FindReducedDecoder(*kind)) {
                decode(path, picture.divisor, picture.reduced);
                picture.reduced.ConvertTo24Bit();
                if (OrientationFn read = FindOrientation(*kind); read && options.autoRotate)
                    ApplyOrientation(picture.reduced, read(path));
                return picture;
            }
        }
    }
    // Otherwise the rows are read and averaged. At divisor 1 each block is a single pixel, so the
    // copy equals the rows read.
    std::unique_ptr<RowSource> rows = OpenRowSource(path, nullptr, options);
    if (!rows) throw EInvalidGraphic(msg::kInvalidBitmap);
    picture.reduced = AverageRows(*rows, picture.divisor);
    return picture;
}

TBitmap ComposePreview(const std::vector<const PreviewPicture*>& pictures, const LayoutOptions& options,
                       uint32_t background, int32_t width, int32_t height) {
    TBitmap out;
    std::vector<PictureSize> sizes;
    sizes.reserve(pictures.size());
    for (const PreviewPicture* picture : pictures) sizes.push_back(picture ? picture->full : PictureSize{});
    // The layout is rebuilt from the full sizes, so cells are in joined pixels; a null picture
    // counts as zero size.
    const JoinLayout layout = LayOut(sizes, options);
    if (width <= 0 || height <= 0 || layout.width <= 0 || layout.height <= 0) return out;
    out.AllocateStorage(width, height, PixelLayout::Bits24, true, TBitmap::Fill::Uninitialized);
    const uint8_t fill[3] = {static_cast<uint8_t>(background), static_cast<uint8_t>(background >> 8),
                             static_cast<uint8_t>(background >> 16)};
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = out.RowBytes(y);
        for (int32_t x = 0; x < width; ++x) std::memcpy(row + 3 * x, fill, 3);
    }
    // Joined position p lands on drawn position p * drawn / joined.
    auto across = [&](int64_t x) { return static_cast<int32_t>(x * width / layout.width); };
    auto down = [&](int64_t y) { return static_cast<int32_t>(y * height / layout.height); };
    for (size_t i = 0; i < pictures.size(); ++i) {
        const PreviewPicture* picture = pictures[i];
        const Cell& cell = layout.cells[i];
        if (!picture || picture->reduced.Empty() || cell.width == 0 || cell.height == 0) continue;
        const int64_t left = int64_t{cell.x} + cell.pictureX;
        const int64_t top = int64_t{cell.y} + cell.pictureY;
        // Both edges of a picture go through the same mapping, so pictures that touch in the join
        // also touch in the drawing. With joined width 4000 and drawn width 400, left 1000 lands
        // on 100.
        const int32_t x0 = across(left), x1 = across(left + picture->full.width);
        const int32_t y0 = down(top), y1 = down(top + picture->full.height);
        if (x1 <= x0 || y1 <= y0) continue;
        const TBitmap& source = picture->reduced;
        const int64_t sourceWidth = source.Width(), sourceHeight = source.Height();
        // Drawn pixel k of n takes source column (2k + 1) * sourceWidth / 2n, which is always
        // below sourceWidth: with 100 drawn and 250 source columns, 0 takes 1 and 99 takes 248.
        std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
        // The source pixel under each drawn pixel's centre.
        for (int32_t x = x0; x < x1; ++x)
            columns[static_cast<size_t>(x - x0)] =
                static_cast<int32_t>((int64_t{x - x0} * 2 + 1) * sourceWidth / (int64_t{x1 - x0} * 2));
        // Rows follow the same centre rule, so each drawn pixel is copied from a single source
        // pixel with no blending.
        for (int32_t y = y0; y < y1; ++y) {
            const auto sy = static_cast<int32_t>((int64_t{y - y0} * 2 + 1) * sourceHeight / (int64_t{y1 - y0} * 2));
            const uint8_t* src = source.RowBytes(sy);
            uint8_t* dst = out.RowBytes(y) + 3 * static_cast<size_t>(x0);
            for (int32_t column : columns) {
                std::memcpy(dst, src + 3 * static_cast<size_t>(column), 3);
                dst += 3;
            }
        }
    }
    return out;
}

PreviewCache::Entry& PreviewCache::Refresh(const std::string& path) {
    const Stamp stamp = StampOf(path);
    auto found = entries_.find(path);
    // The same modification time and size keep the cached measurement and copy. Any other change
    // starts the entry afresh, which also clears a failure.
    if (found != entries_.end() && found->second.modified == stamp.modified && found->second.bytes == stamp.bytes)
        return found->second;
    Entry& entry = entries_[path];
    entry = Entry{};
    entry.modified = stamp.modified;
    entry.bytes = stamp.bytes;
    if (stamp.bytes < 0) return entry;
    try {
        TBitmap work;
        Measured measured = MeasureImageFile(path, work, options_);
        // A file is usable only when measuring it yields a caption; any exception marks it
        // unusable instead of escaping.
        entry.usable = measured.caption.has_value();
        entry.full = measured.size;
    } catch (...) {
        entry.usable = false;
    }
    return entry;
}

void PreviewCache::SetLoadOptions(const LoadOptions& options) {
    if (options.autoRotate == options_.autoRotate) return;
    options_ = options;
    // Every size and copy was read the other way.
    entries_.clear();
}

PreviewCache::Result PreviewCache::Build(const std::vector<std::string>& paths, int direction,
                                         const LayoutSettings& layout, const FitFn& fit, unsigned threads) {
    // Files no longer listed are forgotten.
    const std::set<std::string> listed(paths.begin(), paths.end());
    std::erase_if(entries_, [&](const auto& item) { return !listed.contains(item.first); });

    std::vector<Entry*> used;
    std::vector<const std::string*> usedPaths;
    std::vector<PictureSize> sizes;
    for (const std::string& path : paths) {
        // Refresh measures new or changed files; entries already marked failed are left out of the
        // layout.
        Entry& entry = Refresh(path);
        if (!entry.usable || entry.failed) continue;
        used.push_back(&entry);
        usedPaths.push_back(&path);
        sizes.push_back(entry.full);
    }
    const LayoutOptions arrangement = ArrangementFor(direction, layout);
    Result result;
    JoinLayout joined;
    try {
        joined = LayOut(sizes, arrangement);
    } catch (const Exception&) {
        return result;  // too large to lay out: the join refuses it too
    }
    result.joinedWidth = joined.width;
    result.joinedHeight = joined.height;
    if (joined.width <= 0 || joined.height <= 0) return result;
    const PictureSize drawn = fit(PictureSize{joined.width, joined.height});
    if (drawn.width <= 0 || drawn.height <= 0) return result;
    // The larger ratio decides, so the axis that is shrunk least gets enough detail: joined 4000 x
    // 1000 drawn at 400 x 200 gives ratios 0.1 and 0.2, so scale 0.2 and divisor 4.
    const double scale = std::max(static_cast<double>(drawn.width) / joined.width,
                                  static_cast<double>(drawn.height) / joined.height);
    const int divisor = DivisorFor(scale);

    // A copy reduced at least as finely as this drawing needs is kept.
    std::vector<size_t> missing;
    for (size_t i = 0; i < used.size(); ++i) {
        const Entry& entry = *used[i];
        // A cached copy with a smaller divisor is finer and is reused. Entries of zero size never
        // get a copy.
        if (entry.full.width > 0 && entry.full.height > 0 && (!entry.picture || entry.picture->divisor > divisor))
            missing.push_back(i);
    }
    // A threads value of 0 means one per hardware thread, and there are never more workers than
    // files to load.
    const unsigned cores = threads ? threads : std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(cores, missing.size());
    std::vector<std::shared_ptr<const PreviewPicture>> loaded(missing.size());
    std::vector<bool> failed(missing.size(), false);
    std::atomic<size_t> next{0};
    auto work = [&] {
        // The atomic counter hands out each index once, so each file is loaded by one thread.
        for (size_t k = next++; k < missing.size(); k = next++) {
            const size_t i = missing[k];
            try {
                loaded[k] = std::make_shared<const PreviewPicture>(
                    LoadPreviewPicture(*usedPaths[i], used[i]->full, divisor, options_));
            } catch (...) {
                failed[k] = true;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        // The calling thread is also a worker. The jthreads join when the block ends, before any
        // result is read.
        for (size_t t = 1; t < workers; ++t) pool.emplace_back(work);
        work();
    }
    bool anyFailed = false;
    for (size_t k = 0; k < missing.size(); ++k) {
        Entry& entry = *used[missing[k]];
        entry.picture = loaded[k];
        entry.failed = failed[k];
        anyFailed = anyFailed || failed[k];
    }
    // A file that failed to load leaves the layout without it.
    if (anyFailed) return Build(paths, direction, layout, fit, threads);

    std::vector<const PreviewPicture*> pictures;
    pictures.reserve(used.size());
    // Without a copy: a picture of no size, which adds nothing.
    for (const Entry* entry : used) pictures.push_back(entry->picture.get());
    result.picture = ComposePreview(pictures, arrangement, layout.background, drawn.width, drawn.height);
    return result;
}

}  // namespace palimora

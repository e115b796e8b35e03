// Any bytes through the TIFF reader: the whole load, the probe, the
// orientation reader and the row source must each load or raise their own
// errors, never crash, hang, read out of bounds or allocate without bound.
// Where the probe and the whole load both succeed they agree on the size;
// the row source gives the whole load's rows, and where it fails, the
// whole load failed with the same class and text (or earlier, on the
// budget: the row source never holds the whole picture).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/tiff/TiffReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Orientation.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace {

// Rows handed out per ReadRows call, and the most output bytes the row
// source is driven for: a narrow claimed picture may have millions of rows.
constexpr int32_t kRowsPerCall = 7;
constexpr uint64_t kMaxStreamedBytes = uint64_t{24} << 20;
// Memory one load may hold: a claimed picture may be large while the data
// is tiny; keep one well inside the fuzzer's memory and time budget.
constexpr uint64_t kBudget = uint64_t{8} << 20;

struct Outcome {
    bool failed = false;
    bool outOfResources = false;  // failed on the budget
    std::string error;            // class and text when failed
    int32_t width = 0;
    int32_t height = 0;
};

std::string Describe(const palimora::Exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
}

[[noreturn]] void Mismatch() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);

    Outcome whole;
    palimora::TBitmap image;
    try {
        palimora::TReadOnlyMemoryStream stream(data, size);
        palimora::TiffLoadFromStream(stream, image);
        whole.width = image.Width();
        whole.height = image.Height();
        if (image.Empty() || image.Layout() != palimora::PixelLayout::Bits24) Mismatch();
    } catch (const palimora::EOutOfResources& e) {
        whole.failed = whole.outOfResources = true;
        whole.error = Describe(e);
    } catch (const palimora::Exception& e) {
        whole.failed = true;
        whole.error = Describe(e);
    }

    {
        palimora::TReadOnlyMemoryStream stream(data, size);
        const auto probed = palimora::TiffProbeStream(stream);
        if (probed && !whole.failed && (probed->width != whole.width || probed->height != whole.height))
            Mismatch();
        palimora::TReadOnlyMemoryStream again(data, size);
        const auto orientation = static_cast<int>(palimora::TiffOrientationOfStream(again));
        if (orientation < 1 || orientation > 8) Mismatch();
    }

    // The row source gets the same room the whole load had, beside the
    // picture kept for comparing.
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    std::unique_ptr<palimora::RowSource> source;
    try {
        source = palimora::TiffRowsFromStream(std::make_unique<palimora::TReadOnlyMemoryStream>(data, size));
    } catch (const palimora::Exception& e) {
        if (!whole.failed || (!whole.outOfResources && whole.error != Describe(e))) Mismatch();
        return 0;
    }
    if (!source || (!whole.failed && (source->Width() != whole.width || source->Height() != whole.height)))
        Mismatch();

    const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
    if (uint64_t{rowBytes} * static_cast<uint64_t>(source->Height()) > kMaxStreamedBytes) return 0;
    std::vector<uint8_t> rows(rowBytes * kRowsPerCall);
    try {
        for (int32_t done = 0; done < source->Height();) {
            const int32_t count = std::min(kRowsPerCall, source->Height() - done);
            source->ReadRows(rows.data(), rowBytes, count);
            for (int32_t i = 0; i < count && !whole.failed; ++i) {
                if (std::memcmp(rows.data() + rowBytes * static_cast<size_t>(i), image.RowBytes(done + i),
                                rowBytes) != 0)
                    Mismatch();
            }
            done += count;
        }
    } catch (const palimora::Exception& e) {
        if (!whole.failed || (!whole.outOfResources && whole.error != Describe(e))) Mismatch();
        return 0;
    }
    // Every row came: the whole load had no reason to fail but the budget.
    if (whole.failed && !whole.outOfResources) Mismatch();
    return 0;
}

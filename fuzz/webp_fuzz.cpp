// Any bytes through the WebP reader: the whole load, the probe, the row
// source and the orientation reader must each raise the reader's own
// errors or succeed, never crash, hang, read out of bounds or allocate
// without bound. Where the probe and the load both succeed they agree on
// the size, and the row source gives the whole load's rows or its error
// class and text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/webp/WebPDecode.h"
#include "codecs/webp/WebPReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Orientation.h"
#include "core/RowSource.h"

namespace {

// Rows handed out per ReadRows call.
constexpr int32_t kRowsPerCall = 7;
// Memory one load may hold: a claimed picture may be large while the data
// is tiny; keep one well inside the fuzzer's memory and time budget. The
// library's own working memory is estimated into the same budget.
constexpr uint64_t kBudget = uint64_t{8} << 20;

struct Outcome {
    bool failed = false;
    std::string error;  // class and text when failed
    int32_t width = 0;
    int32_t height = 0;
};

std::string Describe(const palimora::Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

[[noreturn]] void Mismatch() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);

    const palimora::Orientation orientation = palimora::WebPOrientation(data, size);
    if (static_cast<int>(orientation) < 1 || static_cast<int>(orientation) > 8) Mismatch();

    Outcome whole;
    palimora::TBitmap image;
    try {
        palimora::WebPLoadFromMemory(data, size, image);
        whole.width = image.Width();
        whole.height = image.Height();
        if (image.Empty() || image.Layout() != palimora::PixelLayout::Bits24) Mismatch();
    } catch (const palimora::Exception& e) {
        whole.failed = true;
        whole.error = Describe(e);
    }

    palimora::PictureSize probed;
    if (palimora::webp::ProbeWebP(data, size, size, probed) == palimora::webp::ProbeResult::Size && !whole.failed &&
        (probed.width != whole.width || probed.height != whole.height))
        Mismatch();

    // The row source gets the same room the whole load had, beside the
    // picture kept for comparing.
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    std::unique_ptr<palimora::RowSource> source;
    try {
        source = palimora::WebPRowsFromMemory(data, size);
    } catch (const palimora::Exception& e) {
        if (!whole.failed || whole.error != Describe(e)) Mismatch();
        return 0;
    }
    if (!source || whole.failed || source->Width() != whole.width || source->Height() != whole.height) Mismatch();

    const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
    std::vector<uint8_t> rows(rowBytes * kRowsPerCall);
    for (int32_t done = 0; done < source->Height();) {
        const int32_t count = std::min(kRowsPerCall, source->Height() - done);
        source->ReadRows(rows.data(), rowBytes, count);
        for (int32_t i = 0; i < count; ++i) {
            if (std::memcmp(rows.data() + rowBytes * static_cast<size_t>(i), image.RowBytes(done + i), rowBytes) != 0)
                Mismatch();
        }
        done += count;
    }
    return 0;
}

// Any bytes through the bitmap reader and its row source: each must raise
// its own errors or load, never crash, hang, read out of bounds or allocate
// without bound, and the row source must give the whole load's rows or its
// error class and text. Where the probe's checks pass, the whole load gives
// the size they read.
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

#include "codecs/bmp/BmpHeaders.h"
#include "codecs/bmp/BmpReader.h"
#include "codecs/bmp/BmpRowSource.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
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
    std::string error;   // class and text when failed
    bool empty = false;  // no picture and no error
    int32_t width = 0;
    int32_t height = 0;
};

std::string Describe(const palimora::Exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
}

[[noreturn]] void Mismatch() { std::abort(); }

// What BmpProbeFile reads from a file, from the bytes in memory.
std::optional<std::pair<int32_t, int32_t>> Probed(const uint8_t* data, size_t size) {
    try {
        palimora::TReadOnlyMemoryStream stream(data, size);
        uint64_t rest = size;
        if (rest == 0) return std::nullopt;
        const palimora::bmp::BmpHeaders headers = palimora::bmp::ReadBmpHeaders(stream, rest);
        if (!palimora::bmp::PlanStorage(headers)) return std::nullopt;
        palimora::bmp::CheckDataCanFill(headers, rest);
        return std::make_pair(headers.geometry.width, headers.geometry.height);
    } catch (const palimora::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);

    Outcome whole;
    palimora::TBitmap image;
    bool converted = false;
    try {
        palimora::TReadOnlyMemoryStream stream(data, size);
        palimora::BmpLoadFromStream(stream, image);
        whole.empty = image.Empty();
        whole.width = image.Width();
        whole.height = image.Height();
        if (!whole.empty) {
            // The 24-bit copy may exceed the lowered limit where the
            // picture did not: then there are no rows to compare with.
            try {
                image.ConvertTo24Bit();
                converted = true;
            } catch (const palimora::Exception&) {
            }
        }
    } catch (const palimora::Exception& e) {
        whole.failed = true;
        whole.error = Describe(e);
    }

    if (const auto probed = Probed(data, size)) {
        if (whole.failed || probed->first != whole.width || probed->second != whole.height) Mismatch();
    }

    // The row source gets the same room the whole load had, beside the
    // picture kept for comparing (an RLE file is decoded whole again).
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    std::unique_ptr<palimora::RowSource> source;
    try {
        source = palimora::BmpRowsFromStream(
            std::make_unique<palimora::TReadOnlyMemoryStream>(data, size));
    } catch (const palimora::Exception& e) {
        if (!whole.failed || whole.error != Describe(e)) Mismatch();
        return 0;
    }
    if (!source) {
        if (!whole.empty || whole.failed) Mismatch();
        return 0;
    }
    if (whole.failed || whole.empty || source->Width() != whole.width ||
        source->Height() != whole.height)
        Mismatch();

    const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
    if (uint64_t{rowBytes} * static_cast<uint64_t>(source->Height()) > kMaxStreamedBytes) return 0;
    std::vector<uint8_t> rows(rowBytes * kRowsPerCall);
    try {
        for (int32_t done = 0; done < source->Height();) {
            const int32_t count = std::min(kRowsPerCall, source->Height() - done);
            source->ReadRows(rows.data(), rowBytes, count);
            for (int32_t i = 0; i < count && converted; ++i) {
                if (std::memcmp(rows.data() + rowBytes * static_cast<size_t>(i),
                                image.RowBytes(done + i), rowBytes) != 0)
                    Mismatch();
            }
            done += count;
        }
    } catch (const palimora::Exception&) {
        // The whole load read the same bytes without error.
        Mismatch();
    }
    return 0;
}

// Any bytes through the JPEG XL reader, its probe and its row source: each
// must load or raise the codec's errors, never crash, hang, read out of
// bounds or take memory the budget did not grant; the row source gives the
// whole load's rows or its error class and text, and a probe that answers
// agrees with the size a successful load delivers. (The probe reads the
// basic information only: frames it never looks at may still fail the
// load.)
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

#include "codecs/jxl/JxlDecode.h"
#include "codecs/jxl/JxlPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace {

// Memory one load may hold: a claimed picture may be large while the data
// is tiny; keep one well inside the fuzzer's memory and time budget.
constexpr uint64_t kBudget = uint64_t{8} << 20;

std::string Describe(const palimora::Exception& e) {
    return std::string(typeid(e).name()) + ": " + e.what();
}

[[noreturn]] void Mismatch() { std::abort(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);

    std::optional<palimora::PictureSize> probed;
    {
        palimora::TReadOnlyMemoryStream stream(data, size);
        probed = palimora::jxl::ProbeJxl(stream);
    }

    palimora::TBitmap image;
    std::string error;
    try {
        palimora::TReadOnlyMemoryStream stream(data, size);
        palimora::JxlLoadFromStream(stream, image);
        if (image.Empty() || image.Layout() != palimora::PixelLayout::Bits24) Mismatch();
    } catch (const palimora::Exception& e) {
        error = Describe(e);
    }
    if (probed && error.empty() && (probed->width != image.Width() || probed->height != image.Height()))
        Mismatch();

    // The row source gets the same room the whole load had, beside the
    // picture kept for comparing.
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    std::unique_ptr<palimora::RowSource> source;
    try {
        palimora::TReadOnlyMemoryStream stream(data, size);
        source = palimora::JxlRowsFromStream(stream);
    } catch (const palimora::Exception& e) {
        if (error != Describe(e)) Mismatch();
        return 0;
    }
    if (!error.empty() || !source || source->Width() != image.Width() || source->Height() != image.Height())
        Mismatch();
    const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < source->Height(); ++y) {
        source->ReadRows(row.data(), rowBytes, 1);
        if (std::memcmp(row.data(), image.RowBytes(y), rowBytes) != 0) Mismatch();
    }
    return 0;
}

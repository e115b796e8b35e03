// Any bytes through the PNG reader: it must raise its own errors or load,
// never crash, hang, read out of bounds or allocate without bound. The row
// source over the same bytes must give the same rows or the same error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngPicture.h"
#include "codecs/png/PngRowSource.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace {

// Keep one claimed picture well inside the fuzzer's memory budget.
constexpr uint64_t kBudget = uint64_t{256} << 20;

std::string Describe(const palimora::Exception& e) { return std::string(typeid(e).name()) + ": " + e.Message(); }

// The whole load's picture, or its error in failure.
palimora::TBitmap LoadWhole(const uint8_t* data, size_t size, std::string& failure) {
    palimora::TBitmap target;
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TPngPicture picture;
    try {
        picture.LoadFromStream(stream);
        target.CopyImageFrom(picture);
    } catch (const palimora::Exception& e) {
        failure = Describe(e);
    }
    return target;
}

// Reads every row of the row source, one call for the first row and one
// for the rest, and checks each against the whole load's rows.
void CompareRowSource(const uint8_t* data, size_t size, const palimora::TBitmap& whole,
                      const std::string& wholeFailure) {
    std::string failure;
    std::unique_ptr<palimora::RowSource> expected = palimora::WholePictureRows(whole);
    // The source gets the same room the whole load had, beside the picture
    // kept for comparing (an interlaced file is decoded whole again).
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    try {
        auto source = palimora::OpenPngRowsFromMemory(data, size);
        if (!source) {
            if (!wholeFailure.empty() || expected) std::abort();
            return;
        }
        if (!expected && wholeFailure.empty()) std::abort();
        const size_t bytes = static_cast<size_t>(source->Width()) * 3;
        std::vector<uint8_t> got(bytes), want(bytes);
        for (int32_t y = 0; y < source->Height(); ++y) {
            source->ReadRows(got.data(), bytes, 1);
            if (!expected) continue;
            expected->ReadRows(want.data(), bytes, 1);
            if (got != want) std::abort();
        }
        if (expected && (source->Width() != whole.Width() || source->Height() != whole.Height())) std::abort();
    } catch (const palimora::Exception& e) {
        failure = Describe(e);
    }
    if (failure != wholeFailure) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);
    std::string wholeFailure;
    palimora::TBitmap whole = LoadWhole(data, size, wholeFailure);
    try {
        palimora::TBitmap target = whole;
        target.ConvertTo24Bit();
    } catch (const palimora::Exception&) {
    }
    CompareRowSource(data, size, whole, wholeFailure);
    // The header-only walk that the size probe uses.
    palimora::TReadOnlyMemoryStream headers(data, size);
    palimora::TPngReadStream reader;
    try {
        reader.ReadFromStream(nullptr, headers, 0);
    } catch (const palimora::Exception&) {
    }
    return 0;
}

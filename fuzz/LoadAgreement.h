#pragma once
// The check the fuzz targets of the library-backed codecs share: the
// bytes through the whole load, the probe and the row source. Each must
// load or raise the codec's errors, never crash, hang, read out of bounds
// or take memory the budget did not grant; the row source gives the whole
// load's rows or its error class and text; a probe that answers agrees
// with the size a successful load delivers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Registry.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace palimora::fuzz {

// Memory one load may hold: a claimed picture may be large while the data
// is tiny; keep one well inside the fuzzer's memory and time budget.
inline constexpr uint64_t kBudget = uint64_t{8} << 20;

inline std::string Describe(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

[[noreturn]] inline void Mismatch() { std::abort(); }

// probe, load and rows each read a fresh memory stream over the bytes.
template <class Probe, class Load, class Rows>
void CheckLoadProbeAndRowsAgree(const uint8_t* data, size_t size, Probe probe, Load load, Rows rows) {
    SetMemoryBudget(kBudget);
    std::optional<PictureSize> probed;
    {
        TReadOnlyMemoryStream stream(data, size);
        probed = probe(stream);
    }

    TBitmap image;
    std::string error;
    try {
        TReadOnlyMemoryStream stream(data, size);
        load(stream, image);
        if (image.Empty() || image.Layout() != PixelLayout::Bits24) Mismatch();
    } catch (const Exception& e) {
        error = Describe(e);
    }
    if (probed && error.empty() && (probed->width != image.Width() || probed->height != image.Height()))
        Mismatch();

    // The row source gets the same room the whole load had, beside the
    // picture kept for comparing.
    SetMemoryBudget(MemoryReserved() + kBudget);
    std::unique_ptr<RowSource> source;
    try {
        TReadOnlyMemoryStream stream(data, size);
        source = rows(stream);
    } catch (const Exception& e) {
        if (error != Describe(e)) Mismatch();
        return;
    }
    if (!error.empty() || !source || source->Width() != image.Width() || source->Height() != image.Height())
        Mismatch();
    const size_t rowBytes = static_cast<size_t>(source->Width()) * 3;
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < source->Height(); ++y) {
        source->ReadRows(row.data(), rowBytes, 1);
        if (std::memcmp(row.data(), image.RowBytes(y), rowBytes) != 0) Mismatch();
    }
}

}  // namespace palimora::fuzz

#pragma once
// The PNG row source: a non-interlaced file read through a bounded buffer,
// inflated, unfiltered and converted one row at a time. Whatever it cannot
// serve that way (interlaced data, no picture, a picture over the raster
// budget) is decoded whole and served from memory, so every file gives the
// whole load's pixels and errors.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/RowSource.h"

namespace palimora {

class TStream;

// Opens the bytes afresh at their start; called once, or twice when the
// picture has to be decoded whole after all.
using PngBytesOpener = std::function<std::unique_ptr<TStream>()>;

// The rows of the PNG the opener yields; nullptr when the whole load leaves
// the picture empty. Raises the whole load's errors.
std::unique_ptr<RowSource> OpenPngRows(const PngBytesOpener& open);

// The file at path (the loader's row source).
std::unique_ptr<RowSource> OpenPngRowsFromFile(const std::string& path);

// Bytes in memory, which must outlive the source.
std::unique_ptr<RowSource> OpenPngRowsFromMemory(const uint8_t* data, size_t size);

}  // namespace palimora

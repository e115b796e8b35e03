#pragma once
// The join's reading end for bitmap files: the picture's rows top to bottom
// as blue, green, red, read from the file a band of rows at a time so that
// only a few rows are ever in memory.
#include <memory>
#include <string>

#include "core/RowSource.h"

namespace palimora {

class TStream;

// Serves the rows of the bitmap file the stream holds from its position on.
// The headers are read here and raise what the whole load raises for them;
// run-length pictures are decoded whole. No bytes left: nullptr, as the
// whole load leaves its target empty.
std::unique_ptr<RowSource> BmpRowsFromStream(std::unique_ptr<TStream> stream);

// Opens the file for reading (EFOpenError with the path) and serves its rows.
std::unique_ptr<RowSource> BmpOpenRowSource(const std::string& path);

}  // namespace palimora

#pragma once
// Reads bitmap files (file header plus DIB) into a TBitmap.
#include <optional>
#include <string>

#include "core/Registry.h"

namespace palimora {

class TBitmap;
class TStream;

// Reads the rest of the stream as a bitmap file; target is replaced only on
// success. No bytes left: the target becomes empty.
void BmpLoadFromStream(TStream& stream, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and reads it.
void BmpLoadFromPath(const std::string& path, TBitmap& target);

// The size the reader would deliver for the file, from its headers alone;
// nothing when the file would be refused or cannot be read.
std::optional<PictureSize> BmpProbeFile(const std::string& path);

// Fills the BMP row of the loader's signature table (decoder and probe) and
// of the join's row sources.
void RegisterBmpCodec();

}  // namespace palimora

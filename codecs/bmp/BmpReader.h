#pragma once
// Reads bitmap files (file header plus DIB) into a TBitmap.
#include <string>

namespace palimora {

class TBitmap;
class TStream;

// Reads the rest of the stream as a bitmap file; target is replaced only on
// success. No bytes left: the target becomes empty.
void BmpLoadFromStream(TStream& stream, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and reads it.
void BmpLoadFromPath(const std::string& path, TBitmap& target);

// Fills the BMP row of the loader's signature table.
void RegisterBmpCodec();

}  // namespace palimora

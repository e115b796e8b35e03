#pragma once
// Reads the first page of TIFF and BigTIFF files through libtiff into a
// 24-bit picture, rows as stored; the Orientation tag is reported apart.
#include <memory>
#include <optional>
#include <string>

#include "core/Registry.h"
#include "core/RowSource.h"

namespace palimora {

class TBitmap;
class TStream;

namespace tiff {
// Every refusal of a file; the argument is libtiff's own text (ASCII) or a
// short description where the library gives none.
inline constexpr const char* kTiffErrorText = "TIFF 画像を読み込めません: %s";
inline constexpr const char* kTiffErrorEnglish = "The TIFF picture cannot be read: %s";
}  // namespace tiff

// Reads directory 0 of the TIFF file the stream holds (from its start) as
// blue, green, red; target is replaced only on success.
void TiffLoadFromStream(TStream& stream, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and reads it.
void TiffLoadFromPath(const std::string& path, TBitmap& target);

// The size the reader would deliver, from directory 0 alone; nothing when
// the file would be refused before any pixel is decoded, or on any doubt.
std::optional<PictureSize> TiffProbeStream(TStream& stream);
std::optional<PictureSize> TiffProbeFile(const std::string& path);

// The Orientation tag of directory 0; Normal when absent or on any doubt.
Orientation TiffOrientationOfStream(TStream& stream);
Orientation TiffOrientationOfFile(const std::string& path);

// The rows of directory 0 one strip (or one row of tiles) at a time, equal
// to the whole load's; raises what the whole load raises for the same bytes.
std::unique_ptr<RowSource> TiffRowsFromStream(std::unique_ptr<TStream> stream);
std::unique_ptr<RowSource> TiffOpenRowSource(const std::string& path);

// Fills the TIFF row of the loader's table (decoder, probe, orientation)
// and of the join's row sources, and registers the message's English form.
void RegisterTiffCodec();

}  // namespace palimora

#pragma once
// Reads HEIF (HEVC) and AVIF (AV1) files through libheif: the primary
// picture with the file's rotation, mirroring and crop applied, any alpha
// put on white, delivered as 24-bit blue, green, red.
#include <memory>
#include <optional>
#include <string>

#include "core/Registry.h"
#include "core/RowSource.h"

namespace palimora {

class TBitmap;
class TStream;

// Reads the file the stream holds from its position on; target is replaced
// only on success. The stream is read while decoding, never held whole.
void HeifLoadFromStream(TStream& stream, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and reads it.
void HeifLoadFromPath(const std::string& path, TBitmap& target);

// The size the decoder would deliver, from the file's boxes alone (no pixel
// is decoded); nothing when libheif refuses them or the picture would not
// fit in the memory budget.
std::optional<PictureSize> HeifProbeStream(TStream& stream);
std::optional<PictureSize> HeifProbeFile(const std::string& path);

// The join's reading end: libheif gives no rows before the whole picture,
// so the picture is decoded whole and served from memory.
std::unique_ptr<RowSource> HeifRowsFromStream(TStream& stream);
std::unique_ptr<RowSource> HeifOpenRowSource(const std::string& path);

// Fills the HEIF/AVIF row of the loader's table (decoder, probe, row
// source) and registers the codec's message.
void RegisterHeifCodec();

}  // namespace palimora

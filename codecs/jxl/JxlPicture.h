#pragma once
// Reads JPEG XL files, bare codestreams and containers alike, through
// libjxl: the first shown frame with the file's orientation applied, any
// alpha put on white, delivered as 24-bit blue, green, red.
#include <memory>
#include <optional>
#include <string>

#include "core/Registry.h"
#include "core/RowSource.h"

namespace palimora {

class TBitmap;
class TStream;

// Reads the file the stream holds from its position on, a chunk at a
// time; target is replaced only on success.
void JxlLoadFromStream(TStream& stream, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and reads it.
void JxlLoadFromPath(const std::string& path, TBitmap& target);

// The size the decoder would deliver, from the basic information alone (no
// pixel decoded); nothing on any doubt.
std::optional<PictureSize> JxlProbeFile(const std::string& path);

// The join's reading end: the picture decoded whole, served from memory.
std::unique_ptr<RowSource> JxlRowsFromStream(TStream& stream);
std::unique_ptr<RowSource> JxlOpenRowSource(const std::string& path);

// Fills the JPEG XL row of the loader's table (decoder, probe, row source)
// and registers the codec's message.
void RegisterJxlCodec();

}  // namespace palimora

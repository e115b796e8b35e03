#pragma once
// The EXIF orientation a PNG file records in its eXIf chunk.
#include <string>

#include "core/Orientation.h"

namespace palimora {

class TStream;

// Orientation of the eXIf chunk, walking the chunks from the signature at
// the stream's position; Normal when there is none or the chunks are
// damaged. Never throws.
Orientation PngExifOrientation(TStream& stream);
Orientation PngOrientationFile(const std::string& path);

}  // namespace palimora

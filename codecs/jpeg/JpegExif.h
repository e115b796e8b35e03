#pragma once
// The EXIF orientation a JPEG file records in its APP1 "Exif" segment,
// found by walking the marker segments before the first scan.
#include <string>

#include "core/Orientation.h"

namespace palimora {

class TStream;

// Orientation of the first Exif APP1 segment from the stream's position
// (the SOI marker); Normal when there is none or the markers are damaged.
// Never throws.
Orientation JpegExifOrientation(TStream& stream);
Orientation JpegOrientationFile(const std::string& path);

}  // namespace palimora

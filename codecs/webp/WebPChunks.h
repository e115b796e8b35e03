#pragma once
// The EXIF orientation of an extended (VP8X) WebP file, found by walking
// the file's chunks ourselves: the library's demuxer would want the whole
// file in memory, the walk reads only chunk headers and the EXIF payload.
#include "core/Orientation.h"

namespace palimora {

class TStream;

namespace webp {

// The orientation the EXIF chunk of the file on the stream (from position
// 0) records; Normal when the file is not an extended WebP, has no EXIF
// chunk, its chunk sizes run past the data, or anything fails. Never throws.
Orientation ReadWebPOrientation(TStream& stream);

}  // namespace webp
}  // namespace palimora

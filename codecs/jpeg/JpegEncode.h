#pragma once
// Encoding a raster image as a baseline JFIF JPEG.
#include <cstdint>

#include "core/Bitmap.h"

namespace palimora {
class TStream;
}

namespace palimora::jpeg {

// Appends the JPEG of raster to out (nothing at all for an empty raster).
// The library's defaults with jpeg_set_quality(quality, baseline forced), so
// the bytes equal those of the library's own compressor given the same
// pixels and quality. A Bits24 raster is read in place; any other layout is
// encoded from a 24-bit copy. A short write to out raises EJpegError with
// JERR_FILE_WRITE; the stream's own exceptions pass unchanged.
void EncodeJpeg(const TBitmap& raster, uint8_t quality, TStream& out);

}  // namespace palimora::jpeg

#pragma once
// Decoding a JPEG file held in memory into a raster image.
#include <cstddef>
#include <cstdint>

#include "core/Bitmap.h"

namespace palimora::jpeg {

// Colours of a quantized (8-bit) decode: gray files, and colour files with
// 8-bit output chosen.
inline constexpr int kQuantizedColours = 236;

// Pixel size a decode delivers (the frame's size: decoding is unscaled).
struct JpegSize {
    uint32_t width = 0;   // 1..65535
    uint32_t height = 0;  // 1..65535
};

// Reads the header with an image required: EJpegError when the bytes are no
// JPEG file or announce no image.
JpegSize CheckJpegHeader(const uint8_t* data, size_t size);

// Decodes the whole file. Colour files give Bits24 (or, with eightBitOutput,
// Bits8 with at most 236 dithered colours); gray files give Bits8 with 236
// dithered gray levels; CMYK, YCCK and other component counts are turned
// into Bits24. Raises EJpegError for the library's errors, EOutOfResources
// when the raster would exceed RasterByteLimit().
TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput);

}  // namespace palimora::jpeg

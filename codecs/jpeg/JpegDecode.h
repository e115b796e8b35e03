#pragma once
// Decoding JPEG files: a whole file held in memory into a raster image, or
// a file read in blocks into rows handed out in order.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {
class TStream;
}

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
// The same from a stream, reading only as far as the header goes.
JpegSize CheckJpegHeader(TStream& stream);

// Decodes the whole file. Colour files give Bits24 (or, with eightBitOutput,
// Bits8 with at most 236 dithered colours); gray files give Bits8 with 236
// dithered gray levels; CMYK, YCCK and other component counts are turned
// into Bits24. Raises EJpegError for the library's errors, EOutOfResources
// when the raster would exceed RasterByteLimit().
TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput);

// One decode read row by row: the pixels and errors of DecodeJpeg followed
// by a conversion to 24 bits, without the raster. The library's own
// whole-image buffers (progressive files, two-pass quantization) are still
// held, within RasterByteLimit().
class JpegRowDecoder {
public:
    // Reads the stream from its position to the header's end.
    JpegRowDecoder(TStream& stream, bool eightBitOutput);
    ~JpegRowDecoder();
    JpegRowDecoder(const JpegRowDecoder&) = delete;
    JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

    uint32_t Width() const;
    uint32_t Height() const;
    // Writes the next count rows as B, G, R at dst, dst + stride, ...
    void ReadRows(uint8_t* dst, size_t stride, uint32_t count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace palimora::jpeg

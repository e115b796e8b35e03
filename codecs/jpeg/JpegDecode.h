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

// Refusal of a picture whose remaining bytes cannot fill its size even at
// the coding's densest. English: "The JPEG data is too short for the
// picture's size (%s x %s pixels)".
inline constexpr const char* kJpegDataTooShort = "JPEG データが画像の大きさ (%s x %s ピクセル) に足りません";

// Reads the header with an image required: EJpegError when the bytes are no
// JPEG file, announce no image, or are too few for the size they announce
// (kJpegDataTooShort).
JpegSize CheckJpegHeader(const uint8_t* data, size_t size);
// The same from a stream, reading only as far as the header goes.
JpegSize CheckJpegHeader(TStream& stream);

// Decodes the whole file, read from the stream's position in blocks.
// Colour files give Bits24 (or, with eightBitOutput, Bits8 with at most 236
// dithered colours); gray files give Bits8 with 236 dithered gray levels;
// CMYK, YCCK and other component counts are turned into Bits24. Raises
// EJpegError for the library's errors, for data too short for the size and
// for scans costing more than a few passes over the picture;
// EOutOfResources when the raster or the library's memory would not fit the
// memory budget.
TBitmap DecodeJpeg(TStream& stream, bool eightBitOutput);
// The same reduced by the library's scaled inverse transform: each side
// ceil(side / divisor) for divisor 1, 2, 4 or 8, at a fraction of the
// whole decode's cost.
TBitmap DecodeJpegReduced(TStream& stream, bool eightBitOutput, int divisor);
// The same over bytes held by the caller.
TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput);

// One decode read row by row: the pixels and errors of DecodeJpeg followed
// by a conversion to 24 bits, without the raster. The library's own
// whole-image buffers (progressive files, two-pass quantization) are still
// held, reserved from the memory budget for the decoder's life.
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

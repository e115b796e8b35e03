#pragma once
// Encoding a raster image, or rows as they come, as a baseline JFIF JPEG.
#include <cstdint>
#include <memory>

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

// The same encoding fed with B, G, R rows top to bottom: the bytes equal
// EncodeJpeg's for a raster holding the same rows.
class JpegRowEncoder {
public:
    // Writes the headers; width and height are 1..65535 (else EJpegError).
    JpegRowEncoder(TStream& out, uint8_t quality, uint32_t width, uint32_t height);
    ~JpegRowEncoder();
    JpegRowEncoder(const JpegRowEncoder&) = delete;
    JpegRowEncoder& operator=(const JpegRowEncoder&) = delete;

    void WriteRows(const uint8_t* rows, size_t stride, uint32_t count);
    // After the last row: writes the end of the file.
    void Finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace palimora::jpeg

#pragma once
// Everything a bitmap file says before its pixel data and what it makes of
// the picture: read once by the whole-picture reader, the probe and the row
// source alike, so the three refuse and accept exactly the same files.
#include <cstdint>
#include <optional>

#include "codecs/bmp/DibHeader.h"
#include "core/Bitmap.h"

namespace palimora {

class TStream;

namespace bmp {

// What the header makes of the new image.
struct DibGeometry {
    PixelLayout layout = PixelLayout::Device;  // never Device once checked
    int32_t width = 0;                         // 1..INT32_MAX
    int32_t height = 0;                        // 1..INT32_MAX, rows of the picture
    bool topDown = false;                      // rows stored top row first
    bool compressed = false;                   // run-length data (never top-down)
};

// The file header and the DIB up to the pixel data, with the geometry they
// give.
struct BmpHeaders {
    DibHeader dib;
    DibGeometry geometry;
};

// Reads and checks the headers, leaving the stream at the pixel data. rest
// counts the bytes the file holds from the stream's position on and is
// decreased by what was consumed. EReadError for a file header cut short,
// EInvalidGraphic for anything this reader cannot show, and the errors of
// ReadDibHeader.
BmpHeaders ReadBmpHeaders(TStream& stream, uint64_t& rest);

// Refuses, with EInvalidGraphic "ビットマップイメージが不正です", a size
// that the rest bytes left for the pixel data cannot fill: uncompressed data
// shorter than 1 / kMinimumFillDivisor of the stored rows, or run-length
// data that could not reach the picture's last pixel even if every byte
// expanded as far as an escape can take it. A file cut short in its last
// rows passes, as before. Called after PlanStorage and before anything of
// the claimed size is reserved, by the whole reader, the probe and the row
// source alike.
void CheckDataCanFill(const BmpHeaders& headers, uint64_t rest);

// Gives an empty image the masks and colour table its pixels are read with.
void DescribePicture(const BmpHeaders& headers, TBitmap& image);

// The image storage the headers ask for, in the file's own row order.
struct PixelStorage {
    uint64_t rowBytes = 0;    // bytes per stored row: 4 .. totalBytes, a multiple of 4
    uint64_t totalBytes = 0;  // rowBytes * height: 4 .. RasterByteLimit()
};

// The storage of the picture, or nothing where reserving it would fail
// with EOutOfResources (too large for the raster limit or for the machine's
// arithmetic).
std::optional<PixelStorage> PlanStorage(const BmpHeaders& headers);

}  // namespace bmp
}  // namespace palimora

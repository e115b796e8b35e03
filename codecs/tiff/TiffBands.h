#pragma once
// Decodes directory 0 a band at a time, one strip or one row of tiles,
// through libtiff's RGBA interface, so that every photometric, bit depth
// and coding the library reads comes out the same way. Only the band is
// held; its rows are handed out as blue, green, red, flattened on white.
#include <tiffio.h>

#include <cstddef>
#include <cstdint>

#include "codecs/tiff/TiffHandle.h"
#include "core/MemoryBudget.h"

namespace palimora {

class TStream;

namespace tiff {

// libtiff's converter, ended with its owner even when a later step of the
// owner's construction fails.
struct TiffRgbaImage {
    TIFFRGBAImage image{};       // valid while begun
    bool begun = false;          // TIFFRGBAImageBegin succeeded, End is owed
    TiffRgbaImage() = default;
    TiffRgbaImage(const TiffRgbaImage&) = delete;
    TiffRgbaImage& operator=(const TiffRgbaImage&) = delete;
    ~TiffRgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

// State of one decode, from the directory's acceptance to the last row.
struct TiffBandState {
    TiffRgbaImage rgba;          // the converter, begun on directory 0
    int32_t width = 0;           // 1..INT32_MAX
    int32_t height = 0;          // 1..INT32_MAX
    int32_t bandRows = 0;        // rows of one strip or row of tiles: 1..height
    bool straightAlpha = false;  // the band's colours are not multiplied by their alpha
    int32_t next = 0;            // next row to hand out: 0..height
    int32_t bandTop = 0;         // first row the band holds: 0..height
    int32_t bandHeld = 0;        // rows the band holds: 0..bandRows (0 before the first
                                 // read and after a failed one)
    ReservedBuffer raster;       // bandRows * width packed ABGR words
    ReservedBuffer tileBuffer;   // uncompressed tiles only: one tile's raw bytes, lent to
                                 // libtiff; empty otherwise
    MemoryReservation library;   // libtiff's buffers for one band, estimated
    uint64_t libraryBand = 0;    // of which the decoded strip, working and fixed memory
    uint64_t rawHeld = 0;        // of which the raw buffer: the largest needed so far
};

class TiffBandReader {
public:
    // Opens the stream (which must outlive the reader), checks directory 0
    // and reserves the band. Raises the codec's error, or EOutOfResources.
    explicit TiffBandReader(TStream& stream);
    TiffBandReader(const TiffBandReader&) = delete;
    TiffBandReader& operator=(const TiffBandReader&) = delete;

    int32_t Width() const { return s_.width; }
    int32_t Height() const { return s_.height; }
    // Writes the next count rows (1 <= count <= rows left) at dst, dst +
    // stride, ...; stride >= Width() * 3.
    void ReadRows(uint8_t* dst, size_t stride, int32_t count);

private:
    void LendTileBuffer();
    void ReadBand();

    TiffHandle handle_;
    TiffBandState s_;  // ends the converter before handle_ closes the file
};

// One row of the RGBA interface's packed words as blue, green, red on
// white: out = c + 255 - a for colours multiplied by alpha, else
// (c * a + 255 * (255 - a) + 127) / 255.
void AbgrRowToBgr(const uint32_t* abgr, int32_t width, bool straightAlpha, uint8_t* bgr);

}  // namespace tiff
}  // namespace palimora

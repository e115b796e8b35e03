#pragma once
// What directory 0 promises, checked before any pixel is decoded, and the
// memory the library will hold while decoding it.
#include <tiffio.h>

#include <cstdint>

namespace palimora::tiff {

class TiffHandle;

struct TiffSize {
    uint32_t width = 0;   // 1..UINT32_MAX
    uint32_t height = 0;  // 1..UINT32_MAX
};

// The picture's size, once the RGBA interface accepts the directory and the
// file is long enough for the data it declares. Raises the codec's error.
TiffSize ExamineDirectory(TiffHandle& handle);

// Bytes the library holds to decode one strip or tile (all planes read
// together) besides its raw buffer: the decoded strip, the codec's own
// working memory and fixed tables. After TIFFRGBAImageBegin, which may
// change the decoded form.
uint64_t LibraryBandBytes(TIFF* tif);

// The raw buffer the library needs for the strips or tiles of one band:
// the largest byte count among them, cut at the file's size (the library
// grows the buffer only as the bytes arrive).
uint64_t RawBandBytes(TIFF* tif, uint32_t bandTop, uint64_t fileSize);

}  // namespace palimora::tiff

#include "codecs/tiff/TiffChecks.h"

#include <algorithm>
#include <string>

#include "codecs/tiff/TiffHandle.h"

namespace palimora::tiff {

namespace {

// Most bytes one stored byte can become, for the codings that have such a
// bound (uncompressed data is checked strip by strip): a PackBits run of 2
// bytes repeats one byte 128 times; an LZW code takes 9 bits at least and
// stands for at most 4096 bytes; a Deflate stream expands at most 1032
// times. The other codings (CCITT, JPEG, JBIG, LZMA, ZSTD, WebP, LERC, ...)
// have no bound worth checking: for them the memory budget and the
// library's allocation limit stand.
constexpr uint64_t kPackBitsRatio = 64;
constexpr uint64_t kLzwRatio = 4096 * 8 / 9 + 1;
constexpr uint64_t kDeflateRatio = 1032;

// Planes the RGBA interface reads at once from separate planes: three
// colours and alpha.
constexpr uint64_t kMaxPlanesRead = 4;
// The library's tables and structures besides the decoded data: maps of
// 16-bit samples, YCbCr and Lab conversion tables, codec state.
constexpr uint64_t kLibraryFixedBytes = uint64_t{1} << 20;
// Working copies a codec holds beside the decoded strip, in strips: JPEG
// keeps component rows and coefficients, the dictionary coders a window
// or an output buffer of about the strip's size.
constexpr uint64_t kJpegWorkingStrips = 2;
constexpr uint64_t kCoderWorkingStrips = 1;

uint64_t MaxExpansion(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_PACKBITS: return kPackBitsRatio;
        case COMPRESSION_LZW: return kLzwRatio;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return kDeflateRatio;
        default: return 0;
    }
}

uint64_t WorkingStrips(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
        case COMPRESSION_PACKBITS:
        case COMPRESSION_LZW:
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: return 0;
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: return kJpegWorkingStrips;
        default: return kCoderWorkingStrips;
    }
}

uint16_t Field16(TIFF* tif, uint32_t tag) {
    uint16_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

uint32_t Field32(TIFF* tif, uint32_t tag) {
    uint32_t value = 0;
    TIFFGetFieldDefaulted(tif, tag, &value);
    return value;
}

uint64_t PlanesStored(TIFF* tif) {
    if (Field16(tif, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_SEPARATE) return 1;
    return std::max<uint64_t>(Field16(tif, TIFFTAG_SAMPLESPERPIXEL), 1);
}

uint64_t PlanesRead(TIFF* tif) {
    if (Field16(tif, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_SEPARATE) return 1;
    return std::clamp<uint64_t>(Field16(tif, TIFFTAG_SAMPLESPERPIXEL), 1, kMaxPlanesRead);
}

std::string SizeText(const TiffSize& size) {
    return std::to_string(size.width) + " x " + std::to_string(size.height) + " pixels";
}

// Uncompressed data is decoded from exactly where the directory puts it:
// every strip or tile of the first plane (the only one of contiguous
// samples, and the one every photometric reads) must lie in the file.
void CheckStoredDataPresent(TiffHandle& handle, const TiffSize& size) {
    TIFF* tif = handle.Tif();
    const uint64_t fileSize = handle.FileSize();
    const bool tiled = TIFFIsTiled(tif);
    const uint32_t rowsPerStrip =
        tiled ? 0 : std::clamp<uint32_t>(Field32(tif, TIFFTAG_ROWSPERSTRIP), 1, size.height);
    const uint64_t pieces = (tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) / PlanesStored(tif);
    const uint64_t tileBytes = tiled ? TIFFTileSize64(tif) : 0;
    const uint64_t stripBytes = tiled ? 0 : TIFFVStripSize64(tif, rowsPerStrip);
    for (uint64_t i = 0; i < pieces; ++i) {
        uint64_t needed = tileBytes;
        if (!tiled) {
            const uint64_t top = i * rowsPerStrip;
            needed = top + rowsPerStrip <= size.height ? stripBytes
                                                       : TIFFVStripSize64(tif, static_cast<uint32_t>(size.height - top));
        }
        const uint64_t offset = TIFFGetStrileOffset(tif, static_cast<uint32_t>(i));
        if (needed == 0 || offset > fileSize || needed > fileSize - offset)
            RaiseTiffError("the data is too short for " + SizeText(size));
    }
}

// Refuses a picture the file is too short to hold even at the coding's
// densest: all its data has to lie within the file.
void CheckDataCanFill(TiffHandle& handle, const TiffSize& size) {
    TIFF* tif = handle.Tif();
    const uint16_t compression = Field16(tif, TIFFTAG_COMPRESSION);
    if (compression == COMPRESSION_NONE) return CheckStoredDataPresent(handle, size);
    const uint64_t ratio = MaxExpansion(compression);
    if (ratio == 0) return;
    // The first plane (the only one of contiguous samples) is decoded in
    // full whatever the photometric; other planes may go unread. 0 when the
    // size overflows 64 bits: no file holds that either.
    const uint64_t stored = TIFFVStripSize64(tif, size.height);
    uint64_t reach = 0;
    if (__builtin_mul_overflow(handle.FileSize(), ratio, &reach)) return;
    if (stored == 0 || stored > reach) RaiseTiffError("the data is too short for " + SizeText(size));
}

}  // namespace

TiffSize ExamineDirectory(TiffHandle& handle) {
    TIFF* tif = handle.Tif();
    TiffSize size;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &size.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &size.height) != 1)
        RaiseTiffError("the picture's size is missing");
    if (size.width == 0 || size.height == 0) RaiseTiffError("the picture is empty (" + SizeText(size) + ")");
    char refusal[1024] = {};
    if (TIFFRGBAImageOK(tif, refusal) != 1) RaiseTiffError(PrintableText(refusal));
    const uint16_t compression = Field16(tif, TIFFTAG_COMPRESSION);
    if (TIFFIsCODECConfigured(compression) != 1)
        RaiseTiffError("compression scheme " + std::to_string(compression) + " is not supported");
    CheckDataCanFill(handle, size);
    return size;
}

uint64_t LibraryBandBytes(TIFF* tif) {
    const uint64_t unit = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    const uint64_t copies = 1 + WorkingStrips(Field16(tif, TIFFTAG_COMPRESSION));
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(unit, PlanesRead(tif) * copies, &bytes) ||
        __builtin_add_overflow(bytes, kLibraryFixedBytes, &bytes))
        return UINT64_MAX;
    return bytes;
}

uint64_t RawBandBytes(TIFF* tif, uint32_t bandTop, uint64_t fileSize) {
    const uint64_t planes = PlanesRead(tif);
    uint64_t most = 0;
    auto take = [&](uint32_t strile) { most = std::max(most, std::min(TIFFGetStrileByteCount(tif, strile), fileSize)); };
    if (TIFFIsTiled(tif)) {
        uint32_t width = 0, tileWidth = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        if (tileWidth == 0) return 0;
        for (uint64_t x = 0; x < width; x += tileWidth)
            for (uint64_t s = 0; s < planes; ++s)
                take(TIFFComputeTile(tif, static_cast<uint32_t>(x), bandTop, 0, static_cast<uint16_t>(s)));
    } else {
        for (uint64_t s = 0; s < planes; ++s) take(TIFFComputeStrip(tif, bandTop, static_cast<uint16_t>(s)));
    }
    return most;
}

}  // namespace palimora::tiff

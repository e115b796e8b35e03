#include "codecs/tiff/TiffBands.h"

#include <algorithm>
#include <climits>

#include "codecs/tiff/TiffChecks.h"
#include "core/PixelConvert.h"
#include "core/Errors.h"

namespace palimora::tiff {

namespace {

constexpr uint32_t kOpaque = 255;
// Room libtiff's RGBA interface writes its refusals into.
constexpr size_t kRefusalChars = 1024;

uint32_t BandRowsOf(TIFF* tif, uint32_t height) {
    uint32_t rows = 0;
    if (TIFFIsTiled(tif)) {
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows);
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    }
    return std::clamp<uint32_t>(rows, 1, height);
}

}  // namespace

void AbgrRowToBgr(const uint32_t* abgr, int32_t width, bool straightAlpha, uint8_t* bgr) {
    for (int32_t x = 0; x < width; ++x, bgr += 3) {
        const uint32_t word = abgr[x];
        const uint32_t a = TIFFGetA(word);
        const uint32_t colour[3] = {TIFFGetB(word), TIFFGetG(word), TIFFGetR(word)};
        for (int c = 0; c < 3; ++c) {
            uint32_t out = colour[c];
            if (a != kOpaque) out = straightAlpha ? OverWhite(colour[c], a) : PremultipliedOverWhite(colour[c], a);
            bgr[c] = static_cast<uint8_t>(out);
        }
    }
}

TiffBandReader::TiffBandReader(TStream& stream) : handle_(stream) {
    const TiffSize size = ExamineDirectory(handle_);
    if (size.width > INT32_MAX || size.height > INT32_MAX) throw EOutOfResources(msg::kOutOfResources);
    TIFF* tif = handle_.Tif();

    char refusal[kRefusalChars] = {};
    handle_.ClearReport();
    TIFFRGBAImage& image = s_.rgba.image;
    if (TIFFRGBAImageBegin(&image, tif, 1, refusal) != 1) {
        if (refusal[0] != '\0') RaiseTiffError(PrintableText(refusal));
        handle_.Fail("the picture's form is not supported");
    }
    s_.rgba.begun = true;
    // Rows and columns as stored: the Orientation tag is applied, if at
    // all, by the loader, and only when the user asks.
    image.orientation = ORIENTATION_TOPLEFT;
    image.req_orientation = ORIENTATION_TOPLEFT;
    // The interface multiplies unassociated alpha into the colours where
    // it builds a table for it (RGB), and leaves grey with alpha as stored.
    s_.straightAlpha = image.alpha == EXTRASAMPLE_UNASSALPHA && image.UaToAa == nullptr;
    s_.width = static_cast<int32_t>(size.width);
    s_.height = static_cast<int32_t>(size.height);
    s_.bandRows = static_cast<int32_t>(BandRowsOf(tif, size.height));

    // Both below UINT32_MAX: the product fits 64 bits.
    const uint64_t words = uint64_t{size.width} * static_cast<uint64_t>(s_.bandRows);
    if (words > SIZE_MAX / sizeof(uint32_t)) throw EOutOfResources(msg::kOutOfResources);
    s_.raster.Resize(words * sizeof(uint32_t));
    s_.libraryBand = LibraryBandBytes(tif);
    s_.library.Resize(s_.libraryBand);
    LendTileBuffer();
}

// libtiff 4.5.0 rounds the raw buffer it allocates itself up to a multiple
// of 1 KiB, then refuses the first uncompressed tile of every read unless
// that buffer is exactly one tile long. A buffer of ours of exactly one
// tile is taken as it is; a tile whose byte count exceeds it is refused,
// as it would be anyway.
void TiffBandReader::LendTileBuffer() {
    TIFF* tif = handle_.Tif();
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFIsTiled(tif) || compression != COMPRESSION_NONE) return;
    const tmsize_t tileBytes = TIFFTileSize(tif);
    if (tileBytes <= 0) handle_.Fail("the tile size is not valid");
    s_.tileBuffer.Resize(static_cast<uint64_t>(tileBytes));
    handle_.ClearReport();
    if (TIFFReadBufferSetup(tif, s_.tileBuffer.Data(), tileBytes) != 1) handle_.Fail("no tile buffer");
}

void TiffBandReader::ReadRows(uint8_t* dst, size_t stride, int32_t count) {
    if (count < 1 || count > s_.height - s_.next) throw EInvalidGraphic(msg::kScanLineRange);
    const auto* raster = reinterpret_cast<const uint32_t*>(s_.raster.Data());
    for (int32_t i = 0; i < count; ++i, dst += stride) {
        if (s_.next >= s_.bandTop + s_.bandHeld) ReadBand();
        const uint64_t at = static_cast<uint64_t>(s_.next - s_.bandTop) * static_cast<uint64_t>(s_.width);
        AbgrRowToBgr(raster + at, s_.width, s_.straightAlpha, dst);
        ++s_.next;
    }
}

void TiffBandReader::ReadBand() {
    // Bands are read in order, so next starts a strip or a row of tiles.
    const int32_t top = s_.next;
    const int32_t rows = std::min(s_.bandRows, s_.height - top);
    s_.bandHeld = 0;
    // The library keeps its raw buffer at the largest strip read so far.
    const uint64_t raw = RawBandBytes(handle_.Tif(), static_cast<uint32_t>(top), handle_.FileSize());
    if (raw > s_.rawHeld) {
        if (raw > UINT64_MAX - s_.libraryBand) throw EOutOfResources(msg::kOutOfResources);
        s_.library.Resize(s_.libraryBand + raw);
        s_.rawHeld = raw;
    }
    handle_.ClearReport();
    s_.rgba.image.row_offset = top;
    s_.rgba.image.col_offset = 0;
    if (TIFFRGBAImageGet(&s_.rgba.image, reinterpret_cast<uint32_t*>(s_.raster.Data()), static_cast<uint32_t>(s_.width),
                         static_cast<uint32_t>(rows)) != 1)
        handle_.Fail("the picture data cannot be decoded");
    s_.bandTop = top;
    s_.bandHeld = rows;
}

}  // namespace palimora::tiff

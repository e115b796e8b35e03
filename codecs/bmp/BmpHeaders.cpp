#include "codecs/bmp/BmpHeaders.h"

#include <array>
#include <cstddef>
#include <limits>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora::bmp {

namespace {

constexpr uint8_t kSignature0 = 0x42;  // 'B'
constexpr uint8_t kSignature1 = 0x4D;  // 'M'
constexpr ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F, 16};

// Uncompressed data must hold at least this share of the stored rows: a
// file cut short near its end loads, a few bytes claiming a huge picture
// do not.
constexpr uint64_t kMinimumFillDivisor = 8;
// The farthest one run-length byte can move the position, in pixels: a
// delta escape (kRleDeltaBytes bytes) skips kRleMaxStep columns and
// kRleMaxStep rows, that is kRleMaxStep * (width + 1) pixels; an encoded
// run (2 bytes, at most kRleMaxStep pixels) and an end of line (2 bytes,
// less than a row) move less per byte.
constexpr uint64_t kRleMaxStep = 255;
constexpr uint64_t kRleDeltaBytes = 4;

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::kInvalidBitmap); }

PixelLayout UncompressedLayout(uint16_t bitCount) {
    switch (bitCount) {
        case 1:
            return PixelLayout::Bits1;
        case 4:
            return PixelLayout::Bits4;
        case 8:
            return PixelLayout::Bits8;
        case 16:
            return PixelLayout::Bits15;
        case 24:
            return PixelLayout::Bits24;
        case 32:
            return PixelLayout::Bits32;
        default:
            Invalid();
    }
}

bool Paletted(PixelLayout layout) {
    return layout == PixelLayout::Bits1 || layout == PixelLayout::Bits4 ||
           layout == PixelLayout::Bits8;
}

// Chooses the layout of the new image from the header, or refuses what
// this reader cannot show.
PixelLayout ChooseLayout(const DibHeader& dib) {
    switch (dib.compression) {
        case kBiRgb:
            return UncompressedLayout(dib.bitCount);
        case kBiBitfields:
            if (!dib.hasMasks) Invalid();
            // Only the exact 5-6-5 masks are the fixed Bits16 layout; any
            // other masks are converted by what they say.
            return dib.masks == kMasks565 ? PixelLayout::Bits16 : PixelLayout::Custom;
        case kBiRle8:
            if (dib.bitCount != 8) Invalid();
            return PixelLayout::Bits8;
        case kBiRle4:
            if (dib.bitCount != 4) Invalid();
            return PixelLayout::Bits4;
        default:
            Invalid();
    }
}

DibGeometry CheckGeometry(const DibHeader& dib) {
    DibGeometry g;
    g.compressed = dib.compression == kBiRle8 || dib.compression == kBiRle4;
    if (dib.width <= 0 || dib.height == 0 || dib.height == std::numeric_limits<int32_t>::min())
        Invalid();
    g.topDown = dib.height < 0;
    // Run-length data counts its rows from the bottom; a top-down picture
    // cannot be encoded that way.
    if (g.compressed && g.topDown) Invalid();
    g.width = dib.width;
    g.height = g.topDown ? -dib.height : dib.height;
    g.layout = ChooseLayout(dib);
    return g;
}

}  // namespace

BmpHeaders ReadBmpHeaders(TStream& stream, uint64_t& rest) {
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    stream.ReadBuffer(fileHeader.data(), fileHeader.size());
    rest -= fileHeader.size();
    if (fileHeader[0] != kSignature0 || fileHeader[1] != kSignature1) Invalid();
    // The file-size and data-offset fields are not consulted: the pixel
    // data follows the colour table.
    BmpHeaders h;
    h.dib = ReadDibHeader(stream, rest);
    h.geometry = CheckGeometry(h.dib);
    return h;
}

void CheckDataCanFill(const BmpHeaders& headers, uint64_t rest) {
    const DibGeometry& g = headers.geometry;
    const uint64_t width = static_cast<uint64_t>(g.width);
    const uint64_t height = static_cast<uint64_t>(g.height);
    if (g.compressed) {
        // rest * kRleMaxStep * (width + 1) / kRleDeltaBytes pixels at most;
        // a product past 64 bits is more than any picture has.
        uint64_t reach = 0;
        if (__builtin_mul_overflow(rest, kRleMaxStep * (width + 1), &reach)) return;
        if (width * height > reach / kRleDeltaBytes) Invalid();  // both below 2^31
        return;
    }
    const uint64_t rowBytes = RowStride(width, LayoutBits(g.layout, headers.dib.masks.bits));
    uint64_t stored = 0;
    // A size past the machine's arithmetic is left to the storage check.
    if (rowBytes == 0 || __builtin_mul_overflow(rowBytes, height, &stored)) return;
    if (rest < stored / kMinimumFillDivisor) Invalid();
}

void DescribePicture(const BmpHeaders& headers, TBitmap& image) {
    const PixelLayout layout = headers.geometry.layout;
    if (layout == PixelLayout::Custom) image.SetMaskedLayout(headers.dib.masks);
    if (Paletted(layout)) image.SetPalette(headers.dib.palette);
}

std::optional<PixelStorage> PlanStorage(const BmpHeaders& headers) {
    const DibGeometry& g = headers.geometry;
    // The bits TBitmap::AllocateStorage gives the layout once described:
    // masked pixels take the masks' width, 16 or 32.
    const uint64_t rowBytes =
        RowStride(static_cast<uint64_t>(g.width), LayoutBits(g.layout, headers.dib.masks.bits));
    uint64_t total = 0;
    if (rowBytes == 0 ||
        __builtin_mul_overflow(rowBytes, static_cast<uint64_t>(g.height), &total) ||
        total > RasterByteLimit() || total > std::numeric_limits<size_t>::max())
        return std::nullopt;
    return PixelStorage{rowBytes, total};
}

}  // namespace palimora::bmp

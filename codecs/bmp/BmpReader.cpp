#include "codecs/bmp/BmpReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "codecs/bmp/DibHeader.h"
#include "codecs/bmp/Rle.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace palimora {

namespace {

using namespace bmp;

constexpr uint8_t kSignature0 = 0x42;  // 'B'
constexpr uint8_t kSignature1 = 0x4D;  // 'M'
constexpr ChannelMasks kMasks565{0xF800, 0x07E0, 0x001F, 16};

[[noreturn]] void Invalid() { throw EInvalidGraphic(msg::kInvalidBitmap); }

PixelLayout UncompressedLayout(uint16_t bitCount) {
    switch (bitCount) {
        case 1: return PixelLayout::Bits1;
        case 4: return PixelLayout::Bits4;
        case 8: return PixelLayout::Bits8;
        case 16: return PixelLayout::Bits15;
        case 24: return PixelLayout::Bits24;
        case 32: return PixelLayout::Bits32;
        default: Invalid();
    }
}

bool Paletted(PixelLayout layout) {
    return layout == PixelLayout::Bits1 || layout == PixelLayout::Bits4 ||
           layout == PixelLayout::Bits8;
}

// Chooses the layout of the new image from the header, or refuses what
// this reader cannot show.
PixelLayout ChooseLayout(const DibHeader& dib, TBitmap& image) {
    switch (dib.compression) {
        case kBiRgb: return UncompressedLayout(dib.bitCount);
        case kBiBitfields:
            if (!dib.hasMasks) Invalid();
            // Only the exact 5-6-5 masks are the fixed Bits16 layout; any
            // other masks are converted by what they say.
            if (dib.masks == kMasks565) return PixelLayout::Bits16;
            image.SetMaskedLayout(dib.masks);
            return PixelLayout::Custom;
        case kBiRle8:
            if (dib.bitCount != 8) Invalid();
            return PixelLayout::Bits8;
        case kBiRle4:
            if (dib.bitCount != 4) Invalid();
            return PixelLayout::Bits4;
        default: Invalid();
    }
}

TBitmap ReadDib(TStream& stream, uint64_t rest) {
    const DibHeader dib = ReadDibHeader(stream, rest);
    const bool compressed = dib.compression == kBiRle8 || dib.compression == kBiRle4;

    if (dib.width <= 0 || dib.height == 0 || dib.height == std::numeric_limits<int32_t>::min())
        Invalid();
    const bool topDown = dib.height < 0;
    // Run-length data counts its rows from the bottom; a top-down picture
    // cannot be encoded that way.
    if (compressed && topDown) Invalid();
    const int32_t height = topDown ? -dib.height : dib.height;

    TBitmap image;
    const PixelLayout layout = ChooseLayout(dib, image);
    if (Paletted(layout)) image.SetPalette(dib.palette);
    image.AllocateStorage(dib.width, height, layout, topDown, TBitmap::Fill::Zero);

    const uint64_t pixelBytes = std::min(dib.sizeImage, rest);
    if (!compressed) {
        // Straight into the storage; what the file does not supply stays zero.
        const uint64_t count = std::min<uint64_t>(pixelBytes, image.StorageSize());
        stream.ReadBuffer(image.StorageBytes(), static_cast<size_t>(count));
        return image;
    }

    std::vector<uint8_t> encoded(static_cast<size_t>(pixelBytes));
    stream.ReadBuffer(encoded.data(), encoded.size());
    RleTarget target;
    target.bottomRow = image.RowBytes(height - 1);
    target.rowStep = height > 1 ? image.RowBytes(height - 2) - target.bottomRow : 0;
    target.width = dib.width;
    target.height = height;
    DecodeRle(dib.compression == kBiRle8 ? RleKind::Rle8 : RleKind::Rle4, encoded.data(),
              encoded.size(), target);
    return image;
}

}  // namespace

void BmpLoadFromStream(TStream& stream, TBitmap& target) {
    uint64_t rest = stream.Remaining();
    if (rest == 0) {
        target.CopyImageFrom(nullptr);
        return;
    }
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    stream.ReadBuffer(fileHeader.data(), fileHeader.size());
    rest -= fileHeader.size();
    if (fileHeader[0] != kSignature0 || fileHeader[1] != kSignature1) Invalid();
    // The file-size and data-offset fields are not consulted: the pixel
    // data follows the colour table.
    TBitmap image = ReadDib(stream, rest);
    image.SetTransparency(target.TransparencyInfo());
    target = std::move(image);
}

void BmpLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    BmpLoadFromStream(file, target);
}

void RegisterBmpCodec() { RegisterDecoder(ImageKind::Bmp, &BmpLoadFromPath); }

}  // namespace palimora

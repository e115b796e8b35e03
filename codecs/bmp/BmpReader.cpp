#include "codecs/bmp/BmpReader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>
#include <optional>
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

// What the header makes of the new image.
struct DibGeometry {
    PixelLayout layout = PixelLayout::Device;  // never Device once checked
    int32_t width = 0;                         // > 0
    int32_t height = 0;                        // > 0, rows of the picture
    bool topDown = false;                      // rows stored top row first
    bool compressed = false;                   // run-length data
};

// Chooses the layout of the new image from the header, or refuses what
// this reader cannot show.
PixelLayout ChooseLayout(const DibHeader& dib) {
    switch (dib.compression) {
        case kBiRgb: return UncompressedLayout(dib.bitCount);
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
        default: Invalid();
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

DibHeader ReadFileHeaders(TStream& stream, uint64_t& rest) {
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    stream.ReadBuffer(fileHeader.data(), fileHeader.size());
    rest -= fileHeader.size();
    if (fileHeader[0] != kSignature0 || fileHeader[1] != kSignature1) Invalid();
    // The file-size and data-offset fields are not consulted: the pixel
    // data follows the colour table.
    return ReadDibHeader(stream, rest);
}

TBitmap ReadBitmap(TStream& stream, uint64_t rest) {
    const DibHeader dib = ReadFileHeaders(stream, rest);
    const DibGeometry g = CheckGeometry(dib);

    TBitmap image;
    if (g.layout == PixelLayout::Custom) image.SetMaskedLayout(dib.masks);
    if (Paletted(g.layout)) image.SetPalette(dib.palette);
    image.AllocateStorage(g.width, g.height, g.layout, g.topDown, TBitmap::Fill::Zero);

    const uint64_t pixelBytes = std::min(dib.sizeImage, rest);
    if (!g.compressed) {
        // Straight into the storage; what the file does not supply stays zero.
        const uint64_t count = std::min<uint64_t>(pixelBytes, image.StorageSize());
        stream.ReadBuffer(image.StorageBytes(), static_cast<size_t>(count));
        return image;
    }

    std::vector<uint8_t> encoded;
    try {
        encoded.resize(static_cast<size_t>(pixelBytes));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::kOutOfMemory);
    }
    stream.ReadBuffer(encoded.data(), encoded.size());
    RleTarget target;
    target.bottomRow = image.RowBytes(g.height - 1);
    target.rowStep = g.height > 1 ? image.RowBytes(g.height - 2) - target.bottomRow : 0;
    target.width = g.width;
    target.height = g.height;
    DecodeRle(dib.compression == kBiRle8 ? RleKind::Rle8 : RleKind::Rle4, encoded.data(),
              encoded.size(), target);
    return image;
}

}  // namespace

void BmpLoadFromStream(TStream& stream, TBitmap& target) {
    const uint64_t rest = stream.Remaining();
    if (rest == 0) {
        target.CopyImageFrom(nullptr);
        return;
    }
    TBitmap image = ReadBitmap(stream, rest);
    image.SetTransparency(target.TransparencyInfo());
    target = std::move(image);
}

void BmpLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    BmpLoadFromStream(file, target);
}

std::optional<PictureSize> BmpProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        uint64_t rest = file.Remaining();
        if (rest == 0) return std::nullopt;
        const DibHeader dib = ReadFileHeaders(file, rest);
        const DibGeometry g = CheckGeometry(dib);
        // The storage the decoder would reserve must be allowed too.
        const uint64_t stride =
            RowStride(static_cast<uint64_t>(g.width), LayoutBits(g.layout, dib.masks.bits));
        if (stride == 0 || stride > RasterByteLimit() / static_cast<uint64_t>(g.height))
            return std::nullopt;
        return PictureSize{g.width, g.height};
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void RegisterBmpCodec() {
    RegisterDecoder(ImageKind::Bmp, &BmpLoadFromPath);
    RegisterProbe(ImageKind::Bmp, &BmpProbeFile);
}

}  // namespace palimora

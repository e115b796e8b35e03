#include "codecs/bmp/DibHeader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora::bmp {

namespace {

// Header bytes the reader looks at: everything up to the end of the masks.
constexpr uint32_t kHeaderBytesUsed = kMaskHeaderSize;
constexpr uint32_t kSizeFieldBytes = 4;
constexpr uint32_t kCoreFieldBytes = 8;
constexpr uint32_t kCoreEntryBytes = 3;
constexpr uint32_t kInfoEntryBytes = 4;

// Offsets inside an information header, counted from its size field.
constexpr size_t kOffWidth = 4;
constexpr size_t kOffHeight = 8;
constexpr size_t kOffPlanes = 12;
constexpr size_t kOffBitCount = 14;
constexpr size_t kOffCompression = 16;
constexpr size_t kOffSizeImage = 20;
constexpr size_t kOffClrUsed = 32;
constexpr size_t kOffRedMask = 40;
constexpr size_t kOffGreenMask = 44;
constexpr size_t kOffBlueMask = 48;

template <size_t N>
uint32_t Le32(const std::array<uint8_t, N>& b, size_t at) {
    static_assert(N >= 4);
    if (at > N - 4) throw EInvalidGraphic(msg::kInvalidBitmap);
    return uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
           (uint32_t{b[at + 3]} << 24);
}

template <size_t N>
uint16_t Le16(const std::array<uint8_t, N>& b, size_t at) {
    static_assert(N >= 2);
    if (at > N - 2) throw EInvalidGraphic(msg::kInvalidBitmap);
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Header reads do not count as short colour-table reads: a file that ends
// inside its header is not a bitmap at all.
void ReadHeaderBytes(TStream& stream, uint64_t& rest, uint8_t* into, uint32_t count) {
    if (rest < count || stream.Read(into, count) != count)
        throw EInvalidGraphic(msg::kInvalidBitmap);
    rest -= count;
}

void Skip(TStream& stream, uint64_t& rest, uint64_t count) {
    stream.SetPosition(stream.Position() + count);
    rest -= count;
}

uint32_t DefaultColourCount(uint16_t bitCount) {
    switch (bitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

}  // namespace

uint64_t UncompressedSize(int32_t width, int32_t height, uint16_t bitCount) {
    uint64_t w = static_cast<uint64_t>(std::llabs(static_cast<long long>(width)));
    uint64_t h = static_cast<uint64_t>(std::llabs(static_cast<long long>(height)));
    uint64_t rowBytes = (w * bitCount + 31) / 32 * 4;  // at most 2^31 * 2^16: no wrap
    if (h != 0 && rowBytes > std::numeric_limits<uint64_t>::max() / h)
        return std::numeric_limits<uint64_t>::max();
    return rowBytes * h;
}

DibHeader ReadDibHeader(TStream& stream, uint64_t& rest) {
    DibHeader dib;
    std::array<uint8_t, kHeaderBytesUsed> raw{};
    ReadHeaderBytes(stream, rest, raw.data(), kSizeFieldBytes);
    dib.headerSize = Le32(raw, 0);

    if (dib.headerSize == kCoreHeaderSize) {
        dib.core = true;
        std::array<uint8_t, kCoreFieldBytes> fields{};
        ReadHeaderBytes(stream, rest, fields.data(), kCoreFieldBytes);
        dib.width = Le16(fields, 0);
        dib.height = Le16(fields, 2);
        dib.planes = Le16(fields, 4);
        dib.bitCount = Le16(fields, 6);
    } else {
        // Smaller headers leave the fields they do not reach at 0.
        if (dib.headerSize < kSizeFieldBytes || dib.headerSize - kSizeFieldBytes > rest)
            throw EInvalidGraphic(msg::kInvalidBitmap);
        uint32_t kept = std::min(dib.headerSize, kHeaderBytesUsed);
        ReadHeaderBytes(stream, rest, raw.data() + kSizeFieldBytes, kept - kSizeFieldBytes);
        Skip(stream, rest, dib.headerSize - kept);
        dib.width = static_cast<int32_t>(Le32(raw, kOffWidth));
        dib.height = static_cast<int32_t>(Le32(raw, kOffHeight));
        dib.planes = Le16(raw, kOffPlanes);
        dib.bitCount = Le16(raw, kOffBitCount);
        dib.compression = Le32(raw, kOffCompression);
        dib.sizeImage = Le32(raw, kOffSizeImage);
        dib.colourCount = Le32(raw, kOffClrUsed);
    }

    if (dib.planes != 1) throw EInvalidGraphic(msg::kInvalidBitmap);

    dib.masks.bits = dib.bitCount;
    bool bitfields = dib.compression == kBiBitfields && (dib.bitCount == 16 || dib.bitCount == 32);
    if (bitfields && dib.headerSize == kInfoHeaderSize) {
        std::array<uint8_t, kMaskBytes> masks{};
        if (rest < kMaskBytes) throw EReadError(msg::kReadError);
        stream.ReadBuffer(masks.data(), kMaskBytes);
        rest -= kMaskBytes;
        dib.masks.red = Le32(masks, 0);
        dib.masks.green = Le32(masks, 4);
        dib.masks.blue = Le32(masks, 8);
        dib.hasMasks = true;
    } else if (bitfields && dib.headerSize >= kMaskHeaderSize) {
        // A larger header carries its masks inside, where the platform takes them from.
        dib.masks.red = Le32(raw, kOffRedMask);
        dib.masks.green = Le32(raw, kOffGreenMask);
        dib.masks.blue = Le32(raw, kOffBlueMask);
        dib.hasMasks = true;
    }

    if (dib.colourCount == 0) dib.colourCount = DefaultColourCount(dib.bitCount);
    const uint32_t entryBytes = dib.core ? kCoreEntryBytes : kInfoEntryBytes;
    const uint64_t tableBytes = uint64_t{dib.colourCount} * entryBytes;
    if (tableBytes > rest) throw EReadError(msg::kReadError);
    // Entries past the table room are passed over: the pixel data follows
    // the whole table.
    const uint32_t kept = std::min(dib.colourCount, kMaxPaletteEntries);
    std::array<uint8_t, kMaxPaletteEntries * kInfoEntryBytes> table{};
    stream.ReadBuffer(table.data(), size_t{kept} * entryBytes);
    rest -= uint64_t{kept} * entryBytes;
    Skip(stream, rest, tableBytes - uint64_t{kept} * entryBytes);
    dib.palette.resize(kept);
    for (uint32_t i = 0; i < kept; ++i) {
        const uint8_t* e = table.data() + size_t{i} * entryBytes;
        dib.palette[i] = PaletteEntry{e[0], e[1], e[2], dib.core ? uint8_t{0} : e[3]};
    }

    // For run-length data the uncompressed size says nothing about the
    // encoded length, which may exceed it: all that remains is the data.
    if (dib.sizeImage == 0)
        dib.sizeImage = dib.compression == kBiRle8 || dib.compression == kBiRle4
                            ? std::numeric_limits<uint64_t>::max()
                            : UncompressedSize(dib.width, dib.height, dib.bitCount);
    return dib;
}

}  // namespace palimora::bmp

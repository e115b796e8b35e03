/*
 * Reads the orientation tag from an EXIF block and turns or mirrors a picture to match it.
 * ExifOrientation walks the TIFF header and the first directory through TiffBytes, which reads 16-
 * and 32-bit values in the block's own byte order. Each offset taken from the data is checked with
 * Has before it is read. OrientedSize gives the shown size without touching pixels, and
 * ApplyOrientation builds the shown copy; both treat values 5 to 8 as exchanging the sides.
 */
#include "core/Orientation.h"

#include <cstring>
#include <utility>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

namespace {

// Some containers put these six bytes before the TIFF header; when they are there they are
// skipped, so offsets count from the header.
constexpr uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kTiffHeaderBytes = 8;
constexpr size_t kIfdEntryBytes = 12;
constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// Bounds-checked reads of the TIFF structure in its own byte order.
class TiffBytes {
public:
    TiffBytes(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
    // The comparison is done in 64 bits against the remaining size, so an offset or count near the
    // top of its range fails instead of wrapping. U16 and U32 do no checks of their own.
    bool Has(uint64_t at, uint64_t count) const { return at <= size_ && count <= size_ - at; }
    uint16_t U16(size_t at) const {
        return big_ ? static_cast<uint16_t>(data_[at] << 8 | data_[at + 1])
                    : static_cast<uint16_t>(data_[at + 1] << 8 | data_[at]);
    }
    uint32_t U32(size_t at) const {
        return big_ ? uint32_t{U16(at)} << 16 | U16(at + 2) : uint32_t{U16(at + 2)} << 16 | U16(at);
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

}  // namespace

Orientation OrientationFromTag(uint32_t value) {
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::Normal;
}

Orientation ExifOrientation(const uint8_t* exif, size_t size) {
    if (exif == nullptr) return Orientation::Normal;
    if (size >= sizeof kExifPrefix && std::memcmp(exif, kExifPrefix, sizeof kExifPrefix) == 0) {
        exif += sizeof kExifPrefix;
        size -= sizeof kExifPrefix;
    }
    // The eight header bytes (order mark, magic 42, IFD0 offset) must all be present before the
    // fixed reads below.
    if (size < kTiffHeaderBytes) return Orientation::Normal;
    bool big = false;
    if (exif[0] == 'M' && exif[1] == 'M') {
        big = true;
    } else if (!(exif[0] == 'I' && exif[1] == 'I')) {
        return Orientation::Normal;
    }
    const TiffBytes tiff(exif, size, big);
    if (tiff.U16(2) != kTiffMagic) return Orientation::Normal;
    // The IFD0 offset counts from the start of the TIFF header. With the usual offset 8, the entry
    // count is at 8 and the first entry at 10.
    const uint32_t ifd = tiff.U32(4);
    if (!tiff.Has(ifd, 2)) return Orientation::Normal;
    const uint16_t entries = tiff.U16(ifd);
    for (uint32_t i = 0; i < entries; ++i) {
        // Each entry is 12 bytes: tag, type, count, then a 4-byte value field. A SHORT value sits
        // in the first two bytes of that field, read in file order.
        const uint64_t at = uint64_t{ifd} + 2 + uint64_t{i} * kIfdEntryBytes;
        if (!tiff.Has(at, kIfdEntryBytes)) break;
        if (tiff.U16(at) != kOrientationTag) continue;
        const uint16_t type = tiff.U16(at + 2);
        // Only the first orientation entry is used. A count of zero, or a type other than SHORT or
        // LONG, gives Normal.
        if (tiff.U32(at + 4) < 1) return Orientation::Normal;
        if (type == kTypeShort) return OrientationFromTag(tiff.U16(at + 8));
        if (type == kTypeLong) return OrientationFromTag(tiff.U32(at + 8));
        return Orientation::Normal;
    }
    return Orientation::Normal;
}

bool SwapsSides(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

PictureSize OrientedSize(PictureSize stored, Orientation orientation) {
    if (SwapsSides(orientation)) std::swap(stored.width, stored.height);
    return stored;
}

void ApplyOrientation(TBitmap& picture, Orientation orientation) {
    if (orientation == Orientation::Normal || picture.Empty()) return;
    picture.ConvertTo24Bit();
    const int32_t width = picture.Width();
    const int32_t height = picture.Height();
    const bool swap = SwapsSides(orientation);
    TBitmap shown;
    shown.AllocateStorage(swap ? height : width, swap ? width : height, PixelLayout::Bits24, true,
                          TBitmap::Fill::Uninitialized);
    const TBitmap& stored = picture;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (!swap) {
        // Mirror reverses the pixels within a row, for values 2 and 3; flip reverses the order of
        // rows, for values 3 and 4.
        const bool mirror = orientation == Orientation::MirrorHorizontal || orientation == Orientation::Rotate180;
        const bool flip = orientation == Orientation::Rotate180 || orientation == Orientation::MirrorVertical;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* src = stored.RowBytes(flip ? height - 1 - y : y);
            uint8_t* dst = shown.RowBytes(y);
            if (!mirror) {
                std::memcpy(dst, src, rowBytes);
                continue;
            }
            for (int32_t x = 0; x < width; ++x) std::memcpy(dst + size_t(x) * 3, src + size_t(width - 1 - x) * 3, 3);
        }
    } else {
        // Shown row y is stored column y (from the right for 7 and 8); shown
        // column x is stored row x (from the bottom for 6 and 7).
        const bool columnsFromRight = orientation == Orientation::Transverse || orientation == Orientation::Rotate270;
        const bool rowsFromBottom = orientation == Orientation::Rotate90 || orientation == Orientation::Transverse;
        // Stored row pointers are looked up once, already reversed where needed, so the inner loop
        // only indexes. Example: Rotate90 on a 4 x 2 picture gives a 2 x 4 picture; shown row 0
        // takes stored column 0 from bottom to top, so shown pixel (0,0) is stored pixel (0,1).
        std::vector<const uint8_t*> rows(static_cast<size_t>(height));
        for (int32_t r = 0; r < height; ++r) rows[size_t(r)] = stored.RowBytes(rowsFromBottom ? height - 1 - r : r);
        for (int32_t y = 0; y < width; ++y) {
            const size_t column = size_t(columnsFromRight ? width - 1 - y : y) * 3;
            uint8_t* dst = shown.RowBytes(y);
            for (int32_t x = 0; x < height; ++x) std::memcpy(dst + size_t(x) * 3, rows[size_t(x)] + column, 3);
        }
    }
    picture = std::move(shown);
}

}  // namespace palimora

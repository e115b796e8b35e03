#pragma once
// TBitmap: the raster image every module exchanges. Rows are 4-byte aligned;
// Bits24 stores blue, green, red. Copies share storage until the first write.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/MemoryBudget.h"

namespace palimora {

class TGraphic;

enum class PixelLayout { Device, Bits1, Bits4, Bits8, Bits15, Bits16, Bits24, Bits32, Custom };

// One colour table entry in file order: blue, green, red, reserved.
struct PaletteEntry {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// Channel masks of a Custom (or Bits16) image; bits is 16 or 32.
struct ChannelMasks {
    uint32_t red = 0;
    uint32_t green = 0;
    uint32_t blue = 0;
    int bits = 32;
    bool operator==(const ChannelMasks&) const = default;
};

// Display attributes carried along by copies; nothing draws with them.
struct Transparency {
    bool transparent = false;
    uint32_t colour = 0;  // 0x00BBGGRR
    int mode = 0;         // 0 automatic, 1 fixed colour
    bool operator==(const Transparency&) const = default;
};

// Pixel storage is reserved from the process's memory budget
// (core/MemoryBudget.h) before it is allocated; sizing beyond what the
// budget has left raises EOutOfResources. RasterByteLimit is the largest
// single picture the budget allows now; SetRasterByteLimit sets the whole
// budget (0: back to the default).
uint64_t RasterByteLimit();
void SetRasterByteLimit(uint64_t bytes);

// Bits per pixel of a layout (Device is stored as 32; Custom as its masks say).
int LayoutBits(PixelLayout layout, int customBits = 32);
// ((width * bits + 31) div 32) * 4, or 0 when it does not fit in size_t.
uint64_t RowStride(uint64_t width, int bits);

class TBitmap {
public:
    // How fresh storage is filled. Uninitialized is for a caller that writes
    // every byte itself before anything reads it.
    enum class Fill { White, Zero, Uninitialized };

    TBitmap() = default;
    TBitmap(const TBitmap&) = default;
    TBitmap& operator=(const TBitmap&) = default;
    TBitmap(TBitmap&&) noexcept = default;
    TBitmap& operator=(TBitmap&&) noexcept = default;

    static const char* ClassName() { return "TBitmap"; }

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    PixelLayout Layout() const { return layout_; }
    int BitsPerPixel() const { return LayoutBits(layout_, masks_.bits); }
    // Bytes per row including padding.
    size_t Stride() const { return stride_; }

    // Set one size keeping the content; new area white.
    void ChangeWidth(int32_t width);
    void ChangeHeight(int32_t height);
    // Same result as ChangeWidth then ChangeHeight, with one allocation.
    void SetSize(int32_t width, int32_t height);

    // Empty image: records the layout. With pixels: converts (only to Bits24).
    // Custom is refused with EInvalidGraphic "画像フォーマットが不正です".
    void ChangeLayout(PixelLayout layout);
    void ConvertTo24Bit() { ChangeLayout(PixelLayout::Bits24); }
    // Chooses the Custom layout (or Bits16 when the masks are 565 at 16 bits)
    // on an empty image; decoders of masked pixels use this instead of
    // ChangeLayout.
    void SetMaskedLayout(const ChannelMasks& masks);
    const ChannelMasks& Masks() const { return masks_; }

    const std::vector<PaletteEntry>& Palette() const { return palette_; }
    void SetPalette(std::vector<PaletteEntry> palette);

    // Row r, 0 = top. Raises EInvalidGraphic "スキャンライン..." when out of range.
    uint8_t* RowBytes(int32_t row);
    const uint8_t* RowBytes(int32_t row) const;

    // Replaces the image by fresh storage of the given size and layout with
    // rows stored top-down or bottom-up, so a decoder can fill the storage
    // in one read in the file's own row order. Palette and masks are kept.
    void AllocateStorage(int32_t width, int32_t height, PixelLayout layout, bool topDown,
                         Fill fill);
    // Whole storage in memory order (after AllocateStorage or any sizing).
    uint8_t* StorageBytes();
    size_t StorageSize() const { return storage_ ? storage_->size : 0; }
    bool TopDown() const { return topDown_; }
    // True when row r+1 follows row r in memory (top-down storage).
    bool RowsContiguousTopDown() const { return topDown_; }

    const Transparency& TransparencyInfo() const { return transparency_; }
    void SetTransparency(const Transparency& t) { transparency_ = t; }

    // Copies from another raster, or empties the image (nullptr).
    void CopyImageFrom(const TBitmap* source);
    void CopyImageFrom(const TBitmap& source) { CopyImageFrom(&source); }
    // Copies a decoded picture: served by its CopyImageTo.
    void CopyImageFrom(const TGraphic& source);

private:
    struct Storage {
        uint8_t* data = nullptr;
        size_t size = 0;
        bool mapped = false;  // from mmap rather than the heap
        MemoryReservation reservation;  // size bytes of the budget
        ~Storage();
    };
    static std::shared_ptr<Storage> NewStorage(uint64_t size, Fill fill);
    void MakeUnique();
    void Resize(int32_t width, int32_t height);
    uint8_t* RowPointer(int32_t row) const;

    int32_t width_ = 0;
    int32_t height_ = 0;
    PixelLayout layout_ = PixelLayout::Device;
    ChannelMasks masks_;
    std::vector<PaletteEntry> palette_;
    Transparency transparency_;
    std::shared_ptr<Storage> storage_;
    size_t stride_ = 0;
    bool topDown_ = true;
};

}  // namespace palimora

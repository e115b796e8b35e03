/*
 * Implements TBitmap's storage and geometry. Pixels live in a shared block charged against the
 * memory budget: NewStorage allocates it, and MakeUnique copies it before any writable access
 * while other bitmaps share it. Rows are padded to whole 32-bit words and located through
 * topDown_, so a bottom-up bitmap stores its row 0 last. Resize keeps the overlapping pixels on a
 * white fill, AllocateStorage replaces the storage without keeping any pixels, and ChangeLayout
 * converts every row into a fresh 24- or 32-bit bitmap. The raster byte limit is the memory budget
 * itself.
 */
#include "core/Bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "core/Errors.h"
#include "core/Graphic.h"
#include "core/PixelConvert.h"

namespace palimora {

uint64_t RasterByteLimit() { return MemoryAvailable(); }

void SetRasterByteLimit(uint64_t bytes) { SetMemoryBudget(bytes); }

int LayoutBits(PixelLayout layout, int customBits) {
    switch (layout) {
        case PixelLayout::Bits1: return 1;
        case PixelLayout::Bits4: return 4;
        case PixelLayout::Bits8: return 8;
        case PixelLayout::Bits15:
        // 15-bit pixels occupy 16 bits each.
        case PixelLayout::Bits16: return 16;
        case PixelLayout::Bits24: return 24;
        // A Custom layout's width comes from the masks, which SetMaskedLayout forces to 16 or 32.
        case PixelLayout::Custom: return customBits == 16 ? 16 : 32;
        case PixelLayout::Device:
        case PixelLayout::Bits32: return 32;
    }
    return 32;
}

uint64_t RowStride(uint64_t width, int bits) {
    // Widths over 2^40 return 0, so width * bits cannot overflow; callers treat a stride of 0 as
    // too large.
    if (width > (uint64_t{1} << 40)) return 0;
    // Width 5 at 24 bits gives (120 + 31) / 32 * 4 = 16 bytes.
    return (width * static_cast<uint64_t>(bits) + 31) / 32 * 4;
}

namespace {

// Large storage that its owner writes whole (the join's target) is mapped
// with its pages populated in one go: faulting in a few hundred megabytes
// page by page costs a noticeable share of a join. The sanitizers cannot
// watch such a mapping, so their builds keep the ordinary allocator.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMapLargeStorage = false;
#else
constexpr bool kMapLargeStorage = true;
#endif
// 16 MiB: smaller blocks always come from the ordinary allocator.
constexpr uint64_t kMapThreshold = uint64_t{16} << 20;

}  // namespace

TBitmap::Storage::~Storage() {
    // Each block is released through the allocator that made it.
    if (mapped) {
        ::munmap(data, size);
    } else {
        std::free(data);
    }
}

std::shared_ptr<TBitmap::Storage> TBitmap::NewStorage(uint64_t size, Fill fill) {
    // Empty sizes and sizes beyond size_t are refused before anything is reserved.
    if (size == 0 || size > SIZE_MAX) throw EOutOfResources(msg::kOutOfResources);
    // The budget is charged first, so an oversized block throws before allocation. The Storage
    // then keeps the reservation for as long as the block lives.
    MemoryReservation reservation(size);
    auto storage = std::make_shared<Storage>();
    storage->reservation = std::move(reservation);
    // Only Uninitialized fills are mapped. If mmap fails, the ordinary allocator below is used
    // instead.
    if (kMapLargeStorage && fill == Fill::Uninitialized && size >= kMapThreshold) {
        void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) {
            storage->data = static_cast<uint8_t*>(p);
            storage->mapped = true;
        }
    }
    // calloc leaves untouched pages uncommitted, so a claimed size that the
    // data never fills costs little real memory.
    if (!storage->data)
        storage->data = static_cast<uint8_t*>(fill == Fill::Zero ? std::calloc(1, size)
                                                                  : std::malloc(size));
    if (!storage->data) throw EOutOfResources(msg::kOutOfResources);
    storage->size = static_cast<size_t>(size);
    if (fill == Fill::White) std::memset(storage->data, 0xFF, storage->size);
    return storage;
}

void TBitmap::MakeUnique() {
    // Copy-on-write: a block shared with another bitmap is copied, with its own budget charge,
    // before it is handed out for writing. A sole owner keeps its block.
    if (storage_ && storage_.use_count() > 1) {
        auto copy = NewStorage(storage_->size, Fill::Uninitialized);
        std::memcpy(copy->data, storage_->data, storage_->size);
        storage_ = std::move(copy);
    }
}

uint8_t* TBitmap::RowPointer(int32_t row) const {
    // With height 10, a bottom-up row 0 is stored at index 9.
    size_t index = static_cast<size_t>(topDown_ ? row : height_ - 1 - row);
    return storage_->data + index * stride_;
}

uint8_t* TBitmap::RowBytes(int32_t row) {
    // Out-of-range rows and bitmaps without storage throw rather than return a pointer.
    if (row < 0 || row >= height_ || !storage_) throw EInvalidGraphic(msg::kScanLineRange);
    MakeUnique();
    return RowPointer(row);
}

const uint8_t* TBitmap::RowBytes(int32_t row) const {
    if (row < 0 || row >= height_ || !storage_) throw EInvalidGraphic(msg::kScanLineRange);
    return RowPointer(row);
}

uint8_t* TBitmap::StorageBytes() {
    if (!storage_) return nullptr;
    MakeUnique();
    return storage_->data;
}

void TBitmap::Resize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) throw EInvalidGraphic(msg::kInvalidBitmap);
    // A zero side drops the storage; the sizes are kept, but no bytes remain.
    if (width == 0 || height == 0) {
        width_ = width;
        height_ = height;
        storage_.reset();
        stride_ = 0;
        topDown_ = true;
        return;
    }
    int bits = BitsPerPixel();
    uint64_t stride = RowStride(static_cast<uint64_t>(width), bits);
    uint64_t size = stride * static_cast<uint64_t>(height);
    // size / stride differing from height catches a wrapped multiplication.
    if (stride == 0 || size / stride != static_cast<uint64_t>(height))
        throw EOutOfResources(msg::kOutOfResources);
    // The white fill leaves everything beyond the old picture white.
    auto fresh = NewStorage(size, Fill::White);
    if (storage_ && !Empty()) {
        int32_t rows = std::min(height_, height);
        uint64_t keepBits = static_cast<uint64_t>(std::min(width_, width)) * bits;
        size_t fullBytes = static_cast<size_t>(keepBits / 8);
        unsigned tailBits = static_cast<unsigned>(keepBits % 8);
        for (int32_t r = 0; r < rows; ++r) {
            const uint8_t* src = RowPointer(r);
            uint8_t* dst = fresh->data + static_cast<size_t>(r) * stride;
            std::memcpy(dst, src, fullBytes);
            if (tailBits) {
                // Pixels run from the high bits; keep the white beyond the old width.
                uint8_t mask = static_cast<uint8_t>(0xFF00 >> tailBits);
                dst[fullBytes] = static_cast<uint8_t>((src[fullBytes] & mask) | (dst[fullBytes] & ~mask));
            }
        }
    }
    storage_ = std::move(fresh);
    width_ = width;
    height_ = height;
    stride_ = static_cast<size_t>(stride);
    // The new storage is always top-down, whatever order the old one had.
    topDown_ = true;
}

void TBitmap::ChangeWidth(int32_t width) {
    if (width == width_) return;
    Resize(width, height_);
}

void TBitmap::ChangeHeight(int32_t height) {
    if (height == height_) return;
    Resize(width_, height);
}

void TBitmap::SetSize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    Resize(width, height);
}

void TBitmap::AllocateStorage(int32_t width, int32_t height, PixelLayout layout, bool topDown,
                              Fill fill) {
    if (width < 0 || height < 0) throw EInvalidGraphic(msg::kInvalidBitmap);
    int bits = LayoutBits(layout, masks_.bits);
    std::shared_ptr<Storage> fresh;
    uint64_t stride = 0;
    if (width != 0 && height != 0) {
        stride = RowStride(static_cast<uint64_t>(width), bits);
        uint64_t size = stride * static_cast<uint64_t>(height);
        // Same overflow test as in Resize.
        if (stride == 0 || size / stride != static_cast<uint64_t>(height))
            throw EOutOfResources(msg::kOutOfResources);
        fresh = NewStorage(size, fill);
    }
    layout_ = layout;
    width_ = width;
    height_ = height;
    // The old pixels are dropped without copying; the fill decides what the new bytes hold.
    storage_ = std::move(fresh);
    stride_ = static_cast<size_t>(stride);
    topDown_ = topDown;
}

void TBitmap::SetMaskedLayout(const ChannelMasks& masks) {
    masks_ = masks;
    // Any bit count other than 16 becomes 32, matching what LayoutBits assumes for Custom.
    masks_.bits = masks.bits == 16 ? 16 : 32;
    if (Empty()) layout_ = PixelLayout::Custom;
}

void TBitmap::SetPalette(std::vector<PaletteEntry> palette) {
    // Entries past 256 are cut off.
    if (palette.size() > 256) palette.resize(256);
    palette_ = std::move(palette);
}

void TBitmap::ChangeLayout(PixelLayout layout) {
    if (layout == PixelLayout::Custom) throw EInvalidGraphic(msg::kInvalidPixelFormat);
    if (layout == layout_) return;
    if (Empty()) {
        layout_ = layout;
        return;
    }
    // A non-empty bitmap converts only to 24 or 32 bits; an empty one just takes the new layout.
    if (layout != PixelLayout::Bits24 && layout != PixelLayout::Bits32)
        throw EInvalidGraphic(msg::kInvalidPixelFormat);
    TBitmap converted;
    converted.AllocateStorage(width_, height_, layout, true, Fill::Uninitialized);
    RowConverter convert(layout_, palette_, masks_);
    for (int32_t r = 0; r < height_; ++r) {
        uint8_t* dst = converted.RowPointer(r);
        if (layout == PixelLayout::Bits24) {
            convert.ToBgr(RowPointer(r), width_, dst);
        } else {
            convert.ToBgrx(RowPointer(r), width_, dst);
        }
    }
    // The result holds direct colour, so it drops the palette but keeps the transparency settings.
    converted.palette_.clear();
    converted.transparency_ = transparency_;
    *this = std::move(converted);
}

void TBitmap::CopyImageFrom(const TBitmap* source) {
    // A null source empties the bitmap and its palette but leaves the layout as it is.
    if (!source) {
        width_ = 0;
        height_ = 0;
        storage_.reset();
        stride_ = 0;
        topDown_ = true;
        palette_.clear();
        return;
    }
    if (source != this) *this = *source;
}

void TBitmap::CopyImageFrom(const TGraphic& source) { source.CopyImageTo(*this); }

}  // namespace palimora

#pragma once
// TDibWriter: builds a frame's raster as an in-memory bitmap file and has a
// raster image read it, so GIF frames reach TBitmap through the BMP reader.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Bitmap.h"

namespace palimora {

inline constexpr int kBmpFileHeaderSize = 14;
inline constexpr int kBmpInfoHeaderSize = 40;
inline constexpr int kBmpColorTableEntries = 256;
inline constexpr int kBmpColorTableSize = kBmpColorTableEntries * 4;

class TDibWriter {
public:
    // Fails with "Unsupported PixelFormat" unless bitsPerPixel is 8 or 24,
    // and with "Invalid image dimensions" when a size is 0.
    TDibWriter(TBitmap& target, const std::vector<PaletteEntry>& palette, int32_t width,
               int32_t height, int bitsPerPixel);
    TDibWriter(const TDibWriter&) = delete;
    TDibWriter& operator=(const TDibWriter&) = delete;

    // Row y, counted from the top, for writing; the first call builds the
    // header and the storage.
    uint8_t* RowAt(int32_t y);
    // Hands the bitmap file to the target's BMP reader (nothing when no row
    // was asked for) and releases the storage.
    void Commit();

    size_t RowSize() const { return rowSize_; }

private:
    void Build();

    TBitmap& target_;
    std::vector<PaletteEntry> palette_;  // 0 .. 256 entries
    int32_t width_;                      // 1 .. 65535
    int32_t height_;                     // 1 .. 65535
    int bitsPerPixel_;                   // 8 or 24
    size_t rowSize_ = 0;                 // 4-byte aligned row bytes
    size_t pixelOffset_ = 0;             // 14 + header size
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeDeleter> file_;  // the whole bitmap file
    size_t fileSize_ = 0;
};

}  // namespace palimora

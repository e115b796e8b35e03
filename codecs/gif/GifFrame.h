#pragma once
// One frame: the extensions in front of it, its image descriptor, local
// colour table and decoded pixels; and the two owning lists.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/gif/GifExtensions.h"
#include "codecs/gif/GifItems.h"
#include "core/Bitmap.h"

namespace palimora {

class TGifFrame;
using GifPalette = std::vector<PaletteEntry>;

class TGifExtensionList : public TGifList {
public:
    TGifExtensionList(TGifPicture& image, TGifFrame& frame) : TGifList(image), frame_(&frame) {}
    ~TGifExtensionList() override { Clear(); }
    // Reads the extensions up to the image descriptor or the trailer.
    void LoadFromStream(GifInput& input, TGifItem* parent) override;
    size_t Count() const { return items_.size(); }
    TGifExtension& operator[](size_t index) const { return *items_[index]; }
    // Destroys the extensions last to first.
    void Clear();

private:
    TGifFrame* frame_;
    std::vector<std::unique_ptr<TGifExtension>> items_;
};

// What a frame's reading does with its image data.
enum class GifFrameData {
    Decode,  // the shown frame: refused when the data cannot fill it, then decoded
    Check,   // the shown frame, for the size probe: refused the same way, then walked
    Walk,    // any later frame: its sub-blocks are walked, nothing is decoded
};

class TGifFrame : public TGifItem {
public:
    explicit TGifFrame(TGifPicture& image);
    ~TGifFrame() override;

    // Extensions, descriptor, local colours and image data, decoded.
    void LoadFromStream(GifInput& input) override;
    // The same with the image data treated as data says.
    void Load(GifInput& input, GifFrameData data);
    // No extensions, colours, pixels or raster; width and height 0.
    void Clear();

    uint16_t Left() const { return Field(1); }
    uint16_t Top() const { return Field(3); }
    uint16_t Width() const { return Field(5); }
    uint16_t Height() const { return Field(7); }
    uint8_t PackedFields() const { return descriptor_[9]; }
    bool Interlaced() const { return (descriptor_[9] & 0x40) != 0; }
    const std::array<uint8_t, 10>& Descriptor() const { return descriptor_; }

    const uint8_t* Pixels() const { return pixels_.get(); }
    size_t PixelCount() const { return pixelCount_; }
    bool Empty() const { return !pixels_ || pixelCount_ == 0 || Width() == 0 || Height() == 0; }
    // An image descriptor was read (the frame is more than extensions).
    bool HasImage() const { return hasImage_; }
    // Checked data only: decoding might go otherwise than the check read
    // it. Either a code names an undefined entry (see LzwDecoder::ScanCodes),
    // or a sub-block after the first starts with a byte that also starts a
    // block, so a decoder that stops early (its pixels complete, no end code
    // read) would go on to read different blocks than the walk.
    bool CheckMayDiffer() const { return checkMayDiffer_; }
    const TGifColorMap& ActiveColorMap() const;

    bool HasTransparency = false;
    // The first graphic control extension created for this frame (owned by
    // ExtensionItems), or null.
    TGifGraphicControlExtension* ControlExtension = nullptr;
    TGifExtensionList ExtensionItems;
    TGifLocalColorMap LocalColors;

    // Rendering (GifRender.cpp): the frame's Bits8 raster and its palette.
    const TBitmap* FrameRaster() const;
    std::optional<GifPalette> FramePalette() const;
    // Draws the frame's raster, placed as on the logical screen scaled into
    // rect (left, top, right, bottom) of target, clipped to the target.
    void DrawFrame(TBitmap& target, const std::array<int32_t, 4>& rect, bool transparent,
                   bool tiled) const;

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    uint16_t Field(int offset) const {
        return static_cast<uint16_t>(descriptor_[offset] | descriptor_[offset + 1] << 8);
    }
    void SetField(int offset, uint16_t value) {
        descriptor_[offset] = static_cast<uint8_t>(value);
        descriptor_[offset + 1] = static_cast<uint8_t>(value >> 8);
    }
    void DecodeRaster(GifInput& input);
    void WalkData(GifInput& input);

    std::array<uint8_t, 10> descriptor_{0x2C};
    std::unique_ptr<uint8_t, FreeDeleter> pixels_;
    size_t pixelCount_ = 0;  // Width * Height when pixels_ is set
    bool hasImage_ = false;
    bool checkMayDiffer_ = false;
    mutable std::unique_ptr<TBitmap> rasterCache_;
    mutable std::optional<GifPalette> paletteCache_;
};

class TGifFrameList : public TGifList {
public:
    using TGifList::TGifList;
    ~TGifFrameList() override { Clear(); }
    // The block sequence up to the trailer, a stray byte or the end.
    void LoadFromStream(GifInput& input, TGifItem* parent) override;
    size_t Count() const { return items_.size(); }
    TGifFrame& operator[](size_t index) const { return *items_[index]; }
    void Clear();

private:
    std::vector<std::unique_ptr<TGifFrame>> items_;
};

}  // namespace palimora

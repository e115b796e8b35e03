#pragma once
// TGifPicture: a GIF file read into header and frames, rendered as its
// first frame when a raster image copies it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codecs/gif/GifFrame.h"
#include "codecs/gif/GifItems.h"
#include "core/Graphic.h"

namespace palimora {

class TGifPicture : public TGraphic {
public:
    // sender is the item or list that reported; severity 1 is a warning.
    using WarningHandlerFn =
        std::function<void(const void* sender, int severity, const std::string& message)>;
    using ProgressFn = std::function<void(const std::string& message, int percent)>;

    TGifPicture();
    ~TGifPicture() override;

    static const char* StaticClassName() { return "TGifPicture"; }
    const char* ClassName() const override { return StaticClassName(); }

    // Serves TBitmap::CopyImageFrom: the target becomes ComposeRaster's copy.
    void CopyImageTo(TBitmap& target) const override;
    // Taking a raster in is GIF writing, which this product does not do.
    void CopyImageFrom(const TBitmap& source) override;
    // Replaces the whole content; on failure the stream goes back to where
    // it stood and the frames read so far stay.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    int Width() const { return ScreenHeader.ScreenWidth(); }
    int Height() const { return ScreenHeader.ScreenHeight(); }
    bool Empty() const { return Frames.Count() == 0; }

    // Drops caches, frames and global colours; screen size 0.
    void Reset();

    // Rendering (GifRender.cpp).
    const TBitmap* ComposeRaster() const;
    std::optional<GifPalette> ImagePalette() const;
    bool ShouldDither() const;

    // Counts a frame's pixel buffer against the raster cap, which bounds all
    // frames of one picture together: each frame's data may be a few bytes
    // while its pixels are many. EOutOfResources when the total passes it.
    void ReservePixelBytes(uint64_t count);

    void ReportWarning(const void* sender, int severity, const std::string& message) const;
    void ReportProgress(const char* message, int percent) const;

    TGifHeader ScreenHeader;
    TGifFrameList Frames;
    uint16_t RenderOptions;
    WarningHandlerFn WarningHandler;
    ProgressFn OnProgress;

private:
    uint64_t pixelBytes_ = 0;  // 0 .. RasterByteLimit(): all frames' pixel buffers
    mutable std::unique_ptr<TBitmap> composed_;
    mutable std::optional<GifPalette> paletteCache_;
    mutable bool paletteRunning_ = false;
};

// True when the display shows 8 bits per pixel or fewer; this product
// treats every display as true colour.
inline constexpr bool kPaletteDisplay = false;

// Fills the GIF row of the loader's signature table.
void RegisterGifCodec();

}  // namespace palimora

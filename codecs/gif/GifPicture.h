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
#include "core/Registry.h"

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

    // Rendering (GifRender.cpp). A screen with a side of 0 gives no raster.
    const TBitmap* ComposeRaster() const;
    // Refuses (EGifError "Invalid image dimensions") a logical screen far
    // larger than the shown frame can fill: more than kScreenAllowancePixels
    // beyond kScreenFillFactor times the frame's part of the screen. The
    // canvas outside the frame is only white.
    void CheckScreenCanBeFilled() const;
    // The size ComposeRaster would give, from a picture read with
    // DecodeFirstFrame false; nothing where the headers leave any doubt
    // that decoding would succeed with it. Raises CheckScreenCanBeFilled's error.
    std::optional<PictureSize> CertainSize() const;
    std::optional<GifPalette> ImagePalette() const;
    bool ShouldDither() const;

    // Counts a frame's pixel buffer against the raster cap, which bounds all
    // frames of one picture together: each frame's data may be a few bytes
    // while its pixels are many. EOutOfResources when the total passes it.
    void ReservePixelBytes(uint64_t count);

    void ReportWarning(const void* sender, int severity, const std::string& message) const;
    void ReportProgress(const char* message, int percent) const;

    // False for the size probe: the first frame's data is checked against
    // its size and walked, not decoded.
    bool DecodeFirstFrame = true;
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

// Screen pixels always allowed beside the shown frame (a 2048 x 2048
// canvas), and how many times the frame's area a screen may exceed that by.
inline constexpr uint64_t kScreenAllowancePixels = uint64_t{1} << 22;
inline constexpr uint64_t kScreenFillFactor = 4;

// The size a load of the GIF file would deliver, from its blocks without
// decoding; nothing when unsure or refused.
std::optional<PictureSize> GifProbeFile(const std::string& path);

// True when the display shows 8 bits per pixel or fewer; this product
// treats every display as true colour.
inline constexpr bool kPaletteDisplay = false;

// Fills the GIF row of the loader's signature table (decoder and probe).
void RegisterGifCodec();

}  // namespace palimora

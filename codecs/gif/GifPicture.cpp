/*
 * Reads a GIF stream into the screen header and frame list, adds up the pixel bytes that frames
 * reserve against the raster cap, and passes warnings and progress to optional callbacks. Each
 * load starts with Reset, so caches and the byte count from earlier content never carry over.
 * Saving and taking a raster in are refused, and a raster copy goes through ComposeRaster.
 * RegisterGifCodec adds a full decode and a size probe to the loader's registry.
 */
#include "codecs/gif/GifPicture.h"

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifInput.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace palimora {

TGifPicture::TGifPicture()
    : ScreenHeader(*this), Frames(*this), RenderOptions(gif::kDefaultRenderOptions) {}

TGifPicture::~TGifPicture() {
    Frames.Clear();
    composed_.reset();
}

void TGifPicture::Reset() {
    composed_.reset();
    paletteCache_.reset();
    Frames.Clear();
    ScreenHeader.Clear();
    pixelBytes_ = 0;
}

void TGifPicture::ReservePixelBytes(uint64_t count) {
    const uint64_t limit = RasterByteLimit();
    // The test count > limit comes first, so limit - count cannot wrap. With limit 100, 70 bytes
    // already held and count 40, 70 > 60 raises instead of summing to 110.
    if (count > limit || pixelBytes_ > limit - count) throw EOutOfResources(palimora::msg::kOutOfResources);
    pixelBytes_ += count;
}

void TGifPicture::ReportWarning(const void* sender, int severity, const std::string& message) const {
    if (WarningHandler) WarningHandler(sender, severity, message);
}

void TGifPicture::ReportProgress(const char* message, int percent) const {
    if (OnProgress) OnProgress(message, percent);
}

void TGifPicture::LoadFromStream(TStream& stream) {
    Reset();
    ReportProgress(gif::msg::kLoading, 0);
    GifInput input(stream);
    const uint64_t start = input.Position();
    try {
        ScreenHeader.LoadFromStream(input);
        Frames.LoadFromStream(input, nullptr);
        // A negative result passes without a word; any byte other than the trailer only warns, and
        // the load still succeeds.
        int b = input.ReadByte();
        if (b >= 0 && b != gif::kTrailer)
            ScreenHeader.ReportWarning(gif::kWarningSeverity, gif::msg::kInvalidTrailer);
    } catch (...) {
        // The stream is put back to where the header began and progress drops to 0, and then the
        // same exception passes on.
        input.SetPosition(start);
        ReportProgress(gif::msg::kLoading, 0);
        throw;
    }
    ReportProgress(gif::msg::kLoading, 100);
}

void TGifPicture::SaveToStream(TStream&) { throw EGifError(gif::msg::kSaveUnsupported); }

void TGifPicture::CopyImageFrom(const TBitmap&) {
    throw EConvertError(FormatMessage(palimora::msg::kAssign, {TBitmap::ClassName(), ClassName()}));
}

void TGifPicture::CopyImageTo(TBitmap& target) const { target.CopyImageFrom(ComposeRaster()); }

namespace {

void DecodeGifFile(const std::string& path, TBitmap& target) {
    TGifPicture picture;
    picture.LoadFromPath(path);
    target.CopyImageFrom(picture);
}

}  // namespace

std::optional<PictureSize> GifProbeFile(const std::string& path) {
    try {
        TGifPicture picture;
        picture.DecodeFirstFrame = false;
        picture.LoadFromPath(path);
        return picture.CertainSize();
    } catch (...) {
        return std::nullopt;
    }
}

void RegisterGifCodec() {
    RegisterDecoder(ImageKind::Gif, &DecodeGifFile);
    RegisterProbe(ImageKind::Gif, &GifProbeFile);
}

}  // namespace palimora

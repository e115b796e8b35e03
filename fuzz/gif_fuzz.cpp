// Any bytes through the GIF reader and the first-frame renderer: they must
// raise their own errors or load, never crash, hang, read out of bounds or
// allocate without bound. Where the size probe's reading gives a size, the
// whole load gives that size or fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "codecs/gif/GifPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

namespace {

// What the probe makes of the bytes: the same reading without decoding.
std::optional<palimora::PictureSize> Probed(const uint8_t* data, size_t size) {
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TGifPicture picture;
    picture.DecodeFirstFrame = false;
    try {
        picture.LoadFromStream(stream);
        return picture.CertainSize();
    } catch (const palimora::Exception&) {
        return std::nullopt;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few bytes may claim a 65535 x 65535 frame; keep it inside the
    // fuzzer's memory budget.
    palimora::SetRasterByteLimit(uint64_t{64} << 20);
    const std::optional<palimora::PictureSize> probed = Probed(data, size);
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TGifPicture picture;
    picture.WarningHandler = [](const void*, int, const std::string&) {};
    try {
        picture.LoadFromStream(stream);
        palimora::TBitmap image;
        image.CopyImageFrom(picture);
        if (probed && (image.Width() != probed->width || image.Height() != probed->height)) std::abort();
        image.ConvertTo24Bit();
    } catch (const palimora::Exception&) {
    }
    return 0;
}

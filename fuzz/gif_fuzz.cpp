// Any bytes through the GIF reader and the first-frame renderer: they must
// raise their own errors or load, never crash, hang, read out of bounds or
// allocate without bound.
#include <cstddef>
#include <cstdint>

#include "codecs/gif/GifPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A few bytes may claim a 65535 x 65535 frame; keep it inside the
    // fuzzer's memory budget.
    palimora::SetRasterByteLimit(uint64_t{64} << 20);
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TGifPicture picture;
    picture.WarningHandler = [](const void*, int, const std::string&) {};
    try {
        picture.LoadFromStream(stream);
        palimora::TBitmap image;
        image.CopyImageFrom(picture);
        image.ConvertTo24Bit();
    } catch (const palimora::Exception&) {
    }
    return 0;
}

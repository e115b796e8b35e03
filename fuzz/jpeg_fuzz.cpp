// Any bytes through the JPEG adapter: loading, decoding (24-bit, or 8-bit
// output when the last byte is odd) and encoding the decoded picture again.
// It must raise its own errors or work, never crash, hang, read out of
// bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "codecs/jpeg/JpegPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A claimed picture may be large while the data is tiny; keep one well
    // inside the fuzzer's memory and time budget.
    palimora::SetRasterByteLimit(uint64_t{4} << 20);
    palimora::TReadOnlyMemoryStream stream(data, size);
    try {
        palimora::TJpegPicture picture;
        picture.SetEightBitOutput(size > 0 && (data[size - 1] & 1) != 0);
        picture.LoadFromStream(stream);
        palimora::TBitmap image;
        image.CopyImageFrom(picture);
        palimora::TJpegPicture encoder;
        encoder.CopyImageFrom(image);
        encoder.SetEncodeQuality(size > 1 ? data[size - 2] : 90);
        palimora::TMemoryStream out;
        encoder.SaveToStream(out);
    } catch (const palimora::Exception&) {
    }
    return 0;
}

// Any bytes through the bitmap reader: it must raise its own errors or load,
// never crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "codecs/bmp/BmpReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A claimed picture may be large while the data is tiny; keep one well
    // inside the fuzzer's memory and time budget.
    palimora::SetRasterByteLimit(uint64_t{8} << 20);
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TBitmap image;
    try {
        palimora::BmpLoadFromStream(stream, image);
        image.ConvertTo24Bit();
    } catch (const palimora::Exception&) {
    }
    return 0;
}

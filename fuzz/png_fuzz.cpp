// Any bytes through the PNG reader: it must raise its own errors or load,
// never crash, hang, read out of bounds or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Keep one claimed picture well inside the fuzzer's memory budget.
    palimora::SetRasterByteLimit(uint64_t{256} << 20);
    palimora::TReadOnlyMemoryStream stream(data, size);
    palimora::TPngPicture picture;
    try {
        picture.LoadFromStream(stream);
        palimora::TBitmap target;
        target.CopyImageFrom(picture);
        target.ConvertTo24Bit();
    } catch (const palimora::Exception&) {
    }
    // The header-only walk that the size probe uses.
    palimora::TReadOnlyMemoryStream headers(data, size);
    palimora::TPngReadStream reader;
    try {
        reader.ReadFromStream(nullptr, headers, 0);
    } catch (const palimora::Exception&) {
    }
    return 0;
}

// Any bytes through the JPEG adapter: loading, decoding (24-bit, or 8-bit
// output when the last byte is odd) and encoding the decoded picture again;
// and the row decoder over the same bytes, whose rows and error must equal
// the whole decode's followed by a conversion to 24 bits. It must raise its
// own errors or work, never crash, hang, read out of bounds or allocate
// without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/jpeg/JpegDecode.h"
#include "codecs/jpeg/JpegPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace {

// A claimed picture may be large while the data is tiny; keep one well
// inside the fuzzer's memory and time budget.
constexpr uint64_t kBudget = uint64_t{16} << 20;

// The whole decode in 24 bits, or the text of its error.
struct WholeResult {
    palimora::TBitmap picture;
    std::string error;
};

WholeResult DecodeWhole(const uint8_t* data, size_t size, bool eightBit) {
    WholeResult result;
    try {
        result.picture = palimora::jpeg::DecodeJpeg(data, size, eightBit);
        result.picture.ConvertTo24Bit();
    } catch (const palimora::Exception& e) {
        result.error = e.what();
    }
    return result;
}

// Rows read in uneven batches must be the whole decode's rows; a failure
// must be the whole decode's failure.
void CompareRows(const uint8_t* data, size_t size, bool eightBit, const WholeResult& whole) {
    // The whole decode also holds the raster and its conversion: where it
    // ran out of the budget, the rows may not.
    if (whole.error == palimora::msg::kOutOfResources) return;
    // The rows get the same room the whole decode had, beside the picture
    // kept for comparing.
    palimora::SetMemoryBudget(palimora::MemoryReserved() + kBudget);
    palimora::TReadOnlyMemoryStream stream(data, size);
    std::string error;
    try {
        palimora::jpeg::JpegRowDecoder rows(stream, eightBit);
        const uint32_t width = rows.Width();
        const uint32_t height = rows.Height();
        // A whole decode that failed may have failed in a row the rows
        // have not reached yet: they must then fail the same way later.
        const bool compare = whole.error.empty();
        if (compare && (static_cast<uint32_t>(whole.picture.Width()) != width ||
                        static_cast<uint32_t>(whole.picture.Height()) != height))
            std::abort();
        const size_t bytes = static_cast<size_t>(width) * 3;
        std::vector<uint8_t> band(bytes * 7);
        uint32_t row = 0;
        for (uint32_t batch = 1; row < height; batch = batch % 7 + 1) {
            const uint32_t count = std::min(batch, height - row);
            rows.ReadRows(band.data(), bytes, count);
            for (uint32_t i = 0; i < count && compare; ++i)
                if (std::memcmp(band.data() + i * bytes, whole.picture.RowBytes(static_cast<int32_t>(row + i)), bytes) != 0)
                    std::abort();
            row += count;
        }
        if (!compare) std::abort();
        return;
    } catch (const palimora::Exception& e) {
        error = e.what();
    }
    // The rows hold other buffers than the whole decode (scratch rows to
    // convert 8-bit output instead of the picture), so at the budget's edge
    // the rows may be refused before they start, where the whole decode
    // went on (to succeed, or to fail later in the data).
    if (error == palimora::msg::kOutOfResources) return;
    if (error != whole.error) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::SetMemoryBudget(kBudget);
    const bool eightBit = size > 0 && (data[size - 1] & 1) != 0;
    palimora::TReadOnlyMemoryStream stream(data, size);
    try {
        palimora::TJpegPicture picture;
        picture.SetEightBitOutput(eightBit);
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
    CompareRows(data, size, eightBit, DecodeWhole(data, size, eightBit));
    return 0;
}

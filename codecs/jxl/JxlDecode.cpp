#include "codecs/jxl/JxlDecode.h"

#include <jxl/decode.h>
#include <jxl/resizable_parallel_runner.h>

#include <memory>
#include <optional>
#include <utility>

#include "codecs/jxl/JxlInput.h"
#include "codecs/jxl/JxlPixels.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace palimora::jxl {

namespace {

// libjxl decodes into planes of 32-bit floats, one per colour and extra
// channel, and holds up to three frames' worth of them (the frame, the
// reference frames later ones build on, the blending of a coalesced
// frame); its output stage adds a few bytes a pixel. Measured with libjxl
// 0.7 at 57 bytes a pixel for lossy RGB with alpha, 20 for RGB, bitmap and
// input included: the estimate errs on the safe side.
constexpr uint64_t kSampleBytes = 4;
constexpr uint64_t kPlaneCopies = 3;
constexpr uint64_t kPipelineBytesPerPixel = 8;

// Orientations 5 to 8 turn the picture by a quarter: its shown width is
// its stored height.
constexpr JxlOrientation kFirstTransposing = JXL_ORIENT_TRANSPOSE;

struct DecoderDeleter {
    void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
struct RunnerDeleter {
    void operator()(void* runner) const { JxlResizableParallelRunnerDestroy(runner); }
};
using DecoderPtr = std::unique_ptr<JxlDecoder, DecoderDeleter>;

[[noreturn]] void Fail() { throw EInvalidGraphic(kJxlReadError); }

// What the basic information says of the picture, and what decoding it
// costs.
struct JxlPictureInfo {
    int32_t width = 0;          // shown width, orientation applied: 1..INT32_MAX
    int32_t height = 0;         // shown height: 1..INT32_MAX
    SampleLayout layout;        // channels 1..4 as libjxl is asked for them
    uint64_t peakBytes = 0;     // bitmap plus libjxl's share: 1..UINT64_MAX
};

// The decoder's whole state while the frame comes out.
struct JxlDecodeState {
    JxlPictureInfo info;
    uint8_t* rows = nullptr;  // the bitmap's top-down storage: height rows of stride bytes
    size_t stride = 0;        // bytes a bitmap row: width * 3 .. width * 3 + 3
};

// The picture the basic information describes, or nothing when its size
// or cost does not fit the types that hold them. JPEG XL sets no bound on
// how many pixels a byte may fill (a flat picture of any size codes in a
// few bytes), so no size is refused for the data's shortness: the budget,
// reserved in full at the basic information, bounds it; libjxl 0.7 offers
// no size limit of its own.
std::optional<JxlPictureInfo> ReadInfo(const JxlDecoder* decoder) {
    JxlBasicInfo basic;
    if (JxlDecoderGetBasicInfo(decoder, &basic) != JXL_DEC_SUCCESS) Fail();
    uint64_t width = basic.xsize, height = basic.ysize;
    if (basic.orientation >= kFirstTransposing) std::swap(width, height);
    if (width == 0 || height == 0) Fail();
    if (width > INT32_MAX || height > INT32_MAX) return std::nullopt;
    JxlPictureInfo info;
    info.width = static_cast<int32_t>(width);
    info.height = static_cast<int32_t>(height);
    const bool alpha = basic.alpha_bits != 0;
    info.layout.channels = (basic.num_color_channels == 1 ? 1 : 3) + (alpha ? 1 : 0);
    info.layout.premultiplied = alpha && basic.alpha_premultiplied;

    const uint64_t pixels = width * height;
    const uint64_t planes = uint64_t{basic.num_color_channels} + basic.num_extra_channels;
    const uint64_t perPixel = planes * kSampleBytes * kPlaneCopies + kPipelineBytesPerPixel;
    const uint64_t stride = RowStride(width, LayoutBits(PixelLayout::Bits24));
    if (stride == 0 || pixels > UINT64_MAX / perPixel || stride > UINT64_MAX / height) return std::nullopt;
    const uint64_t library = pixels * perPixel, bitmap = stride * height;
    if (library > UINT64_MAX - bitmap) return std::nullopt;
    info.peakBytes = library + bitmap;
    return info;
}

void WritePixels(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
    const JxlDecodeState& s = *static_cast<const JxlDecodeState*>(opaque);
    const auto width = static_cast<size_t>(s.info.width);
    // libjxl stays within the frame it announced; nothing outside is written.
    if (y >= static_cast<size_t>(s.info.height) || x > width || count > width - x) return;
    PixelsToBgr(static_cast<const uint8_t*>(pixels), count, s.info.layout, s.rows + y * s.stride + x * 3);
}

DecoderPtr CreateDecoder(int events) {
    DecoderPtr decoder(JxlDecoderCreate(nullptr));
    if (!decoder) throw EOutOfMemory(msg::kOutOfMemory);
    if (JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS) Fail();
    return decoder;
}

}  // namespace

TBitmap DecodeJxl(TStream& stream) {
    DecoderPtr decoder = CreateDecoder(JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    std::unique_ptr<void, RunnerDeleter> runner(JxlResizableParallelRunnerCreate(nullptr));
    if (!runner || JxlDecoderSetParallelRunner(decoder.get(), JxlResizableParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        throw EOutOfMemory(msg::kOutOfMemory);
    JxlInput input(stream);
    JxlDecodeState s;
    TBitmap picture;
    MemoryReservation library;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
            case JXL_DEC_NEED_MORE_INPUT:
                // A file that ends while the decoder still wants bytes is
                // refused, not shown in part.
                if (!input.Feed(decoder.get())) Fail();
                break;
            case JXL_DEC_BASIC_INFO: {
                const std::optional<JxlPictureInfo> info = ReadInfo(decoder.get());
                if (!info) throw EOutOfResources(msg::kOutOfResources);
                s.info = *info;
                // Zeroed: were libjxl to leave a pixel unwritten, the
                // result would still not depend on the allocator.
                picture.AllocateStorage(s.info.width, s.info.height, PixelLayout::Bits24, true, TBitmap::Fill::Zero);
                library = MemoryReservation(s.info.peakBytes - picture.StorageSize());
                s.rows = picture.StorageBytes();
                s.stride = picture.Stride();
                JxlResizableParallelRunnerSetThreads(
                    runner.get(), JxlResizableParallelRunnerSuggestThreads(static_cast<uint64_t>(s.info.width),
                                                                           static_cast<uint64_t>(s.info.height)));
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                const JxlPixelFormat format = {s.info.layout.channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                if (!s.rows || JxlDecoderSetImageOutCallback(decoder.get(), &format, WritePixels, &s) != JXL_DEC_SUCCESS)
                    Fail();
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                // The first shown frame is complete; later frames are not read.
                return picture;
            default:
                // An error, or the end of the file before any frame.
                Fail();
        }
    }
}

std::optional<PictureSize> ProbeJxl(TStream& stream) {
    try {
        DecoderPtr decoder = CreateDecoder(JXL_DEC_BASIC_INFO);
        JxlInput input(stream);
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
            if (status == JXL_DEC_NEED_MORE_INPUT) {
                if (!input.Feed(decoder.get())) return std::nullopt;
                continue;
            }
            if (status != JXL_DEC_BASIC_INFO) return std::nullopt;
            const std::optional<JxlPictureInfo> info = ReadInfo(decoder.get());
            if (!info || info->peakBytes > MemoryAvailable()) return std::nullopt;
            return PictureSize{info->width, info->height};
        }
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace palimora::jxl

#include "codecs/webp/WebPDecode.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "codecs/webp/WebPFormat.h"
#include "codecs/webp/WebPReader.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/PixelConvert.h"

namespace palimora::webp {

namespace {

// libwebp's feature record names the two codings by these numbers.
constexpr int kFormatLossy = 1;
constexpr int kFormatLossless = 2;

// Each macroblock of a lossy key frame codes its luma and its chroma
// prediction mode with fixed probabilities; even the likeliest choices take
// about 0.8 bit each, so a byte of frame data holds at most about 4.8
// macroblocks, and the library refuses a frame whose data runs out before
// its last macroblock. Refusing only beyond 8 a byte (plus a few for tiny
// frames) never turns a valid file away; it spares allocating a picture a
// few bytes claim. Lossless coding gives no such bound: a
// uniform picture needs a few bytes whatever its size, so lossless pictures
// and animation canvases (any size around a small frame) are held only to
// the memory budget and to the library's own limits (14-bit frame sides,
// a canvas under 2^32 pixels).
constexpr uint64_t kLossyMacroblocksPerByte = 8;
constexpr uint64_t kLossyMacroblockSlack = 16;

// Estimates of what libwebp allocates with malloc, outside the budget,
// while it decodes one frame. Lossy: per macroblock column, top samples,
// modes, filter info, coefficients and the row cache, well under 256 bytes
// a pixel column; with alpha the alpha plane (1 byte a pixel) and the
// lossless decoder of the alpha (up to 4). Lossless: the whole frame in
// 32-bit ARGB plus its sub-sampled transform and entropy images and the
// cache rows, under 5 bytes a pixel and 128 a column.
constexpr uint64_t kLossyWorkPerColumn = 256;
constexpr uint64_t kAlphaWorkPerPixel = 5;
constexpr uint64_t kLosslessWorkPerPixel = 5;
constexpr uint64_t kLosslessWorkPerColumn = 128;
constexpr uint64_t kFixedWork = 64 * 1024;

constexpr uint64_t kBgrBytes = 3;
constexpr uint64_t kBgraBytes = 4;

// One decode: the file, the canvas it fills, and the frame that fills it
// (the whole picture for a still file, the first frame of an animation).
struct DecodeJob {
    const uint8_t* data = nullptr;   // the whole file, size bytes
    size_t size = 0;                 // 12..SIZE_MAX: the RIFF header at least
    int32_t canvasWidth = 0;         // 1..2^24, canvasWidth * canvasHeight < 2^32
    int32_t canvasHeight = 0;        // 1..2^24
    const uint8_t* frame = nullptr;  // the frame's data inside data
    size_t frameSize = 0;            // 1..size
    int32_t left = 0;                // 0..canvasWidth - width
    int32_t top = 0;                 // 0..canvasHeight - height
    int32_t width = 0;               // 1..kMaxFrameSide
    int32_t height = 0;              // 1..kMaxFrameSide
    bool lossless = false;           // the frame's coding
    bool alpha = false;              // the frame carries alpha to flatten
};

[[noreturn]] void Refuse() { throw EInvalidGraphic(kWebPReadError); }

bool SideInRange(int side, int64_t most) { return side >= 1 && side <= most; }

// Reads the frame's coding and checks its size against the job's frame.
void ReadFrameFeatures(DecodeJob& job) {
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(job.frame, job.frameSize, &features) != VP8_STATUS_OK) Refuse();
    if (features.has_animation || features.width != job.width || features.height != job.height) Refuse();
    if (features.format != kFormatLossy && features.format != kFormatLossless) Refuse();
    job.lossless = features.format == kFormatLossless;
    job.alpha = features.has_alpha != 0;
}

bool DataCanFill(const DecodeJob& job) {
    if (job.lossless || uint64_t{job.frameSize} >= UINT64_MAX / kLossyMacroblocksPerByte - kLossyMacroblockSlack)
        return true;
    const uint64_t across = (uint64_t(job.width) + kMacroblockSide - 1) / kMacroblockSide;
    const uint64_t down = (uint64_t(job.height) + kMacroblockSide - 1) / kMacroblockSide;
    return across * down <= uint64_t{job.frameSize} * kLossyMacroblocksPerByte + kLossyMacroblockSlack;
}

uint64_t LibraryWorkBytes(const DecodeJob& job) {
    const uint64_t w = uint64_t(job.width), pixels = w * uint64_t(job.height);
    if (job.lossless) return kFixedWork + w * kLosslessWorkPerColumn + pixels * kLosslessWorkPerPixel;
    return kFixedWork + w * kLossyWorkPerColumn + (job.alpha ? pixels * kAlphaWorkPerPixel : 0);
}

// The canvas storage plus, for alpha, the frame in B, G, R, A.
uint64_t PictureBytes(const DecodeJob& job) {
    const uint64_t stride = RowStride(uint64_t(job.canvasWidth), 24);
    uint64_t bytes = stride * uint64_t(job.canvasHeight);
    if (job.alpha) bytes += uint64_t(job.width) * uint64_t(job.height) * kBgraBytes;
    return bytes;
}

void DecodeFrameInto(const DecodeJob& job, WEBP_CSP_MODE mode, uint8_t* out, size_t stride, size_t bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) Refuse();
    config.output.colorspace = mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = out;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = bytes;
    const VP8StatusCode status = WebPDecode(job.frame, job.frameSize, &config);
    WebPFreeDecBuffer(&config.output);
    if (status == VP8_STATUS_OUT_OF_MEMORY) throw EOutOfMemory(msg::kOutOfMemory);
    if (status != VP8_STATUS_OK) Refuse();
}

void FlattenRow(const uint8_t* bgra, int32_t width, uint8_t* bgr) {
    for (int32_t x = 0; x < width; ++x, bgra += kBgraBytes, bgr += kBgrBytes) {
        const uint32_t a = bgra[3];
        bgr[0] = OverWhite(bgra[0], a);
        bgr[1] = OverWhite(bgra[1], a);
        bgr[2] = OverWhite(bgra[2], a);
    }
}

TBitmap DecodeJobFrame(const DecodeJob& job) {
    if (!DataCanFill(job)) Refuse();
    // The library's working memory is held before the picture is allocated:
    // a picture that fits only without it is refused before any decoding.
    MemoryReservation work(LibraryWorkBytes(job));
    const bool covers = job.width == job.canvasWidth && job.height == job.canvasHeight;
    TBitmap picture;
    picture.AllocateStorage(job.canvasWidth, job.canvasHeight, PixelLayout::Bits24, true,
                            covers ? TBitmap::Fill::Uninitialized : TBitmap::Fill::White);
    uint8_t* origin = picture.RowBytes(job.top) + uint64_t(job.left) * kBgrBytes;
    const size_t stride = picture.Stride();
    if (!job.alpha) {
        // Straight into the picture's storage: no copy of the pixels.
        const size_t span = stride * size_t(job.height - 1) + size_t(job.width) * kBgrBytes;
        DecodeFrameInto(job, MODE_BGR, origin, stride, span);
        return picture;
    }
    // With alpha the library writes B, G, R, A beside each other: the frame
    // is decoded aside and flattened into the picture row by row.
    const size_t rowBytes = size_t(job.width) * kBgraBytes;
    ReservedBuffer bgra;
    bgra.Resize(uint64_t{rowBytes} * uint64_t(job.height));
    DecodeFrameInto(job, MODE_BGRA, bgra.Data(), rowBytes, bgra.Size());
    for (int32_t y = 0; y < job.height; ++y)
        FlattenRow(bgra.Data() + rowBytes * size_t(y), job.width, origin + stride * size_t(y));
    return picture;
}

struct DemuxDelete {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// The first frame where the animation's first display puts it: on a canvas
// transparent (so white) outside the frame. A first frame is always drawn
// on a cleared canvas, so neither blending nor disposal applies to it.
TBitmap DecodeFirstFrame(DecodeJob& job) {
    const WebPData whole{job.data, job.size};
    std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&whole));
    if (!demux) Refuse();
    if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != uint32_t(job.canvasWidth) ||
        WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != uint32_t(job.canvasHeight))
        Refuse();
    WebPIterator first;
    if (!WebPDemuxGetFrame(demux.get(), 1, &first)) Refuse();
    job.frame = first.fragment.bytes;
    job.frameSize = first.fragment.size;
    job.left = first.x_offset;
    job.top = first.y_offset;
    job.width = first.width;
    job.height = first.height;
    const bool complete = first.complete != 0;
    WebPDemuxReleaseIterator(&first);
    if (!complete || job.frame == nullptr || job.frameSize == 0) Refuse();
    if (!SideInRange(job.width, kMaxFrameSide) || !SideInRange(job.height, kMaxFrameSide) || job.left < 0 ||
        job.top < 0 || job.left > job.canvasWidth - job.width || job.top > job.canvasHeight - job.height)
        Refuse();
    ReadFrameFeatures(job);
    return DecodeJobFrame(job);
}

// The canvas from the headers; for a still file the frame is the file.
bool ReadHeaders(const uint8_t* data, size_t size, DecodeJob& job, bool& animated, VP8StatusCode& status) {
    WebPBitstreamFeatures features;
    status = WebPGetFeatures(data, size, &features);
    if (status != VP8_STATUS_OK) return false;
    // The VP8X canvas has 24-bit sides.
    if (!SideInRange(features.width, int64_t{1} << 24) || !SideInRange(features.height, int64_t{1} << 24)) return false;
    job.data = data;
    job.size = size;
    job.canvasWidth = features.width;
    job.canvasHeight = features.height;
    animated = features.has_animation != 0;
    if (animated) return true;
    if (features.width > kMaxFrameSide || features.height > kMaxFrameSide) return false;
    if (features.format != kFormatLossy && features.format != kFormatLossless) return false;
    job.frame = data;
    job.frameSize = size;
    job.width = features.width;
    job.height = features.height;
    job.lossless = features.format == kFormatLossless;
    job.alpha = features.has_alpha != 0;
    return true;
}

}  // namespace

TBitmap DecodeWebP(const uint8_t* data, size_t size) {
    if (!HasWebPHeader(data, size)) Refuse();
    DecodeJob job;
    bool animated = false;
    VP8StatusCode status;
    if (!ReadHeaders(data, size, job, animated, status)) Refuse();
    return animated ? DecodeFirstFrame(job) : DecodeJobFrame(job);
}

ProbeResult ProbeWebP(const uint8_t* data, size_t count, uint64_t fileSize, PictureSize& size) {
    if (count < kRiffHeaderBytes) return count < fileSize ? ProbeResult::NeedMore : ProbeResult::Refused;
    if (!HasWebPHeader(data, count)) return ProbeResult::Refused;
    DecodeJob job;
    bool animated = false;
    VP8StatusCode status;
    if (!ReadHeaders(data, count, job, animated, status)) {
        return status == VP8_STATUS_NOT_ENOUGH_DATA && count < fileSize ? ProbeResult::NeedMore : ProbeResult::Refused;
    }
    // The file is held whole while it decodes; the first frame of an
    // animation is not known from the first bytes, so only its canvas counts.
    uint64_t held = fileSize + PictureBytes(job);
    if (!animated) {
        // The decoder bounds a still lossy picture by the whole file.
        job.frameSize = fileSize > SIZE_MAX ? SIZE_MAX : size_t(fileSize);
        if (!DataCanFill(job)) return ProbeResult::Refused;
        held += LibraryWorkBytes(job);
    }
    if (fileSize > UINT64_MAX / 2 || held > MemoryAvailable()) return ProbeResult::Refused;
    size = PictureSize{job.canvasWidth, job.canvasHeight};
    return ProbeResult::Size;
}

}  // namespace palimora::webp

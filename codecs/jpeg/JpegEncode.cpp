#include "codecs/jpeg/JpegEncode.h"

#include <algorithm>

#include "codecs/jpeg/JpegLib.h"
#include "core/Stream.h"

namespace palimora::jpeg {

namespace {

// Rows handed to the library per jpeg_write_scanlines call.
constexpr int kRowsPerCall = 64;

// State of one encode; shared by the guarded steps.
struct EncodeJob {
    jpeg_compress_struct* info = nullptr;  // the context's compressor
    JpegStreamDest* dest = nullptr;
    TStream* out = nullptr;
    JpegErrors* errors = nullptr;
    uint32_t width = 0;   // 1..65535 once started
    uint32_t height = 0;  // 1..65535 once started
    int quality = 90;     // 0..255 as given; the library clamps to 1..100
    // The rows one WriteRowsStep hands over.
    const uint8_t* rows = nullptr;
    size_t stride = 0;
    uint32_t count = 0;
};

void StartStep(void* arg) {
    EncodeJob& job = *static_cast<EncodeJob*>(arg);
    jpeg_compress_struct& info = *job.info;
    AttachDest(info, *job.dest, *job.out, *job.errors);
    info.image_width = job.width;
    info.image_height = job.height;
    info.input_components = 3;
    // The B, G, R bytes go in as they are.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
}

void WriteRowsStep(void* arg) {
    EncodeJob& job = *static_cast<EncodeJob*>(arg);
    jpeg_compress_struct& info = *job.info;
    JSAMPROW rows[kRowsPerCall];
    uint32_t done = 0;
    while (done < job.count) {
        JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, job.count - done);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job.rows + (done + i) * job.stride);
        JDIMENSION taken = jpeg_write_scanlines(&info, rows, count);
        if (taken == 0) ERREXIT(&info, JERR_FILE_WRITE);
        done += taken;
    }
}

void FinishStep(void* arg) { jpeg_finish_compress(static_cast<EncodeJob*>(arg)->info); }

}  // namespace

struct JpegRowEncoder::State {
    CompressContext context;
    JpegStreamDest dest;
    EncodeJob job;
};

JpegRowEncoder::JpegRowEncoder(TStream& out, uint8_t quality, uint32_t width, uint32_t height)
    : state_(std::make_unique<State>()) {
    EncodeJob& job = state_->job;
    job.info = &state_->context.Info();
    job.dest = &state_->dest;
    job.out = &out;
    job.errors = &state_->context.Errors();
    job.width = width;
    job.height = height;
    job.quality = quality;
    RunGuarded(*job.errors, StartStep, &job);
}

JpegRowEncoder::~JpegRowEncoder() = default;

void JpegRowEncoder::WriteRows(const uint8_t* rows, size_t stride, uint32_t count) {
    EncodeJob& job = state_->job;
    job.rows = rows;
    job.stride = stride;
    job.count = count;
    RunGuarded(*job.errors, WriteRowsStep, &job);
}

void JpegRowEncoder::Finish() { RunGuarded(*state_->job.errors, FinishStep, &state_->job); }

void EncodeJpeg(const TBitmap& raster, uint8_t quality, TStream& out) {
    if (raster.Empty()) return;
    // Copies share storage: only a layout change makes new pixels.
    TBitmap converted;
    const TBitmap* source = &raster;
    if (raster.Layout() != PixelLayout::Bits24) {
        converted = raster;
        converted.ConvertTo24Bit();
        source = &converted;
    }
    JpegRowEncoder encoder(out, quality, static_cast<uint32_t>(source->Width()),
                           static_cast<uint32_t>(source->Height()));
    // Storage may run bottom-up: hand the rows over one at a time then.
    const int32_t height = source->Height();
    if (source->RowsContiguousTopDown()) {
        encoder.WriteRows(source->RowBytes(0), source->Stride(), static_cast<uint32_t>(height));
    } else {
        for (int32_t r = 0; r < height; ++r) encoder.WriteRows(source->RowBytes(r), source->Stride(), 1);
    }
    encoder.Finish();
}

}  // namespace palimora::jpeg

#include "codecs/jpeg/JpegEncode.h"

#include <algorithm>
#include <memory>

#include "codecs/jpeg/JpegLib.h"
#include "core/Stream.h"

namespace palimora::jpeg {

namespace {

// Rows handed to the library per jpeg_write_scanlines call.
constexpr int kRowsPerCall = 64;

// State of one encode; shared by the guarded step.
struct EncodeJob {
    jpeg_compress_struct* info = nullptr;  // the context's compressor
    JpegStreamDest* dest = nullptr;
    TStream* out = nullptr;
    JpegErrors* errors = nullptr;
    const TBitmap* rows = nullptr;  // Bits24 pixels to encode
    int quality = 90;               // 0..255 as given; the library clamps to 1..100
};

void EncodeStep(void* arg) {
    EncodeJob& job = *static_cast<EncodeJob*>(arg);
    jpeg_compress_struct& info = *job.info;
    AttachDest(info, *job.dest, *job.out, *job.errors);
    info.image_width = static_cast<JDIMENSION>(job.rows->Width());
    info.image_height = static_cast<JDIMENSION>(job.rows->Height());
    info.input_components = 3;
    // The raster's B, G, R bytes go in as they are.
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, job.quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    JSAMPROW rows[kRowsPerCall];
    while (info.next_scanline < info.image_height) {
        JDIMENSION first = info.next_scanline;
        JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job.rows->RowBytes(static_cast<int32_t>(first + i)));
        if (jpeg_write_scanlines(&info, rows, count) == 0) ERREXIT(&info, JERR_FILE_WRITE);
    }
    jpeg_finish_compress(&info);
}

}  // namespace

void EncodeJpeg(const TBitmap& raster, uint8_t quality, TStream& out) {
    if (raster.Empty()) return;
    // Copies share storage: only a layout change makes new pixels.
    TBitmap converted;
    const TBitmap* rows = &raster;
    if (raster.Layout() != PixelLayout::Bits24) {
        converted = raster;
        converted.ConvertTo24Bit();
        rows = &converted;
    }
    CompressContext context;
    auto dest = std::make_unique<JpegStreamDest>();
    EncodeJob job;
    job.info = &context.Info();
    job.dest = dest.get();
    job.out = &out;
    job.errors = &context.Errors();
    job.rows = rows;
    job.quality = quality;
    RunGuarded(context.Errors(), EncodeStep, &job);
}

}  // namespace palimora::jpeg

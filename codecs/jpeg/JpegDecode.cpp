#include "codecs/jpeg/JpegDecode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "codecs/jpeg/JpegLib.h"
#include "codecs/jpeg/JpegRows.h"
#include "core/Errors.h"

namespace palimora::jpeg {

namespace {

// Rows asked of the library per jpeg_read_scanlines call (at least its
// rec_outbuf_height, which is at most 4).
constexpr int kRowsPerCall = 16;

// Scans a file may have. Each scan passes over the whole image, so a small
// file of many empty scans would keep the decoder busy for hours; real
// progressive files have a few dozen at most.
constexpr int kMaxScans = 1000;

// State of one decode; shared by the guarded steps.
struct DecodeJob {
    jpeg_progress_mgr progress;             // watches the scan count
    jpeg_decompress_struct* info = nullptr;  // the context's decompressor
    JpegStreamSource source;
    const uint8_t* data = nullptr;  // the whole file
    size_t size = 0;                // bytes at data
    bool eightBitOutput = false;
    bool quantized = false;         // output is colour-map indices (Bits8)
    RowForm form = RowForm::Direct;  // how library rows become raster rows
    uint8_t* pixels = nullptr;      // raster storage, rows top-down
    size_t stride = 0;              // bytes per raster row, multiple of 4
    uint8_t* scratch = nullptr;     // kRowsPerCall rows of library output when converting
    size_t scratchStride = 0;       // output_width * output_components
};

void CheckScanCount(j_common_ptr common) {
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxScans) ERREXIT(info, JERR_BAD_SCAN_SCRIPT);
}

void ReadHeaderStep(void* arg) {
    DecodeJob& job = *static_cast<DecodeJob*>(arg);
    jpeg_decompress_struct& info = *job.info;
    AttachSource(info, job.source, job.data, job.size);
    std::memset(&job.progress, 0, sizeof job.progress);
    job.progress.progress_monitor = CheckScanCount;
    info.progress = &job.progress;
    jpeg_read_header(&info, TRUE);
}

void ChooseOutput(DecodeJob& job) {
    jpeg_decompress_struct& info = *job.info;
    info.scale_num = 1;
    info.scale_denom = 1;
    info.do_block_smoothing = TRUE;
    switch (info.out_color_space) {
        case JCS_GRAYSCALE:
            job.quantized = true;
            break;
        case JCS_RGB:
            // The library writes B, G, R itself: no per-pixel swapping.
            info.out_color_space = JCS_EXT_BGR;
            job.quantized = job.eightBitOutput;
            break;
        case JCS_CMYK:
            job.form = info.saw_Adobe_marker ? RowForm::InvertedCmyk : RowForm::Cmyk;
            break;
        default:
            job.form = info.num_components >= 3 ? RowForm::FirstThree : RowForm::Gray;
            break;
    }
    if (job.quantized) {
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = kQuantizedColours;
    }
}

void CalcDimensionsStep(void* arg) { jpeg_calc_output_dimensions(static_cast<DecodeJob*>(arg)->info); }

void StartStep(void* arg) { jpeg_start_decompress(static_cast<DecodeJob*>(arg)->info); }

void ReadRowsStep(void* arg) {
    DecodeJob& job = *static_cast<DecodeJob*>(arg);
    jpeg_decompress_struct& info = *job.info;
    JSAMPROW rows[kRowsPerCall];
    while (info.output_scanline < info.output_height) {
        JDIMENSION first = info.output_scanline;
        JDIMENSION want = std::min<JDIMENSION>(kRowsPerCall, info.output_height - first);
        for (JDIMENSION i = 0; i < want; ++i) {
            rows[i] = job.form == RowForm::Direct ? job.pixels + (first + i) * job.stride
                                                   : job.scratch + i * job.scratchStride;
        }
        JDIMENSION got = jpeg_read_scanlines(&info, rows, want);
        if (got == 0 || got > want) ERREXIT(&info, JERR_INPUT_EOF);
        if (job.form != RowForm::Direct) {
            for (JDIMENSION i = 0; i < got; ++i) {
                ConvertRowToBgr(job.form, rows[i], info.output_components, info.output_width,
                                job.pixels + (first + i) * job.stride);
            }
        }
    }
    jpeg_finish_decompress(&info);
}

std::vector<PaletteEntry> ColormapToPalette(const jpeg_decompress_struct& info) {
    if (!info.colormap) return {};
    int count = std::clamp(info.actual_number_of_colors, 0, 256);
    std::vector<PaletteEntry> palette(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PaletteEntry& entry = palette[static_cast<size_t>(i)];
        if (info.out_color_space == JCS_GRAYSCALE) {
            entry.red = entry.green = entry.blue = info.colormap[0][i];
        } else {
            // Component 0 of the library's pixels is blue.
            entry.red = info.colormap[2][i];
            entry.green = info.colormap[1][i];
            entry.blue = info.colormap[0][i];
        }
    }
    return palette;
}

// The rows the library will write must be exactly what the raster (or the
// scratch rows) hold.
bool OutputFits(const DecodeJob& job, const TBitmap& raster) {
    const jpeg_decompress_struct& info = *job.info;
    if (info.output_width != static_cast<JDIMENSION>(raster.Width()) ||
        info.output_height != static_cast<JDIMENSION>(raster.Height()))
        return false;
    int components = info.output_components;
    switch (job.form) {
        case RowForm::Direct: return components == (job.quantized ? 1 : 3);
        case RowForm::Cmyk:
        case RowForm::InvertedCmyk: return components == 4 && job.scratchStride == info.output_width * 4u;
        case RowForm::FirstThree:
            return components >= 3 && job.scratchStride == size_t{info.output_width} * static_cast<size_t>(components);
        case RowForm::Gray:
            return components >= 1 && job.scratchStride == size_t{info.output_width} * static_cast<size_t>(components);
    }
    return false;
}

}  // namespace

JpegSize CheckJpegHeader(const uint8_t* data, size_t size) {
    DecompressContext context;
    DecodeJob job;
    job.info = &context.Info();
    job.data = data;
    job.size = size;
    RunGuarded(context.Errors(), ReadHeaderStep, &job);
    return {context.Info().image_width, context.Info().image_height};
}

TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput) {
    DecompressContext context;
    DecodeJob job;
    job.info = &context.Info();
    job.data = data;
    job.size = size;
    job.eightBitOutput = eightBitOutput;
    jpeg_decompress_struct& info = context.Info();
    RunGuarded(context.Errors(), ReadHeaderStep, &job);
    ChooseOutput(job);
    RunGuarded(context.Errors(), CalcDimensionsStep, &job);

    // Storage is sized, and checked against the raster limit, before the
    // library allocates anything of the image's size.
    if (info.output_width > INT32_MAX || info.output_height > INT32_MAX)
        throw EOutOfResources(msg::kOutOfResources);
    TBitmap raster;
    raster.AllocateStorage(static_cast<int32_t>(info.output_width),
                           static_cast<int32_t>(info.output_height),
                           job.quantized ? PixelLayout::Bits8 : PixelLayout::Bits24, true,
                           TBitmap::Fill::Zero);
    job.pixels = raster.StorageBytes();
    job.stride = raster.Stride();
    std::vector<uint8_t> scratch;
    if (job.form != RowForm::Direct) {
        job.scratchStride = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.out_color_components);
        try {
            scratch.resize(job.scratchStride * kRowsPerCall);
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory(msg::kOutOfMemory);
        }
        job.scratch = scratch.data();
    }

    // The library's whole-image buffers (2 bytes a sample for a progressive
    // or multi-scan file, 3 bytes a pixel for two-pass quantization) get the
    // same budget as the raster; beyond it the library reports that it has
    // no backing store, which is raised as out of memory.
    info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(RasterByteLimit(), LONG_MAX));
    RunGuarded(context.Errors(), StartStep, &job);
    if (!OutputFits(job, raster)) throw EInvalidGraphic(msg::kInvalidBitmap);
    if (job.quantized) raster.SetPalette(ColormapToPalette(info));

    RunGuarded(context.Errors(), ReadRowsStep, &job);
    return raster;
}

}  // namespace palimora::jpeg

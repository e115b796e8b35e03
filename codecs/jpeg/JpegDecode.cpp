#include "codecs/jpeg/JpegDecode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "codecs/jpeg/JpegLib.h"
#include "codecs/jpeg/JpegRows.h"
#include "core/Errors.h"
#include "core/PixelConvert.h"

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
    jpeg_progress_mgr progress;              // watches the scan count
    jpeg_decompress_struct* info = nullptr;  // the context's decompressor
    JpegErrors* errors = nullptr;            // the context's error manager
    JpegStreamSource memorySource;           // for bytes held whole
    JpegFileSource* fileSource = nullptr;    // for a stream read in blocks; not owned
    const uint8_t* data = nullptr;  // the whole file, or nullptr when reading a stream
    size_t size = 0;                // bytes at data
    TStream* stream = nullptr;      // read in blocks when data is nullptr
    bool eightBitOutput = false;
    bool quantized = false;          // output is colour-map indices
    RowForm form = RowForm::Direct;  // how library rows become B, G, R rows
    // The rows one ReadRowsStep fills.
    uint8_t* dst = nullptr;         // first row
    size_t dstStride = 0;           // bytes from row to row
    uint32_t count = 0;             // rows to read, <= rows left
    bool inPlace = true;            // the library writes dst's bytes itself
    const RowConverter* indices = nullptr;  // quantized rows to B, G, R when not in place
    uint8_t* scratch = nullptr;     // kRowsPerCall rows of library output when not in place
    size_t scratchStride = 0;       // output_width * output_components
};

void CheckScanCount(j_common_ptr common) {
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxScans) ERREXIT(info, JERR_BAD_SCAN_SCRIPT);
}

void ReadHeaderStep(void* arg) {
    DecodeJob& job = *static_cast<DecodeJob*>(arg);
    jpeg_decompress_struct& info = *job.info;
    if (job.data || !job.stream) {
        AttachSource(info, job.memorySource, job.data, job.size);
    } else {
        AttachFileSource(info, *job.fileSource, *job.stream, *job.errors);
    }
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
    uint32_t done = 0;
    while (done < job.count) {
        JDIMENSION want = std::min<JDIMENSION>(kRowsPerCall, job.count - done);
        for (JDIMENSION i = 0; i < want; ++i)
            rows[i] = job.inPlace ? job.dst + (done + i) * job.dstStride : job.scratch + i * job.scratchStride;
        JDIMENSION got = jpeg_read_scanlines(&info, rows, want);
        if (got == 0 || got > want) ERREXIT(&info, JERR_INPUT_EOF);
        if (!job.inPlace) {
            for (JDIMENSION i = 0; i < got; ++i) {
                uint8_t* out = job.dst + (done + i) * job.dstStride;
                if (job.indices) {
                    job.indices->ToBgr(rows[i], static_cast<int32_t>(info.output_width), out);
                } else {
                    ConvertRowToBgr(job.form, rows[i], info.output_components, info.output_width, out);
                }
            }
        }
        done += got;
    }
    if (info.output_scanline >= info.output_height) jpeg_finish_decompress(&info);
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

// The rows the library will write must be exactly what the destination (or
// the scratch rows) hold.
bool OutputFits(const DecodeJob& job, uint32_t width, uint32_t height) {
    const jpeg_decompress_struct& info = *job.info;
    if (info.output_width != width || info.output_height != height) return false;
    int components = info.output_components;
    switch (job.form) {
        case RowForm::Direct: return components == (job.quantized ? 1 : 3);
        case RowForm::Cmyk:
        case RowForm::InvertedCmyk: return components == 4;
        case RowForm::FirstThree: return components >= 3;
        case RowForm::Gray: return components >= 1;
    }
    return false;
}

// Scratch rows for output that is not written in place.
std::vector<uint8_t> ScratchFor(DecodeJob& job) {
    const jpeg_decompress_struct& info = *job.info;
    job.scratchStride = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.out_color_components);
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(job.scratchStride * kRowsPerCall);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::kOutOfMemory);
    }
    job.scratch = scratch.data();
    return scratch;
}

// The library's whole-image buffers (2 bytes a sample for a progressive
// or multi-scan file, 3 bytes a pixel for two-pass quantization) get the
// same budget as a raster; beyond it the library reports that it has no
// backing store, which is raised as out of memory.
void LimitLibraryMemory(jpeg_decompress_struct& info) {
    info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(RasterByteLimit(), LONG_MAX));
}

}  // namespace

JpegSize CheckJpegHeader(const uint8_t* data, size_t size) {
    DecompressContext context;
    DecodeJob job;
    job.info = &context.Info();
    job.errors = &context.Errors();
    job.data = data;
    job.size = size;
    RunGuarded(context.Errors(), ReadHeaderStep, &job);
    return {context.Info().image_width, context.Info().image_height};
}

JpegSize CheckJpegHeader(TStream& stream) {
    DecompressContext context;
    auto source = std::make_unique<JpegFileSource>();
    DecodeJob job;
    job.info = &context.Info();
    job.errors = &context.Errors();
    job.stream = &stream;
    job.fileSource = source.get();
    RunGuarded(context.Errors(), ReadHeaderStep, &job);
    return {context.Info().image_width, context.Info().image_height};
}

TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput) {
    DecompressContext context;
    DecodeJob job;
    job.info = &context.Info();
    job.errors = &context.Errors();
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
    job.dst = raster.StorageBytes();
    job.dstStride = raster.Stride();
    job.count = info.output_height;
    job.inPlace = job.form == RowForm::Direct;
    std::vector<uint8_t> scratch;
    if (!job.inPlace) scratch = ScratchFor(job);

    LimitLibraryMemory(info);
    RunGuarded(context.Errors(), StartStep, &job);
    if (!OutputFits(job, static_cast<uint32_t>(raster.Width()), static_cast<uint32_t>(raster.Height())))
        throw EInvalidGraphic(msg::kInvalidBitmap);
    if (job.quantized) raster.SetPalette(ColormapToPalette(info));

    RunGuarded(context.Errors(), ReadRowsStep, &job);
    return raster;
}

struct JpegRowDecoder::State {
    DecompressContext context;
    JpegFileSource source;
    DecodeJob job;
    std::vector<uint8_t> scratch;
    std::optional<RowConverter> indices;  // for quantized output
};

JpegRowDecoder::JpegRowDecoder(TStream& stream, bool eightBitOutput) : state_(std::make_unique<State>()) {
    DecodeJob& job = state_->job;
    jpeg_decompress_struct& info = state_->context.Info();
    job.info = &info;
    job.errors = &state_->context.Errors();
    job.stream = &stream;
    job.fileSource = &state_->source;
    job.eightBitOutput = eightBitOutput;
    RunGuarded(*job.errors, ReadHeaderStep, &job);
    ChooseOutput(job);
    RunGuarded(*job.errors, CalcDimensionsStep, &job);
    if (info.output_width > INT32_MAX || info.output_height > INT32_MAX)
        throw EOutOfResources(msg::kOutOfResources);
    job.inPlace = job.form == RowForm::Direct && !job.quantized;
    if (!job.inPlace) state_->scratch = ScratchFor(job);
    LimitLibraryMemory(info);
    RunGuarded(*job.errors, StartStep, &job);
    if (!OutputFits(job, info.output_width, info.output_height)) throw EInvalidGraphic(msg::kInvalidBitmap);
    if (job.quantized) {
        state_->indices.emplace(PixelLayout::Bits8, ColormapToPalette(info), ChannelMasks{});
        job.indices = &*state_->indices;
    }
}

JpegRowDecoder::~JpegRowDecoder() = default;

uint32_t JpegRowDecoder::Width() const { return state_->context.Info().output_width; }
uint32_t JpegRowDecoder::Height() const { return state_->context.Info().output_height; }

void JpegRowDecoder::ReadRows(uint8_t* dst, size_t stride, uint32_t count) {
    DecodeJob& job = state_->job;
    job.dst = dst;
    job.dstStride = stride;
    job.count = count;
    RunGuarded(*job.errors, ReadRowsStep, &job);
}

}  // namespace palimora::jpeg

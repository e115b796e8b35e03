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
#include "core/MemoryBudget.h"
#include "core/PixelConvert.h"
#include "core/Stream.h"

namespace palimora::jpeg {

namespace {

// Rows asked of the library per jpeg_read_scanlines call (at least its
// rec_outbuf_height, which is at most 4).
constexpr int kRowsPerCall = 16;

// Work the scans of a file may cost, counted in blocks decoded. Every scan
// passes over all blocks of its components, so a small file of many nearly
// empty scans over a large picture would keep the decoder busy for
// minutes. Real progressive files cost a few passes over the picture (the
// library's own script about five); the budget allows kScanPasses, and at
// least kMinScanWork blocks, which any picture decodes in milliseconds.
constexpr uint64_t kScanPasses = 20;
constexpr uint64_t kMinScanWork = uint64_t{1} << 22;
// A scan's header and tables cost as much as this many blocks.
constexpr uint64_t kScanOverheadBlocks = 256;

// Blocks one byte of entropy-coded data can fill at most. A Huffman block
// of a sequential scan costs 2 bits at least (a DC code and an
// end-of-block code); in a progressive file the AC scans can skip runs of
// blocks with one code, but the DC scan still costs a bit a block. The
// arithmetic coder spends at least -log2(1 - 2^-16) bits (about 2^-15.47)
// on a decision, and a block takes one decision at least, so a byte fills
// fewer than 2^18.5 blocks.
constexpr uint64_t kSequentialBlocksPerByte = 4;
constexpr uint64_t kProgressiveBlocksPerByte = 8;
constexpr uint64_t kArithmeticBlocksPerByte = uint64_t{1} << 19;
// Blocks allowed beyond the bound: a small truncated picture still loads.
constexpr uint64_t kDataSlackBlocks = 1024;

// The library's working memory besides its whole-image buffers: a few row
// groups per component (main buffer, context rows, upsampling), the output
// strip, and fixed tables.
constexpr uint64_t kWorkingRowGroups = 4;
constexpr uint64_t kOutputStripCopies = 2;
constexpr uint64_t kLibraryFixedBytes = uint64_t{4} << 20;

// Watches the scans as the library reaches them. First member: the
// library's progress pointer is this struct's address.
struct ScanWatch {
    jpeg_progress_mgr pub;
    uint64_t allowed = UINT64_MAX;  // blocks all scans may cost
    uint64_t spent = 0;             // blocks of the scans reached so far
    int lastScan = 0;               // input_scan_number last accounted for
};

// State of one decode; shared by the guarded steps.
struct DecodeJob {
    ScanWatch scans;
    jpeg_decompress_struct* info = nullptr;  // the context's decompressor
    JpegErrors* errors = nullptr;            // the context's error manager
    JpegFileSource* source = nullptr;        // reads the stream in blocks; not owned
    TStream* stream = nullptr;               // the file, from its position
    bool eightBitOutput = false;
    unsigned scaleDenom = 1;         // 1, 2, 4 or 8: the output's reduction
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

uint64_t ComponentBlocks(const jpeg_component_info& component) {
    return uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

// Blocks of the whole picture, every component counted once.
uint64_t PictureBlocks(const jpeg_decompress_struct& info) {
    uint64_t blocks = 0;
    for (int c = 0; c < info.num_components; ++c) blocks += ComponentBlocks(info.comp_info[c]);
    return blocks;
}

void WatchScans(j_common_ptr common) {
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    ScanWatch& watch = *reinterpret_cast<ScanWatch*>(info->progress);
    if (info->input_scan_number <= watch.lastScan) return;
    uint64_t cost = kScanOverheadBlocks;
    for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i)
        if (info->cur_comp_info[i]) cost += ComponentBlocks(*info->cur_comp_info[i]);
    const uint64_t scans = static_cast<uint64_t>(info->input_scan_number - watch.lastScan);
    watch.lastScan = info->input_scan_number;
    watch.spent += cost * scans;
    if (watch.spent > watch.allowed) ERREXIT(info, JERR_BAD_SCAN_SCRIPT);
}

void ReadHeaderStep(void* arg) {
    DecodeJob& job = *static_cast<DecodeJob*>(arg);
    jpeg_decompress_struct& info = *job.info;
    AttachFileSource(info, *job.source, *job.stream, *job.errors);
    std::memset(&job.scans.pub, 0, sizeof job.scans.pub);
    job.scans.pub.progress_monitor = WatchScans;
    info.progress = &job.scans.pub;
    jpeg_read_header(&info, TRUE);
}

// Refuses a picture its remaining bytes cannot fill even at the coding's
// densest (a file cut inside its data still loads as long as what is left
// could fill it), and sets the scans' work budget.
void CheckDataAgainstSize(DecodeJob& job) {
    const jpeg_decompress_struct& info = *job.info;
    const uint64_t blocks = PictureBlocks(info);
    const uint64_t remaining = uint64_t{info.src->bytes_in_buffer} + job.stream->Remaining();
    const uint64_t perByte = info.arith_code         ? kArithmeticBlocksPerByte
                             : info.progressive_mode ? kProgressiveBlocksPerByte
                                                     : kSequentialBlocksPerByte;
    if (remaining < (UINT64_MAX - kDataSlackBlocks) / perByte && blocks > remaining * perByte + kDataSlackBlocks)
        throw EJpegError(FormatMessage(kJpegDataTooShort, {std::to_string(info.image_width),
                                                           std::to_string(info.image_height)}));
    job.scans.allowed = std::max(kMinScanWork, blocks > UINT64_MAX / kScanPasses ? UINT64_MAX : blocks * kScanPasses);
}

void ReadHeader(DecodeJob& job) {
    RunGuarded(*job.errors, ReadHeaderStep, &job);
    CheckDataAgainstSize(job);
}

void ChooseOutput(DecodeJob& job) {
    jpeg_decompress_struct& info = *job.info;
    info.scale_num = 1;
    info.scale_denom = job.scaleDenom;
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

uint64_t RoundUp(uint64_t value, uint64_t unit) { return unit ? (value + unit - 1) / unit * unit : value; }

// Bytes the library will hold once decompression starts: its whole-image
// buffers (a coefficient block per block of a progressive or multi-scan
// file, 3 bytes a pixel for two-pass quantization) sized as it sizes them,
// and its working rows; plus the program's own scratch rows.
uint64_t LibraryBytes(const DecodeJob& job) {
    const jpeg_decompress_struct& info = *job.info;
    const bool wholeCoefficients = info.progressive_mode || info.comps_in_scan < info.num_components;
    const uint64_t groupRows = uint64_t{static_cast<unsigned>(info.max_v_samp_factor)} * DCTSIZE;
    uint64_t total = kLibraryFixedBytes + job.scratchStride * kRowsPerCall;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t columns = RoundUp(component.width_in_blocks, static_cast<unsigned>(component.h_samp_factor));
        const uint64_t rows = RoundUp(component.height_in_blocks, static_cast<unsigned>(component.v_samp_factor));
        if (wholeCoefficients) total += columns * rows * sizeof(JBLOCK);
        total += columns * DCTSIZE * groupRows * kWorkingRowGroups;
    }
    const uint64_t outputRow = uint64_t{info.output_width} * static_cast<unsigned>(std::max(info.out_color_components, 1));
    total += outputRow * groupRows * kOutputStripCopies;
    if (info.quantize_colors && info.two_pass_quantize && info.out_color_components == 3)
        total += outputRow * RoundUp(info.output_height, groupRows);
    return total;
}

// Reserves the library's memory from the budget (EOutOfResources when it
// does not fit) and holds the library to it: beyond it the library reports
// that it has no backing store, raised as out of memory.
MemoryReservation ReserveLibraryMemory(DecodeJob& job) {
    const uint64_t bytes = LibraryBytes(job);
    MemoryReservation reservation(bytes);
    job.info->mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(bytes, LONG_MAX));
    return reservation;
}

}  // namespace

JpegSize CheckJpegHeader(const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(data, data ? size : 0);
    return CheckJpegHeader(stream);
}

JpegSize CheckJpegHeader(TStream& stream) {
    DecompressContext context;
    auto source = std::make_unique<JpegFileSource>();
    DecodeJob job;
    job.info = &context.Info();
    job.errors = &context.Errors();
    job.stream = &stream;
    job.source = source.get();
    ReadHeader(job);
    return {context.Info().image_width, context.Info().image_height};
}

TBitmap DecodeJpeg(const uint8_t* data, size_t size, bool eightBitOutput) {
    TReadOnlyMemoryStream stream(data, data ? size : 0);
    return DecodeJpeg(stream, eightBitOutput);
}

TBitmap DecodeJpeg(TStream& stream, bool eightBitOutput) { return DecodeJpegReduced(stream, eightBitOutput, 1); }

TBitmap DecodeJpegReduced(TStream& stream, bool eightBitOutput, int divisor) {
    DecompressContext context;
    auto source = std::make_unique<JpegFileSource>();
    DecodeJob job;
    job.info = &context.Info();
    job.errors = &context.Errors();
    job.stream = &stream;
    job.source = source.get();
    job.eightBitOutput = eightBitOutput;
    job.scaleDenom = divisor == 2 || divisor == 4 || divisor == 8 ? static_cast<unsigned>(divisor) : 1u;
    jpeg_decompress_struct& info = context.Info();
    ReadHeader(job);
    ChooseOutput(job);
    RunGuarded(context.Errors(), CalcDimensionsStep, &job);

    // Storage is sized, and reserved from the memory budget, before the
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

    MemoryReservation library = ReserveLibraryMemory(job);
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
    MemoryReservation library;  // the library's memory and the scratch rows
    std::vector<uint8_t> scratch;
    std::optional<RowConverter> indices;  // for quantized output
};

JpegRowDecoder::JpegRowDecoder(TStream& stream, bool eightBitOutput) : state_(std::make_unique<State>()) {
    DecodeJob& job = state_->job;
    jpeg_decompress_struct& info = state_->context.Info();
    job.info = &info;
    job.errors = &state_->context.Errors();
    job.stream = &stream;
    job.source = &state_->source;
    job.eightBitOutput = eightBitOutput;
    ReadHeader(job);
    ChooseOutput(job);
    RunGuarded(*job.errors, CalcDimensionsStep, &job);
    if (info.output_width > INT32_MAX || info.output_height > INT32_MAX)
        throw EOutOfResources(msg::kOutOfResources);
    job.inPlace = job.form == RowForm::Direct && !job.quantized;
    if (!job.inPlace) state_->scratch = ScratchFor(job);
    state_->library = ReserveLibraryMemory(job);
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

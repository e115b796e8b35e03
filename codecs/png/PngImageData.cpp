// The image data of a PNG: inflating the IDAT chunks row by row, undoing
// the filters, converting and placing the rows (all passes into the raster,
// or in row mode one row at a time to the caller), and the palette-alpha mask.
#include <algorithm>
#include <cstring>

#include "codecs/png/PngAdam7.h"
#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngReadMessages.h"
#include "codecs/png/PngUnfilter.h"
#include "core/Errors.h"

namespace palimora {

namespace {

// The largest width or height accepted; CheckImageDataSize refuses anything above it before a
// single row buffer is sized from the header values.
constexpr uint32_t kMaxDimension = 0x7FFFFFFF;

// Where the pixels of one pass land in the image: pass column c and pass row r go to image column
// xStart + c * xStep and image row yStart + r * yStep. The defaults describe the single pass of a
// non-interlaced image.
struct PassGeometry {
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t xStart = 0;
    uint32_t xStep = 1;
    uint32_t yStart = 0;
    uint32_t yStep = 1;
};

// Bytes of one filtered row, filter-type byte included.
uint64_t FilteredRowLength(uint32_t columns, int sourceBits) {
    // Example: 10 columns at 4 bits give (40 + 7) / 8 = 5 sample bytes plus the filter-type byte,
    // 6 in all. Multiplying in 64 bits keeps columns * bits from overflowing.
    return (static_cast<uint64_t>(columns) * static_cast<uint64_t>(sourceBits) + 7) / 8 + 1;
}

int PassCount(uint8_t interlace) { return interlace ? kAdam7PassCount : 1; }

// Without interlace the one pass is the whole image at step 1. With Adam7 the pass size comes from
// the Adam7 helpers and can be zero columns or rows for small images, which every caller skips.
PassGeometry Geometry(uint8_t interlace, int pass, uint32_t width, uint32_t height) {
    PassGeometry g;
    if (!interlace) {
        g.columns = width;
        g.rows = height;
        return g;
    }
    const Adam7Pass& p = kAdam7Passes[pass];
    g.columns = Adam7PassColumns(pass, width);
    g.rows = Adam7PassRows(pass, height);
    g.xStart = p.xStart;
    g.xStep = p.xStep;
    g.yStart = p.yStart;
    g.yStep = p.yStep;
    return g;
}

}  // namespace

// zstreamActive_ guards inflateEnd, so this can run after a failure partway through and again at
// the end without ending the zlib stream twice.
void TPngReadStream::ReleaseImageData() {
    if (zstreamActive_) {
        inflateEnd(&zstream_);
        zstreamActive_ = false;
    }
    inflateInput_.reset();
    rowBuffers_.reset();
}

void TPngReadStream::ReadImageData() {
    // The flag is set first, so it holds even when the header is missing or the size check throws.
    state_.flags |= kPngImageDataDone;
    if (!(state_.flags & kPngSeenIhdr)) {
        // Image data without a header: the picture comes out empty.
        ImageWidth = 0;
        ImageHeight = 0;
        PixelBits = 24;
        TGraphicReadStream::PrepareImage();
        return;
    }
    state_.format = ChoosePngFormat(state_.baseColourType, state_.alphaChannel, state_.bitDepth);
    PixelBits = state_.format.targetBits;
    // Truecolour is counted as three samples per pixel: 24 bits at depth 8 and 48 at any other
    // depth.
    if (state_.baseColourType == kPngColourTruecolour) SourceBits = state_.bitDepth == 8 ? 24 : 48;
    CheckImageDataSize();
    if (HeaderOnly) return;
    // Nothing is inflated here in row mode; the caller then drives BeginRows, StartRowBuffers, one
    // ReadRow per row and FinishRows.
    if (RowMode) {
        state_.rowsPaused = true;
        return;
    }
    StartInflate();
    PrepareImage();
    // rawBytes is zero when every pass is empty, and then no row is inflated; the image is still
    // prepared and the zlib stream released.
    if (state_.rawBytes > 0) DecodePasses();
    ReleaseImageData();
}

// Sizes the data cannot fill are refused before anything is allocated (also
// when only the headers are read, so a size probe agrees).
void TPngReadStream::CheckImageDataSize() {
    const uint32_t width = static_cast<uint32_t>(ImageWidth);
    const uint32_t height = static_cast<uint32_t>(ImageHeight);
    if (width > kMaxDimension || height > kMaxDimension) throw EPngError(pngmsg::kReadError);
    // The most bytes the compressed data still in the window could inflate to; an image needing
    // more filtered bytes than this could never be filled.
    const uint64_t inflatable =
        static_cast<uint64_t>(WindowRemaining()) * kDeflateMaxRatio + kDeflateRatioSlack;
    uint64_t raw = 0;
    for (int pass = 0; pass < PassCount(state_.interlace); ++pass) {
        PassGeometry g = Geometry(state_.interlace, pass, width, height);
        if (g.columns == 0 || g.rows == 0) continue;
        uint64_t length = FilteredRowLength(g.columns, state_.format.sourceBits);
        // Dividing instead of multiplying in the first test keeps length * rows from overflowing.
        // Example: with 1000 inflatable bytes, 10 rows of 120 bytes fail because 120 > 1000 / 10.
        if (length > inflatable / g.rows || raw + length * g.rows > inflatable)
            throw EPngError(pngmsg::kReadError);
        raw += length * g.rows;
    }
    state_.rawBytes = raw;
}

void TPngReadStream::StartInflate() {
    inflateInput_ = std::make_unique<uint8_t[]>(kPngInflateInputSize);
    zstream_ = z_stream{};
    if (inflateInit(&zstream_) != Z_OK) throw EPngError(pngmsg::kErrorZlib);
    // Set only after a successful inflateInit, so ReleaseImageData never ends a stream that was
    // not initialised.
    zstreamActive_ = true;
}

// Two filtered rows (current and the one above), the converted row and the
// mask row, each sized for the widest pass.
void TPngReadStream::AllocateRowBuffers() {
    const uint32_t width = static_cast<uint32_t>(ImageWidth);
    const PngFormat& format = state_.format;
    const size_t filtered = static_cast<size_t>(FilteredRowLength(width, format.sourceBits));
    // Sized for the full width, the widest any pass can be, rounded up to a multiple of 4 with 4
    // spare bytes. Example: 6 filtered bytes give a slot of 8 + 4 = 12.
    state_.filteredSlot = (filtered + 3) / 4 * 4 + 4;
    state_.convertedSize = (static_cast<size_t>(width) * format.targetBits + 7) / 8 + 4;
    const size_t maskSlot = static_cast<size_t>(width) + 4;
    rowBuffers_ = std::make_unique<uint8_t[]>(2 * state_.filteredSlot + state_.convertedSize + maskSlot);
    // currentSlot picks the slot that receives the next inflated row; the other slot holds the row
    // above it.
    state_.currentSlot = 0;
}

void TPngReadStream::StartPass(size_t length) {
    // The row above the first row of a pass must read as zeros for the filters; only the first
    // length bytes are read during this pass.
    std::memset(FilteredSlot(state_.currentSlot ^ 1), 0, length);
}

const uint8_t* TPngReadStream::UnfilterNextRow(size_t length) {
    uint8_t* current = FilteredSlot(state_.currentSlot);
    const uint8_t* previous = FilteredSlot(state_.currentSlot ^ 1);
    // Filters compare each byte with the one a whole pixel earlier, rounded up to at least one
    // byte. Example: 4-bit samples give 1, 48-bit pixels give 6.
    const size_t bpp = static_cast<size_t>((state_.format.sourceBits + 7) / 8);
    InflateRow(current, length);
    // Unfiltering happens in place over the inflated bytes; an unknown filter type makes
    // UnfilterRow fail and the read stop.
    if (!UnfilterRow(current[0], current + 1, previous + 1, length - 1, bpp))
        throw EPngError(pngmsg::kReadError);
    // Flipping makes the row just decoded the row above for the next call.
    state_.currentSlot ^= 1;
    return current + 1;
}

void TPngReadStream::DecodePasses() {
    const uint32_t width = static_cast<uint32_t>(ImageWidth);
    const uint32_t height = static_cast<uint32_t>(ImageHeight);
    const PngFormat& format = state_.format;
    AllocateRowBuffers();
    uint8_t* convertedRow = ConvertedRow();
    uint8_t* maskRow = MaskRow();

    // The progress denominator; it is nonzero here because a positive rawBytes means at least one
    // pass has rows.
    uint64_t totalRows = 0;
    for (int pass = 0; pass < PassCount(state_.interlace); ++pass) {
        PassGeometry g = Geometry(state_.interlace, pass, width, height);
        if (g.columns && g.rows) totalRows += g.rows;
    }
    uint64_t rowsDone = 0;

    // Without a mask target in use the conversion still writes alpha, but into the scratch
    // maskRow, which is then dropped.
    const bool withMask = state_.maskInUse && format.alphaChannel;
    for (int pass = 0; pass < PassCount(state_.interlace); ++pass) {
        PassGeometry g = Geometry(state_.interlace, pass, width, height);
        if (g.columns == 0 || g.rows == 0) continue;
        const size_t length = static_cast<size_t>(FilteredRowLength(g.columns, format.sourceBits));
        StartPass(length);
        for (uint32_t r = 0; r < g.rows; ++r) {
            const uint8_t* row = UnfilterNextRow(length);
            const int32_t y = static_cast<int32_t>(g.yStart + static_cast<uint64_t>(r) * g.yStep);
            // A non-interlaced row covers the full width at step 1, so it is converted straight
            // into the image row.
            if (!state_.interlace) {
                format.convert(row, Image->RowBytes(y), withMask ? MaskTarget->RowBytes(y) : maskRow,
                               g.columns);
            } else {
                // Interlaced rows are converted into scratch and then spread to every xStep-th
                // pixel from xStart; 1- and 4-bit targets need bit and nibble placement because
                // several pixels share a byte.
                format.convert(row, convertedRow, maskRow, g.columns);
                uint8_t* target = Image->RowBytes(y);
                switch (format.targetBits) {
                    case 1: PlaceBits(convertedRow, target, g.columns, g.xStart, g.xStep); break;
                    case 4: PlaceNibbles(convertedRow, target, g.columns, g.xStart, g.xStep); break;
                    default:
                        PlaceBytes(convertedRow, target, g.columns, g.xStart, g.xStep,
                                   static_cast<uint32_t>(format.targetBits / 8));
                        break;
                }
                if (withMask)
                    PlaceBytes(maskRow, MaskTarget->RowBytes(y), g.columns, g.xStart, g.xStep, 1);
            }
            ++rowsDone;
            ReportProgress(static_cast<int>(rowsDone * 100 / totalRows));
        }
    }
}

void TPngReadStream::BeginRows() {
    StartInflate();
    PrepareImage();
}

// Row mode has one pass, so a single StartPass zeroes the row above the first row.
void TPngReadStream::StartRowBuffers() {
    AllocateRowBuffers();
    StartPass(static_cast<size_t>(
        FilteredRowLength(static_cast<uint32_t>(ImageWidth), state_.format.sourceBits)));
}

// A single pass: the row mode never takes interlaced data.
void TPngReadStream::ReadRow(uint8_t* target) {
    const uint32_t width = static_cast<uint32_t>(ImageWidth);
    const size_t length = static_cast<size_t>(FilteredRowLength(width, state_.format.sourceBits));
    const uint8_t* row = UnfilterNextRow(length);
    // The alpha goes to the scratch mask row, so row mode delivers no mask.
    state_.format.convert(row, target, MaskRow(), width);
    ++state_.rowsRead;
    ReportProgress(static_cast<int>(uint64_t{state_.rowsRead} * 100 / static_cast<uint32_t>(ImageHeight)));
}

// The zlib stream is released before the chunk loop resumes with the chunks that follow the image
// data.
void TPngReadStream::FinishRows() {
    ReleaseImageData();
    state_.rowsPaused = false;
    EndPngChunk(*this, state_.chunk);
    ChunkLoop();
    FinishImage();
}

void TPngReadStream::InflateRow(uint8_t* row, size_t length) {
    zstream_.next_out = row;
    zstream_.avail_out = static_cast<uInt>(length);
    // Each round refills the input only when zlib has used up all of it.
    while (zstream_.avail_out > 0) {
        if (zstream_.avail_in == 0 && !FillInflateInput()) throw EPngError(pngmsg::kReadError);
        int result = inflate(&zstream_, Z_NO_FLUSH);
        // The stream ending before the row is full can never complete it.
        if (result == Z_STREAM_END) {
            if (zstream_.avail_out > 0) throw EPngError(pngmsg::kReadError);
            break;
        }
        // With no input left this only means zlib needs more bytes; the next round refills them or
        // fails.
        if (result == Z_BUF_ERROR && zstream_.avail_in == 0) continue;
        if (result != Z_OK) throw EPngError(pngmsg::kReadError);
    }
}

// Pulls the next piece of the IDAT data, crossing into following IDAT
// chunks; false when the data ends or runs into another chunk type.
bool TPngReadStream::FillInflateInput() {
    PngChunkFrame& chunk = state_.chunk;
    // An empty IDAT chunk between others carries nothing; go on to the next.
    while (chunk.Remaining == 0) {
        if (PastEnd() || Stopped()) return false;
        ReadUInt32BE();  // CRC of the chunk just used up, never compared
        chunk = BeginPngChunk(*this);
        if (PastEnd() || chunk.type != kChunkIDAT) return false;
    }
    if (PastEnd() || Stopped()) return false;
    // At most one buffer's worth per read; chunk.Remaining counts what is left of the current IDAT
    // chunk.
    const int64_t count = std::min(chunk.Remaining, kPngInflateInputSize);
    ReadBytes(inflateInput_.get(), count);
    if (PastEnd() || Stopped()) return false;
    chunk.Remaining -= count;
    zstream_.next_in = inflateInput_.get();
    zstream_.avail_in = static_cast<uInt>(count);
    return true;
}

void TPngReadStream::BuildPaletteMask() {
    // Nothing is built for a missing or empty image or a missing mask.
    if (!Image || !MaskTarget || Image->Empty()) return;
    const int bits = Image->BitsPerPixel();
    // Only the palette depths 1, 4 and 8 have indices to look up.
    if (bits != 1 && bits != 4 && bits != 8) return;
    for (int32_t y = 0; y < Image->Height(); ++y)
        PaletteMaskRow(Image->RowBytes(y), bits, state_.alphaTable, MaskTarget->RowBytes(y),
                       static_cast<uint32_t>(Image->Width()));
    state_.hasAlpha = true;
}

}  // namespace palimora

/*
 * Turns a raster image, or 24-bit rows fed in batches, into a PNG byte stream. MakePlan first
 * derives the bit depth, colour type and alpha use from the source layout and options.
 * WriteHeaderChunks then emits IHDR and the ancillary chunks that plan allows. RowEncoder packs
 * and filters each row and hands it to Deflater, which cuts the compressed output into IDAT chunks
 * of IdatSize bytes. WriteImage runs the whole sequence on Source, while BeginRows, WriteRows and
 * EndRows split it so rows can arrive bit by bit; deflater_ and rows_ carry the state between
 * those calls, which must come in that order.
 */
#include "codecs/png/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "codecs/png/PngAdam7.h"
#include "codecs/png/PngFilter.h"
#include "codecs/png/PngParallelDeflate.h"
#include "codecs/png/PngRowPack.h"
#include "codecs/png/PngStream.h"
#include "core/Errors.h"

namespace palimora {

namespace {

// IHDR colour type codes as the PNG format defines them.
inline constexpr int kColourTypeGray = 0;
inline constexpr int kColourTypeRgb = 2;
inline constexpr int kColourTypePalette = 3;
inline constexpr int kColourTypeGrayAlpha = 4;
inline constexpr int kColourTypeRgbAlpha = 6;
inline constexpr int kMaxPaletteEntries = 256;
// gAMA stores the gamma times 100000 as an integer, so 0.45455 becomes 45455.
inline constexpr double kGammaScale = 100000.0;
// Progress is 0 at the start, 1 after the header chunks, 1..99 across the rows and 100 after IEND.
inline constexpr int kProgressAfterHeader = 1;
inline constexpr int kProgressRowsEnd = 99;

// PNG stores multi-byte integers most significant byte first.
void PutUInt32BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

void PutUInt16BE(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// A non-negative real truncated toward zero into 32 bits (0 for NaN).
uint32_t TruncateToUInt32(double v) {
    // The negated comparison also catches NaN and negatives, for which a plain cast to an unsigned
    // type would be undefined.
    if (!(v > 0)) return 0;
    // Values at or above the top clamp to the maximum rather than overflow the cast.
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// Custom counts as 15 and Device as 24, so both are later expanded to 24-bit output like those
// layouts; the trailing return covers values outside the listed enumerators.
int SourceBitsOf(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::Bits1: return 1;
        case PixelLayout::Bits4: return 4;
        case PixelLayout::Bits8: return 8;
        case PixelLayout::Bits15:
        case PixelLayout::Custom: return 15;
        case PixelLayout::Bits16: return 16;
        case PixelLayout::Bits32: return 32;
        case PixelLayout::Bits24:
        case PixelLayout::Device: return 24;
    }
    return 24;
}

// tIME is written only when this holds; a second of 60 is let through for a leap second.
bool ValidTime(const PngTime& t) {
    return t.year != 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
           t.minute < 60 && t.second < 61;
}

}  // namespace

// Integer promotion makes each difference signed. For a palette of (0,0,0) and (10,10,10) and the
// colour (6,5,5) the sums are 16 and 14, so 1 is returned; an exact match returns at once.
int NearestPaletteEntry(const std::vector<PaletteEntry>& palette, uint8_t red, uint8_t green, uint8_t blue) {
    int best = -1;
    int bestSum = std::numeric_limits<int>::max();
    for (size_t i = 0; i < palette.size(); ++i) {
        const PaletteEntry& e = palette[i];
        int sum = std::abs(e.red - red) + std::abs(e.green - green) + std::abs(e.blue - blue);
        if (sum == 0) return static_cast<int>(i);
        if (sum < bestSum) {
            bestSum = sum;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// zlib's deflate with an output buffer of IdatSize bytes; every time the
// buffer fills it becomes one IDAT chunk. With threads > 0 the stream is
// deflated on that many threads in fixed blocks (other bytes, the same
// pixels and chunk sizes).
struct TPngWriteStream::Deflater {
    // Either the parallel deflater or zlib's own stream is set up, never both. ready marks the
    // zlib stream so that only it is ended with deflateEnd, and in parallel mode z serves only as
    // the output cursor that Append advances.
    Deflater(TPngWriteStream& owner, int level, unsigned threads = 0)
        : owner(owner), out(static_cast<size_t>(owner.idatSize_)) {
        if (threads > 0) {
            parallel = std::make_unique<ParallelDeflater>(level, threads,
                                                         [this](const uint8_t* data, size_t n) { Append(data, n); });
        } else {
            if (deflateInit(&z, level) != Z_OK) throw EPngError(pngmsg::kWriteError);
            ready = true;
        }
        Reset();
    }
    ~Deflater() {
        if (ready) deflateEnd(&z);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void Reset() {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
    }
    // A chunk is written only once the buffer is completely full, so every IDAT but the last holds
    // exactly IdatSize bytes.
    void EmitFull() {
        if (z.avail_out == 0) {
            owner.WriteChunk(kChunkIDAT, out.data(), static_cast<int64_t>(out.size()));
            Reset();
        }
    }
    // Compressed bytes from the parallel deflater, cut into chunks as zlib's
    // own output is.
    void Append(const uint8_t* data, size_t n) {
        while (n > 0) {
            size_t take = std::min<size_t>(n, z.avail_out);
            std::memcpy(z.next_out, data, take);
            z.next_out += take;
            z.avail_out -= static_cast<uInt>(take);
            data += take;
            n -= take;
            EmitFull();
        }
    }
    // zlib is called again until it has consumed all the input, and after each call a full output
    // buffer is drained into a chunk.
    void Compress(const uint8_t* data, size_t n) {
        if (parallel) {
            parallel->Compress(data, n);
            return;
        }
        // zlib's interface takes a non-const pointer, but deflate only reads through next_in.
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(n);
        while (z.avail_in > 0) {
            if (deflate(&z, Z_NO_FLUSH) < 0) throw EPngError(pngmsg::kWriteError);
            EmitFull();
        }
    }
    // Ends the stream; the last, shorter chunk only when bytes remain. An
    // error of zlib's own here is not reported: the data written so far
    // stays as it is.
    void Finish() {
        if (parallel) {
            parallel->Finish();
        } else {
            z.next_in = nullptr;
            z.avail_in = 0;
            // One deflate call stops when the output buffer fills, so Z_FINISH is repeated until
            // zlib reports the end of the stream, with each full buffer becoming a chunk in
            // between.
            for (;;) {
                int ret = deflate(&z, Z_FINISH);
                EmitFull();
                if (ret == Z_STREAM_END || ret < 0) break;
            }
        }
        // Whatever is left becomes the last chunk: with IdatSize 32768 and 70000 compressed bytes,
        // two full chunks and one of 4464 bytes are written.
        size_t pending = out.size() - z.avail_out;
        if (pending > 0) owner.WriteChunk(kChunkIDAT, out.data(), static_cast<int64_t>(pending));
        Reset();
    }

    TPngWriteStream& owner;
    std::vector<uint8_t> out;
    z_stream z{};
    bool ready = false;
    std::unique_ptr<ParallelDeflater> parallel;
};

TPngWriteStream::TPngWriteStream() = default;
TPngWriteStream::~TPngWriteStream() = default;

void TPngWriteStream::SetIdatSize(int32_t size) {
    if (size < kMinIdatSize || size > kMaxIdatSize) throw EPngError(pngmsg::kIdatSize);
    idatSize_ = size;
}

void TPngWriteStream::WriteChunk(uint32_t type, const uint8_t* data, int64_t length) {
    WritePngChunk(*this, type, data, length);
}

// The plan is rebuilt from scratch each time, so nothing of an earlier write remains. A Bits16
// source without a mask gives colour type 2 at depth 8 with 24 bits per pixel; with a qualifying
// mask it gives type 6 with 32 bits.
void TPngWriteStream::MakePlan() {
    plan_ = PngWritePlan{};
    plan_.sourceBits = SourceBitsOf(shape_.layout);
    plan_.outputBits = (plan_.sourceBits == 15 || plan_.sourceBits == 16) ? 24 : plan_.sourceBits;
    // The mask counts only when it is a separate, non-empty 8-bit image of exactly the source's
    // size.
    plan_.maskUsed = MaskImage && MaskImage != Source && !MaskImage->Empty() &&
                     MaskImage->Width() == shape_.width && MaskImage->Height() == shape_.height &&
                     MaskImage->Layout() == PixelLayout::Bits8;
    plan_.gray = GrayOutput;
    // Gray output caps the depth at 8, so truecolour becomes 8-bit gray. Alpha is added only at
    // depth 8, because PNG allows gray with alpha only at 8 or 16 bits.
    if (plan_.gray) {
        if (plan_.outputBits > 8) plan_.outputBits = 8;
        plan_.bitDepth = plan_.outputBits;
        plan_.alpha = plan_.maskUsed && plan_.bitDepth == 8;
        plan_.colourType = plan_.alpha ? kColourTypeGrayAlpha : kColourTypeGray;
        plan_.bitsPerPixel = plan_.alpha ? 16 : plan_.bitDepth;
    } else if (plan_.outputBits <= 8) {
        plan_.bitDepth = plan_.outputBits;
        plan_.colourType = kColourTypePalette;
        plan_.bitsPerPixel = plan_.outputBits;
    } else {
        plan_.bitDepth = 8;
        plan_.alpha = plan_.maskUsed;
        plan_.colourType = plan_.alpha ? kColourTypeRgbAlpha : kColourTypeRgb;
        plan_.bitsPerPixel = plan_.alpha ? 32 : 24;
    }
}

void TPngWriteStream::WriteImage() {
    // A PNG needs at least one pixel; writing an empty image would report an
    // unreadable file as a success.
    if (Source->Empty()) throw EInvalidGraphic(msg::kInvalidBitmap);
    // Shape points into Source's palette and masks, so Source must outlive the write.
    shape_ = {Source->Width(), Source->Height(), Source->Layout(), &Source->Palette(), &Source->Masks()};
    MakePlan();
    // Drops the deflater on every way out of this method, including the early returns and
    // exceptions.
    struct Release {
        TPngWriteStream& self;
        ~Release() { self.deflater_.reset(); }
    } release{*this};
    progress_.Start();
    ReportProgress(0);
    if (WriteSignature) WriteBytes(kPngSignature.data(), static_cast<int64_t>(kPngSignature.size()));
    WriteHeaderChunks();
    ReportProgress(kProgressAfterHeader);
    // A stop here or during the rows leaves the file without IEND; rows encoded before a stop are
    // still deflated to the end.
    if (Stopped()) return;
    WriteImageData();
    if (Stopped()) return;
    WriteChunk(kChunkIEND, nullptr, 0);
    ReportProgress(100);
}

void TPngWriteStream::WriteTextChunk(const char* keyword, const std::string& text) {
    size_t keyLength = std::strlen(keyword);
    // Keywords of kMaxKeywordLength characters or more are skipped rather than cut. The chunk is
    // the keyword, one zero byte, then the text.
    if (text.empty() || keyLength >= kMaxKeywordLength) return;
    std::vector<uint8_t> data(keyword, keyword + keyLength);
    data.push_back(0);
    data.insert(data.end(), text.begin(), text.end());
    WriteChunk(kChunkTEXT, data.data(), static_cast<int64_t>(data.size()));
}

std::basic_string<uint8_t> TPngWriteStream::ColourChunk(ColourValue colour, bool transparency) const {
    std::basic_string<uint8_t> out;
    // An empty result tells the caller to leave the chunk out.
    if (colour == kNoColour) return out;
    const auto& palette = *shape_.palette;
    // Gray output stores a 16-bit gray level; a palette colour is first resolved through the
    // palette.
    if (plan_.gray) {
        uint8_t r = ColourRed(colour), g = ColourGreen(colour), b = ColourBlue(colour);
        if (IsPaletteColour(colour)) {
            // The palette index is the low byte of the colour value.
            size_t index = static_cast<uint8_t>(colour);
            if (index < palette.size()) {
                r = palette[index].red;
                g = palette[index].green;
                b = palette[index].blue;
            } else {
                r = g = b = 0;  // past the palette shows black
            }
        }
        uint32_t level = GrayLevel(r, g, b);
        // The level is scaled to the source depth: at 1 bit, 128 and above give 1; at 4 bits, 200
        // gives 12.
        if (plan_.sourceBits == 1) level = level >= 128 ? 1 : 0;
        else if (plan_.sourceBits == 4) level /= 16;
        out.resize(2);
        PutUInt16BE(out.data(), level);
        return out;
    }
    // A non-palette colour is matched to its nearest entry; an empty palette has none, so nothing
    // is written.
    if (plan_.sourceBits <= 8) {
        int index = IsPaletteColour(colour)
                        ? static_cast<uint8_t>(colour)
                        : NearestPaletteEntry(palette, ColourRed(colour), ColourGreen(colour), ColourBlue(colour));
        if (index < 0) return out;
        if (!transparency) {
            out.push_back(static_cast<uint8_t>(index));
        } else {
            out.assign(static_cast<size_t>(index) + 1, 255);
            out[static_cast<size_t>(index)] = 0;
        }
        return out;
    }
    // Truecolour chunks hold each channel as a 16-bit sample whose upper byte stays zero at depth
    // 8.
    out.resize(6);
    PutUInt16BE(out.data(), ColourRed(colour));
    PutUInt16BE(out.data() + 2, ColourGreen(colour));
    PutUInt16BE(out.data() + 4, ColourBlue(colour));
    return out;
}

void TPngWriteStream::WriteHeaderChunks() {
    uint8_t ihdr[13];
    PutUInt32BE(ihdr, static_cast<uint32_t>(shape_.width));
    PutUInt32BE(ihdr + 4, static_cast<uint32_t>(shape_.height));
    ihdr[8] = static_cast<uint8_t>(plan_.bitDepth);
    ihdr[9] = static_cast<uint8_t>(plan_.colourType);
    ihdr[10] = 0;
    ihdr[11] = 0;
    // Compression and filter method are always 0; any Interlace value other than 1 means no
    // interlacing.
    ihdr[12] = Interlace == 1 ? 1 : 0;
    WriteChunk(kChunkIHDR, ihdr, sizeof ihdr);

    PngTime time{};
    // WriteCurrentTime takes precedence over a given Time record, and an invalid time writes no
    // tIME at all.
    bool haveTime = WriteCurrentTime || Time;
    if (WriteCurrentTime) time = CurrentUtcTime();
    else if (Time) time = *Time;
    if (haveTime && ValidTime(time)) {
        uint8_t t[7];
        PutUInt16BE(t, time.year);
        t[2] = time.month;
        t[3] = time.day;
        t[4] = time.hour;
        t[5] = time.minute;
        t[6] = time.second;
        WriteChunk(kChunkTIME, t, sizeof t);
    }

    WriteTextChunk("Comment", Comment);
    WriteTextChunk("Software", kPngSoftwareText);

    // This private chunk is written for every image and carries the PaletteAsGray flag in its
    // sixth byte.
    uint8_t tpng[8] = {kTpngMagic[0], kTpngMagic[1], kTpngMagic[2], kTpngMagic[3], 0,
                       static_cast<uint8_t>(PaletteAsGray ? 1 : 0), 0, 0};
    WriteChunk(kChunkTPNG, tpng, sizeof tpng);

    // gIFg is written only when at least one of its 4 bytes is nonzero.
    if (Gifg && std::any_of(Gifg->begin(), Gifg->end(), [](uint8_t b) { return b != 0; }))
        WriteChunk(kChunkGIFG, Gifg->data(), 4);

    // A zero, negative or NaN gamma truncates to 0 and writes no gAMA.
    uint32_t gamma = TruncateToUInt32(Gamma * kGammaScale);
    if (gamma > 0) {
        uint8_t g[4];
        PutUInt32BE(g, gamma);
        WriteChunk(kChunkGAMA, g, sizeof g);
    }

    // cHRM needs its first two values nonzero and then writes all eight as 32-bit values.
    if (Chromaticities && (*Chromaticities)[0] != 0 && (*Chromaticities)[1] != 0) {
        uint8_t c[32];
        for (int i = 0; i < 8; ++i) PutUInt32BE(c + 4 * i, (*Chromaticities)[static_cast<size_t>(i)]);
        WriteChunk(kChunkCHRM, c, sizeof c);
    }

    // Only true 5-5-5 and 5-6-5 layouts claim their bits; a Custom image's
    // masks may carry more.
    uint32_t sbit = SignificantBits;
    if (shape_.layout == PixelLayout::Bits15) sbit = 0x050505;
    else if (shape_.layout == PixelLayout::Bits16) sbit = 0x050605;
    // With an alpha channel, the 5-bit layouts also mark all 8 alpha bits as significant.
    if ((shape_.layout == PixelLayout::Bits15 || shape_.layout == PixelLayout::Bits16) && plan_.alpha)
        sbit |= 0x08000000;
    // The packed value is written low byte first, giving red, green, blue and then alpha. Gray
    // output writes no sBIT.
    if (sbit > 0 && !plan_.gray) {
        uint8_t s[4] = {static_cast<uint8_t>(sbit), static_cast<uint8_t>(sbit >> 8), static_cast<uint8_t>(sbit >> 16),
                        static_cast<uint8_t>(sbit >> 24)};
        WriteChunk(kChunkSBIT, s, plan_.alpha ? 4 : 3);
    }

    if (plan_.outputBits <= 8 && (!plan_.gray || PaletteAsGray)) {
        // A PNG palette holds at most 2^depth entries; an image without a
        // palette shows its indices black, so its PLTE says so.
        const auto& palette = *shape_.palette;
        // At depth 4 the limit is 16: a 20-entry palette is cut to 16 entries, and an empty one
        // yields 16 black entries.
        size_t limit = size_t{1} << plan_.bitDepth;
        size_t count = palette.empty() ? limit : std::min(palette.size(), limit);
        std::vector<uint8_t> plte(count * 3, 0);
        for (size_t i = 0; i < count && i < palette.size(); ++i) {
            plte[3 * i] = palette[i].red;
            plte[3 * i + 1] = palette[i].green;
            plte[3 * i + 2] = palette[i].blue;
        }
        WriteChunk(kChunkPLTE, plte.data(), static_cast<int64_t>(plte.size()));
    }

    auto bkgd = ColourChunk(BackgroundColour, false);
    if (!bkgd.empty()) WriteChunk(kChunkBKGD, bkgd.data(), static_cast<int64_t>(bkgd.size()));

    // With an alpha channel every pixel already carries its own transparency, so tRNS is left out.
    if (!plan_.alpha) {
        auto trns = ColourChunk(TransparentColour, true);
        if (!trns.empty()) WriteChunk(kChunkTRNS, trns.data(), static_cast<int64_t>(trns.size()));
    }

    // pHYs needs both densities to be at least 1. A unit other than metre or inch is written as
    // unit 0 with the values unchanged.
    if (PhysX >= 1 && PhysY >= 1) {
        uint8_t p[9];
        uint32_t x = PhysX, y = PhysY;
        uint8_t unit = 0;
        if (PhysUnit == static_cast<uint32_t>(kPhysUnitMetre)) {
            unit = 1;
        } else if (PhysUnit == static_cast<uint32_t>(kPhysUnitInch)) {
            // Dots per inch become dots per metre: 72 gives 72*100/254*100 = 2834.6, truncated to
            // 2834.
            x = TruncateToUInt32(static_cast<double>(PhysX) * 100 / 254 * 100);
            y = TruncateToUInt32(static_cast<double>(PhysY) * 100 / 254 * 100);
            unit = 1;
        }
        PutUInt32BE(p, x);
        PutUInt32BE(p + 4, y);
        p[8] = unit;
        WriteChunk(kChunkPHYS, p, sizeof p);
    }
}

// Packs, filters and deflates one row at a time; keeps the previous raw
// row for the filters.
struct TPngWriteStream::RowEncoder {
    // The buffers are sized for a full-width row, and interlace passes use only their leading
    // part. filtered and candidate hold one extra byte for the filter type.
    RowEncoder(TPngWriteStream& owner, uint32_t width)
        : owner(owner),
          maxRaw((static_cast<size_t>(width) * static_cast<size_t>(owner.plan_.bitsPerPixel) + 7) / 8),
          current(maxRaw),
          previous(maxRaw),
          filtered(maxRaw + 1),
          candidate(maxRaw + 1),
          packer(owner.shape_.layout, owner.shape_.width, *owner.shape_.palette, *owner.shape_.masks,
                 owner.plan_.sourceBits, owner.plan_.gray, owner.plan_.alpha, owner.PaletteAsGray) {}

    // A pass starts with a previous row of zeros.
    void StartPass() { std::fill(previous.begin(), previous.end(), 0); }

    void Encode(const uint8_t* source, const uint8_t* mask, uint32_t xStart, uint32_t xStep, uint32_t columns) {
        // Raw bytes for this row are rounded up to whole bytes, so 10 columns at 4 bits take 5.
        size_t length = (static_cast<size_t>(columns) * static_cast<size_t>(owner.plan_.bitsPerPixel) + 7) / 8;
        packer.Pack(source, mask, xStart, xStep, columns, current.data());
        // The returned row is filtered or candidate, whichever buffer the filter choice left the
        // winner in.
        const uint8_t* row = ChooseAndFilterRow(owner.FilterMode, owner.plan_.outputBits, owner.plan_.bitsPerPixel,
                                                current.data(), previous.data(), length, filtered.data(),
                                                candidate.data());
        owner.deflater_->Compress(row, length + 1);
        // Swapping makes the raw row just packed the next row's previous row without copying.
        std::swap(current, previous);
    }

    // Ends the stream after a failure: a second failure while doing so must
    // not hide the first.
    void FinishQuietly() {
        try {
            owner.deflater_->Finish();
        } catch (...) {
        }
    }

    TPngWriteStream& owner;
    size_t maxRaw;
    std::vector<uint8_t> current, previous, filtered, candidate;
    RowPacker packer;
};

void TPngWriteStream::WriteImageData() {
    const TBitmap& image = *Source;
    const uint32_t width = static_cast<uint32_t>(image.Width());
    const uint32_t height = static_cast<uint32_t>(image.Height());
    // Levels outside 0..9 fall back to zlib's default.
    int level = (CompressionLevel >= 0 && CompressionLevel <= 9) ? CompressionLevel : Z_DEFAULT_COMPRESSION;
    deflater_ = std::make_unique<Deflater>(*this, level);
    RowEncoder encoder(*this, width);

    struct Pass {
        uint32_t xStart, xStep, yStart, yStep, columns, rows;
    };
    std::vector<Pass> passes;
    // Passes with no columns or no rows are dropped, since PNG stores nothing for an empty pass.
    if (Interlace == 1) {
        for (int i = 0; i < kAdam7PassCount; ++i) {
            const Adam7Pass& p = kAdam7Passes[i];
            Pass pass{p.xStart, p.xStep, p.yStart, p.yStep, Adam7PassColumns(i, width), Adam7PassRows(i, height)};
            if (pass.columns > 0 && pass.rows > 0) passes.push_back(pass);
        }
    } else {
        passes.push_back({0, 1, 0, 1, width, height});
    }
    uint64_t totalRows = 0;
    for (const Pass& p : passes) totalRows += p.rows;

    try {
        uint64_t done = 0;
        for (const Pass& pass : passes) {
            encoder.StartPass();
            // Stopped is checked before each row. The pass loop then breaks too, and the stream is
            // still finished below.
            for (uint32_t r = 0; r < pass.rows && !Stopped(); ++r) {
                int32_t y = static_cast<int32_t>(pass.yStart + r * pass.yStep);
                const uint8_t* mask = plan_.alpha ? MaskImage->RowBytes(y) : nullptr;
                encoder.Encode(image.RowBytes(y), mask, pass.xStart, pass.xStep, pass.columns);
                ++done;
                // Rows map linearly onto 1..99: after 50 of 100 rows the value is 1 + 50*98/100 =
                // 50.
                ReportProgress(kProgressAfterHeader +
                               static_cast<int>(done * (kProgressRowsEnd - kProgressAfterHeader) / totalRows));
            }
            if (Stopped()) break;
        }
    } catch (...) {
        encoder.FinishQuietly();
        throw;
    }
    deflater_->Finish();
    deflater_.reset();
}

void TPngWriteStream::BeginRows(TStream& stream, int32_t width, int32_t height, unsigned deflateThreads) {
    // The rows are treated as Bits24 with an empty palette and empty masks, so Shape's pointers
    // are never null. With no Source and no mask there is no alpha, and interlacing is switched
    // off.
    if (width <= 0 || height <= 0) throw EInvalidGraphic(msg::kInvalidBitmap);
    static const std::vector<PaletteEntry> kNoPalette;
    static const ChannelMasks kNoMasks;
    BeginWrite(stream);
    Source = nullptr;
    MaskImage = nullptr;
    Interlace = 0;
    shape_ = {width, height, PixelLayout::Bits24, &kNoPalette, &kNoMasks};
    MakePlan();
    if (WriteSignature) WriteBytes(kPngSignature.data(), static_cast<int64_t>(kPngSignature.size()));
    WriteHeaderChunks();
    // This is the same level rule as in WriteImageData, so both paths pick the same compression.
    int level = (CompressionLevel >= 0 && CompressionLevel <= 9) ? CompressionLevel : Z_DEFAULT_COMPRESSION;
    deflater_ = std::make_unique<Deflater>(*this, level, deflateThreads);
    rows_ = std::make_unique<RowEncoder>(*this, static_cast<uint32_t>(width));
    // There is only one pass, so the previous row is zeroed once, here.
    rows_->StartPass();
}

void TPngWriteStream::WriteRows(const uint8_t* rows, size_t stride, int32_t count) {
    try {
        // Each row starts stride bytes after the one before and covers the full width.
        for (int32_t i = 0; i < count; ++i, rows += stride)
            rows_->Encode(rows, nullptr, 0, 1, static_cast<uint32_t>(shape_.width));
    } catch (...) {
        // After a failure the stream is closed and both objects are released before the exception
        // goes on.
        rows_->FinishQuietly();
        rows_.reset();
        deflater_.reset();
        throw;
    }
}

void TPngWriteStream::EndRows() {
    // Finishing writes the last IDAT before IEND, and the stream is flushed last.
    deflater_->Finish();
    rows_.reset();
    deflater_.reset();
    WriteChunk(kChunkIEND, nullptr, 0);
    Flush();
}

}  // namespace palimora

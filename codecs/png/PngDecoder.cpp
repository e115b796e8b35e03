/*
 * Reads a PNG stream chunk by chunk, recording header, palette, transparency and ancillary
 * attributes in PngReadState and the caller's optional records. ReadImage resets state and checks
 * the signature. ChunkLoop then frames each chunk with BeginPngChunk and EndPngChunk, and
 * HandleChunk dispatches on its type; many handlers run only between IHDR and the image data, some
 * only before PLTE. PrepareImage installs the gray ramp, resolves a palette tRNS into either one
 * key colour or a mask, and readies the mask bitmap. FinishImage applies the key colour and builds
 * the palette mask. In row mode the loop stops at the image data instead.
 */
#include "codecs/png/PngDecoder.h"

#include <cstring>
#include <string>
#include <vector>

#include "codecs/png/PngReadMessages.h"
#include "core/Errors.h"

namespace palimora {

namespace {
// Fixed sizes of the chunks whose fields are read one by one.
constexpr int64_t kIhdrSize = 13;
constexpr int64_t kChrmSize = 32;
constexpr int64_t kGifgSize = 4;
constexpr int64_t kTimeSize = 7;
constexpr int64_t kPhysSize = 9;
constexpr char kCommentKeyword[] = "Comment";
constexpr char kLineEnd[] = "\r\n";
}  // namespace

TPngReadStream::TPngReadStream() = default;

TPngReadStream::~TPngReadStream() { ReleaseImageData(); }

void TPngReadStream::ReadImage() {
    ReportProgress(0);
    // Each decode starts from fresh state. Palette alpha defaults to 255, so entries that tRNS
    // does not mention stay opaque.
    state_ = PngReadState{};
    state_.alphaTable.fill(255);
    // Records are cleared up front, so a stream without their chunks leaves no values from an
    // earlier read.
    if (TimeRecord) *TimeRecord = PngTime{};
    if (GifgRecord) GifgRecord->fill(0);
    if (ChromaRecord) ChromaRecord->fill(0);
    SourceBits = 0;

    uint8_t signature[kPngSignature.size()] = {};
    ReadBytes(signature, static_cast<int64_t>(kPngSignature.size()));
    // A short stream, a stop request or mismatched bytes all count as not PNG, but only when
    // CheckSignature is set; the bytes are consumed either way.
    if (CheckSignature && (PastEnd() || Stopped() ||
                           std::memcmp(signature, kPngSignature.data(), kPngSignature.size()) != 0))
        throw EPngError(pngmsg::kNotPngFormat);

    // This guard calls ReleaseImageData on every exit from ReadImage, including a throw from a
    // handler and the row-mode return.
    struct Release {
        TPngReadStream& self;
        ~Release() { self.ReleaseImageData(); }
    } release{*this};
    ChunkLoop();
    // Row mode leaves the rest of the stream for ReadRow and FinishRows, so finishing waits.
    if (state_.rowsPaused) return;
    FinishImage();
}

void TPngReadStream::FinishImage() {
    // The key colour is applied only to a completed read with no alpha channel and a transparent
    // colour that was resolved.
    if (Image && !PastEnd() && !Stopped() && !state_.hasAlpha && state_.transparent != kNoColour) {
        Transparency t = Image->TransparencyInfo();
        t.transparent = true;
        t.colour = static_cast<uint32_t>(state_.transparent);
        t.mode = 1;
        Image->SetTransparency(t);
    }
    // A palette tRNS with graded alpha becomes a mask only if PrepareImage set up the mask target.
    if (state_.partialPaletteAlpha && state_.maskInUse) BuildPaletteMask();
    ReportProgress(100);
}

void TPngReadStream::ChunkLoop() {
    // The loop stops at the end of data, at a stop request, or after IEND; chunks after IEND are
    // never read.
    while (!PastEnd() && !Stopped() && !(state_.flags & kPngSeenIend)) {
        state_.chunk = BeginPngChunk(*this);
        // A truncated chunk header ends the loop before a partial chunk is dispatched.
        if (PastEnd()) break;
        HandleChunk();
        // Returning before EndPngChunk keeps the image data chunk current, so row reading resumes
        // inside it.
        if (state_.rowsPaused) return;
        EndPngChunk(*this, state_.chunk);
    }
}

void TPngReadStream::HandleChunk() {
    // Sampled before dispatch, so a PLTE sees whether an earlier PLTE was read.
    const bool plteSeen = state_.flags & kPngSeenPlte;
    switch (state_.chunk.type) {
        case kChunkIHDR:
            // A second IHDR raises an error rather than overwriting the size and format.
            if (state_.flags & kPngSeenIhdr) throw EPngError(pngmsg::kTwoIhdr);
            ReadHeader();
            break;
        case kChunkPLTE:
            // Only the first PLTE is read. It is taken for palette or truecolour images, and for
            // gray only at 8-bit gray-alpha in palette-alpha mode, which an earlier tpNG must have
            // switched on.
            if (Allowed() && !plteSeen &&
                (state_.baseColourType != kPngColourGray ||
                 (state_.alphaChannel && state_.bitDepth == 8 && state_.paletteAlphaMode)))
                ReadPalette();
            break;
        case kChunkTRNS:
            // tRNS is ignored when an alpha channel is present.
            if (Allowed() && !state_.alphaChannel) ReadTransparency();
            break;
        case kChunkBKGD:
            if (Allowed()) ReadBackground();
            break;
        case kChunkGAMA:
            // gAMA, cHRM, sBIT and gIFg count only before PLTE; later ones fall to the loop's
            // skip.
            if (Allowed() && !plteSeen) ReadGamma();
            break;
        case kChunkCHRM:
            // cHRM must have exactly its fixed size and a record to fill; anything else is skipped
            // whole.
            if (Allowed() && !plteSeen && state_.chunk.Remaining == kChrmSize && ChromaRecord)
                ReadChromaticities();
            break;
        case kChunkSBIT:
            if (Allowed() && !plteSeen &&
                (state_.baseColourType == kPngColourTruecolour ||
                 state_.baseColourType == kPngColourPalette))
                ReadSignificantBits();
            break;
        case kChunkPHYS:
            if (Allowed()) ReadPhysicalSize();
            break;
        case kChunkGIFG:
            if (Allowed() && !plteSeen && state_.chunk.Remaining == kGifgSize && GifgRecord) ReadGifg();
            break;
        case kChunkTIME:
            // tIME is read wherever it appears, even before IHDR or after the image data.
            if (state_.chunk.Remaining == kTimeSize && TimeRecord) ReadTime();
            break;
        case kChunkTEXT:
            if (state_.chunk.Remaining > 0) ReadText();
            break;
        case kChunkTPNG:
            // tpNG is read at most once, after IHDR and before the image data.
            if ((state_.flags & kPngSeenIhdr) && !(state_.flags & (kPngSeenTpng | kPngImageDataDone)))
                ReadTpng();
            break;
        case kChunkIDAT:
            // Once the image data is done, later IDAT chunks are not dispatched.
            if (!(state_.flags & kPngImageDataDone)) ReadImageData();
            break;
        case kChunkIEND:
            state_.flags |= kPngSeenIend;
            break;
        default:
            break;
    }
}

// A handler reads only inside its chunk: one too short for its fixed
// fields is skipped whole, so the reader never loses the chunk framing.
void TPngReadStream::ReadHeader() {
    if (!Holds(kIhdrSize)) return;
    state_.chunk.Remaining -= kIhdrSize;
    ImageWidth = static_cast<int32_t>(ReadUInt32BE());
    ImageHeight = static_cast<int32_t>(ReadUInt32BE());
    state_.bitDepth = ReadUInt8();
    SourceBits = state_.bitDepth;
    // Only the low three bits of the colour type count: 14 & 7 = 6, which reads as truecolour with
    // alpha.
    int colourType = ReadUInt8() & 7;
    if (colourType == 1 || colourType == 5 || colourType == 7)
        throw EPngError(pngmsg::kErrorColorType);
    state_.alphaChannel = (colourType & kPngColourAlphaBit) != 0;
    state_.hasAlpha = state_.alphaChannel;
    // Clearing the alpha bit maps 6 to 2 (truecolour) and 4 to 0 (gray).
    state_.baseColourType = colourType & ~kPngColourAlphaBit;
    state_.gray = state_.baseColourType == kPngColourGray;
    // The compression and filter method bytes accept 0 and 1.
    if (ReadUInt8() > 1) throw EPngError(pngmsg::kNotSupportCompression);
    if (ReadUInt8() > 1) throw EPngError(pngmsg::kNotSupportFilter);
    uint8_t interlace = ReadUInt8();
    if (interlace > 1) throw EPngError(pngmsg::kNotInterlaceType);
    state_.interlace = interlace;
    state_.flags |= kPngSeenIhdr;
}

void TPngReadStream::ReadPalette() {
    // At most 256 entries are taken; a trailing partial triple stays in Remaining. For example,
    // 770 bytes give 256 entries with 2 bytes left.
    int64_t count = std::min<int64_t>(state_.chunk.Remaining / 3, 256);
    auto& table = PaletteTable();
    for (int64_t i = 0; i < count; ++i) {
        uint8_t rgb[3] = {};
        ReadBytes(rgb, 3);
        // The red, green, blue bytes are stored in reverse order in the entry.
        table[static_cast<size_t>(i)] = PaletteEntry{rgb[2], rgb[1], rgb[0], 0};
    }
    state_.chunk.Remaining -= count * 3;
    PaletteCount = static_cast<int32_t>(count);
    state_.flags |= kPngSeenPlte;
}

uint32_t TPngReadStream::ReadSample() {
    uint32_t v = ReadUInt16BE();
    // Below depth 9 the two-byte field is kept whole; at 16 bits only the high byte survives, so
    // 0x1234 gives 0x12.
    return state_.bitDepth <= 8 ? v : v >> 8;
}

ColourValue TPngReadStream::ReadRgbSamples() {
    uint32_t red = ReadSample();
    uint32_t green = ReadSample();
    uint32_t blue = ReadSample();
    // Red lands in the low byte and blue in the third, giving 0x00BBGGRR.
    return static_cast<ColourValue>(red + green * 256u + blue * 65536u);
}

void TPngReadStream::ReadTransparency() {
    switch (state_.baseColourType) {
        case kPngColourGray:
            if (!Holds(2)) return;
            state_.chunk.Remaining -= 2;
            // Multiplying by 0x010101 repeats the gray level in all three bytes, so 0x80 gives
            // 0x808080.
            state_.transparent = static_cast<ColourValue>(ReadSample() * 0x010101u);
            break;
        case kPngColourTruecolour: {
            if (!Holds(6)) return;
            state_.chunk.Remaining -= 6;
            state_.transparent = ReadRgbSamples();
            break;
        }
        case kPngColourPalette: {
            // No usable entries (empty, or before PLTE) asks for zero bytes,
            // which stops the read silently.
            int64_t count = std::min<int64_t>(state_.chunk.Remaining, PaletteCount);
            // Only the first count entries change; the rest keep the 255 set in ReadImage.
            ReadBytes(state_.alphaTable.data(), count);
            if (count > 0) state_.chunk.Remaining -= count;
            // The decision waits for PrepareImage, which turns the table into either one key
            // colour or a mask.
            state_.transparent = kPaletteAlphaPending;
            break;
        }
        default:
            break;
    }
}

void TPngReadStream::ReadBackground() {
    switch (state_.baseColourType) {
        case kPngColourGray: {
            if (!Holds(2)) return;
            state_.chunk.Remaining -= 2;
            uint32_t v = ReadSample();
            state_.background = static_cast<ColourValue>(
                state_.paletteAlphaMode ? v + static_cast<uint32_t>(kPaletteColourFlag) : v * 0x010101u);
            break;
        }
        case kPngColourTruecolour: {
            if (!Holds(6)) return;
            state_.chunk.Remaining -= 6;
            state_.background = ReadRgbSamples();
            break;
        }
        case kPngColourPalette:
            if (!Holds(1)) return;
            state_.chunk.Remaining -= 1;
            state_.background = static_cast<ColourValue>(ReadUInt8() + kPaletteColourFlag);
            break;
        default:
            break;
    }
}

void TPngReadStream::ReadGamma() {
    if (!Holds(4)) return;
    state_.chunk.Remaining -= 4;
    // gAMA holds gamma times 100000, so 45455 gives 0.45455.
    state_.gamma = ReadUInt32BE() / 100000.0;
}

void TPngReadStream::ReadChromaticities() {
    // HandleChunk already checked the exact size, so no Holds test is needed here.
    state_.chunk.Remaining -= kChrmSize;
    for (uint32_t& value : *ChromaRecord) value = ReadUInt32BE();
}

void TPngReadStream::ReadSignificantBits() {
    const int64_t count = state_.alphaChannel ? 4 : 3;
    if (!Holds(count)) return;
    state_.chunk.Remaining -= count;
    uint32_t bits = 0;
    // Byte i lands in bits 8i to 8i+7, so red is lowest and alpha, when present, is highest.
    for (int64_t i = 0; i < count; ++i) bits |= uint32_t{ReadUInt8()} << (8 * i);
    state_.significantBits = bits;
}

void TPngReadStream::ReadPhysicalSize() {
    if (!Holds(kPhysSize)) return;
    state_.chunk.Remaining -= kPhysSize;
    PhysX = ReadUInt32BE();
    PhysY = ReadUInt32BE();
    PhysUnit = ReadUInt8();
}

void TPngReadStream::ReadGifg() {
    // The exact size and the record were checked by HandleChunk.
    state_.chunk.Remaining -= kGifgSize;
    ReadBytes(GifgRecord->data(), kGifgSize);
}

void TPngReadStream::ReadTime() {
    state_.chunk.Remaining -= kTimeSize;
    PngTime& t = *TimeRecord;
    t.year = ReadUInt16BE();
    t.month = ReadUInt8();
    t.day = ReadUInt8();
    t.hour = ReadUInt8();
    t.minute = ReadUInt8();
    t.second = ReadUInt8();
}

void TPngReadStream::ReadText() {
    const int64_t length = state_.chunk.Remaining;
    // A length the data cannot hold is left to the loop's skip, which ends
    // the read, instead of sizing a buffer from it.
    if (length > WindowRemaining() || !KeepComment) return;
    std::vector<char> text(static_cast<size_t>(length));
    ReadBytes(text.data(), length);
    state_.chunk.Remaining = 0;
    if (PastEnd() || Stopped()) return;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* zero = static_cast<const char*>(std::memchr(begin, 0, text.size()));
    if (!zero) return;  // a keyword alone carries no text
    // Only a tEXt whose keyword is exactly "Comment" is kept; other keywords are read and dropped.
    if (std::string(begin, zero) != kCommentKeyword) return;
    std::string body(zero + 1, end);
    if (body.empty()) return;
    // Each comment ends in CR LF, and later ones get a separator first, so "a" then "b" gives
    // "a\r\n\r\nb\r\n".
    if (!Comment.empty()) Comment += kLineEnd;
    Comment += body;
    Comment += kLineEnd;
}

void TPngReadStream::ReadTpng() {
    // The flag is set before any check, so even a malformed tpNG uses up the single tpNG allowed.
    state_.flags |= kPngSeenTpng;
    if (!Holds(4)) return;
    state_.chunk.Remaining -= 4;
    uint32_t magic = ReadUInt32BE();
    uint32_t expected = (uint32_t{kTpngMagic[0]} << 24) | (uint32_t{kTpngMagic[1]} << 16) |
                        (uint32_t{kTpngMagic[2]} << 8) | uint32_t{kTpngMagic[3]};
    // A short chunk or a wrong magic leaves palette-alpha mode off.
    if (!Holds(2) || magic != expected) return;
    state_.chunk.Remaining -= 2;
    ReadUInt8();  // row-transform flag: no transforms exist here
    // The mode needs both a byte value of 1 and the caller's PaletteAlphaOption.
    if (ReadUInt8() == 1 && PaletteAlphaOption) state_.paletteAlphaMode = true;
}

void TPngReadStream::PrepareImage() {
    // Gray images at 8 target bits or fewer get the ramp as their palette, except in palette-alpha
    // mode, where PLTE supplies it.
    if (state_.gray && state_.format.targetBits <= 8 && !state_.paletteAlphaMode) {
        auto ramp = PngGrayRamp(state_.format.grayEntries);
        auto& table = PaletteTable();
        std::copy(ramp.begin(), ramp.end(), table.begin());
        PaletteCount = static_cast<int32_t>(ramp.size());
    }
    if (state_.transparent == kPaletteAlphaPending) {
        // A non-negative key becomes a flagged palette colour key. Otherwise no key colour is
        // used, and the alpha table later builds a mask.
        int key = FindPaletteColourKey(state_.alphaTable);
        if (key >= 0) {
            state_.transparent = key + kPaletteColourFlag;
        } else {
            state_.transparent = kNoColour;
            state_.partialPaletteAlpha = true;
        }
    }
    TGraphicReadStream::PrepareImage();
    // The mask is prepared only when there is alpha, a mask target was given, and pixels are
    // wanted rather than the header alone.
    if ((state_.alphaChannel || state_.partialPaletteAlpha) && MaskTarget && !HeaderOnly) {
        TBitmap& mask = *MaskTarget;
        mask.CopyImageFrom(nullptr);
        Transparency t = mask.TransparencyInfo();
        t.transparent = false;
        mask.SetTransparency(t);
        // The mask is an 8-bit image with a 256-step gray ramp, so each byte shows its
        // inverse-alpha level.
        mask.ChangeLayout(PixelLayout::Bits8);
        mask.SetSize(ImageWidth, ImageHeight);
        mask.SetPalette(PngGrayRamp(256));
        // FinishImage builds the palette mask only when this flag is set.
        state_.maskInUse = true;
    }
}

}  // namespace palimora

#pragma once
// TPngReadStream: decodes a PNG byte stream into the main raster image, an
// optional 8-bit mask (255 minus alpha) and the PNG attributes; or, in row
// mode, hands out the rows one at a time without a raster.
#include <cstdint>
#include <memory>

#include <zlib.h>

#include "codecs/png/BufferedStream.h"
#include "codecs/png/PngConvert.h"
#include "codecs/png/PngPaletteAlpha.h"
#include "codecs/png/PngStream.h"
#include "codecs/png/PngTypes.h"

namespace palimora {

// Flags of the chunk loop; they only ever gain bits.
inline constexpr uint8_t kPngSeenIhdr = 1;
inline constexpr uint8_t kPngImageDataDone = 2;
inline constexpr uint8_t kPngSeenIend = 4;
inline constexpr uint8_t kPngSeenPlte = 8;
inline constexpr uint8_t kPngSeenTpng = 16;

// Compressed bytes pulled from the IDAT chunks at a time.
inline constexpr int64_t kPngInflateInputSize = 32768;
// The most bytes deflate can expand one compressed byte to (a 258-byte match
// coded in two bits); a claimed raw size above the remaining bytes times this
// cannot be filled and is refused before any allocation.
inline constexpr uint64_t kDeflateMaxRatio = 1032;
// Allowance for the zlib header, block headers and the first literals.
inline constexpr uint64_t kDeflateRatioSlack = 1024;
// A tRNS for a palette image waits for PrepareImage with this colour.
inline constexpr ColourValue kPaletteAlphaPending = 0x01FFFFFF;

// Everything one decode learns and tracks; reset at the start of ReadImage.
struct PngReadState {
    PngChunkFrame chunk;               // current chunk: type, 0..2^32-1 bytes left
    uint8_t flags = 0;                 // kPngSeenIhdr | kPngImageDataDone | ...: 0..31
    int baseColourType = -1;           // 0, 2 or 3 from IHDR; -1 before IHDR
    bool alphaChannel = false;         // colour type 4 or 6
    int bitDepth = 0;                  // IHDR bit depth as read, 0..255
    uint8_t interlace = 0;             // 0 none, 1 Adam7
    bool gray = false;                 // base colour type 0
    bool hasAlpha = false;             // alpha channel, or a mask built from tRNS
    bool partialPaletteAlpha = false;  // tRNS gives more than one fully transparent entry
    bool paletteAlphaMode = false;     // set by tpNG when the option allows
    bool maskInUse = false;            // the mask target receives alpha
    ColourValue background = kNoColour;   // kNoColour, 0x00BBGGRR, or kPaletteColourFlag + 0..255
    ColourValue transparent = kNoColour;  // as background; kPaletteAlphaPending between tRNS and PrepareImage
    double gamma = 0.0;                // gAMA / 100000: 0..42949.67295, 0 when absent
    uint32_t significantBits = 0;      // sBIT: red 0-7, green 8-15, blue 16-23, alpha 24-31
    PngAlphaTable alphaTable{};        // alpha of each palette entry, 255 when not given
    PngFormat format;                  // chosen at the first IDAT chunk
    uint64_t rawBytes = 0;             // filtered bytes of all passes: 0..inflatable bound of the data
    bool rowsPaused = false;           // row mode: ReadImage stopped at the image data, rows to come
    uint32_t rowsRead = 0;             // row mode: rows handed out, 0..ImageHeight
    uint8_t currentSlot = 0;           // row buffer slot (0 or 1) the next filtered row goes to
    size_t filteredSlot = 0;           // bytes of one filtered row slot: 0 before the rows, else 8..
    size_t convertedSize = 0;          // bytes of the converted-row slot: 0 before the rows, else 5..
};

class TPngReadStream : public TGraphicReadStream {
public:
    TPngReadStream();
    ~TPngReadStream() override;

    void ReadImage() override;
    void PrepareImage() override;

    // Set before reading; all optional.
    TBitmap* MaskTarget = nullptr;                // receives alpha as 255 minus alpha
    PngTime* TimeRecord = nullptr;                // tIME
    PngChromaticities* ChromaRecord = nullptr;    // cHRM
    PngGifg* GifgRecord = nullptr;                // gIFg
    bool PaletteAlphaOption = false;              // lets tpNG turn on palette-alpha mode
    bool CheckSignature = true;
    bool KeepComment = true;                      // collect tEXt "Comment" into Comment
    // Row mode: ReadImage stops at the first image data after a header,
    // leaving that chunk current; the rows then come one at a time through
    // BeginRows, ReadRow and FinishRows, on the same code the whole decode
    // runs, so both meet the same bytes with the same outcome.
    bool RowMode = false;

    // Read after decoding.
    const PngReadState& State() const { return state_; }
    bool HasAlpha() const { return state_.hasAlpha; }
    bool Gray() const { return state_.gray; }
    ColourValue Background() const { return state_.background; }
    ColourValue TransparentColour() const { return state_.transparent; }
    uint8_t Interlace() const { return state_.interlace; }
    double Gamma() const { return state_.gamma; }
    uint32_t SignificantBits() const { return state_.significantBits; }

    // Row mode, after ReadImage: true when it stopped at the image data.
    bool RowsPending() const { return state_.rowsPaused; }
    // Row mode: readies inflating and settles the palette and tRNS as the
    // whole decode's PrepareImage does, without a raster; PaletteInUse() is
    // then the picture's palette.
    void BeginRows();
    // Row mode, after BeginRows: allocates the few rows of working memory.
    void StartRowBuffers();
    // Row mode: inflates and unfilters the next row and converts it to the
    // target layout at target (RowStride(ImageWidth, targetBits) bytes).
    void ReadRow(uint8_t* target);
    // Row mode, after the last row: reads the chunks behind the image data.
    void FinishRows();

private:
    void ChunkLoop();
    void HandleChunk();
    void ReadHeader();
    void ReadPalette();
    void ReadTransparency();
    void ReadBackground();
    void ReadGamma();
    void ReadChromaticities();
    void ReadSignificantBits();
    void ReadPhysicalSize();
    void ReadGifg();
    void ReadTime();
    void ReadText();
    void ReadTpng();
    // Reads one 16-bit sample: whole at depth 8 or less, else its high byte.
    uint32_t ReadSample();
    // Reads red, green and blue samples as one colour value.
    ColourValue ReadRgbSamples();
    // True when the current chunk still holds n bytes for a handler.
    bool Holds(int64_t n) const { return state_.chunk.Remaining >= n; }
    bool Allowed() const {
        return (state_.flags & kPngSeenIhdr) && !(state_.flags & kPngImageDataDone);
    }

    // After the chunk loop: the transparent colour and the palette mask.
    void FinishImage();

    // The first IDAT chunk: the whole image data (PngImageData.cpp).
    void ReadImageData();
    void CheckImageDataSize();
    void StartInflate();
    void DecodePasses();
    void AllocateRowBuffers();
    uint8_t* FilteredSlot(uint8_t slot) { return rowBuffers_.get() + slot * state_.filteredSlot; }
    uint8_t* ConvertedRow() { return rowBuffers_.get() + 2 * state_.filteredSlot; }
    uint8_t* MaskRow() { return ConvertedRow() + state_.convertedSize; }
    // Zeroes the row above the first row of a pass of length filtered bytes.
    void StartPass(size_t length);
    // Inflates the next filtered row of length bytes and undoes its filter;
    // the pixels stay valid until the call after next.
    const uint8_t* UnfilterNextRow(size_t length);
    void InflateRow(uint8_t* row, size_t length);
    bool FillInflateInput();
    void BuildPaletteMask();
    void ReleaseImageData();

    PngReadState state_;
    z_stream zstream_{};
    bool zstreamActive_ = false;
    std::unique_ptr<uint8_t[]> inflateInput_;  // kPngInflateInputSize bytes while inflating
    std::unique_ptr<uint8_t[]> rowBuffers_;    // two filtered slots, converted and mask rows
};

}  // namespace palimora

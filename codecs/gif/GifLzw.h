#pragma once
// Variable-width LZW decoding of one frame's image data (codes packed least
// significant bit first, at most 4096 codes) into its pixel buffer, in
// sequential or interlaced row order.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace palimora {

class GifInput;

inline constexpr int kLzwMaxCode = 4095;
inline constexpr int kLzwTableSize = kLzwMaxCode + 1;
inline constexpr int kLzwStackSize = 8192;
inline constexpr int kLzwMaxCodeWidth = 12;
// A larger minimum code size puts the clear code outside the tables.
inline constexpr int kLzwMaxMinimumCodeSize = 11;
inline constexpr int kGifMaxSubBlock = 255;
inline constexpr int kLzwCarryBytes = 2;
// The most pixels one code yields here: a string is cut at the stack size
// (a damaged table may loop), plus its first pixel pushed after that cut.
inline constexpr uint64_t kLzwMaxPixelsPerCode = kLzwStackSize + 1;
// Interlaced frames: first pass every 8th row from row 0.
inline constexpr uint32_t kInterlaceFirstStep = 8;

// The most pixels that bytes of image data (after the minimum code size
// byte) can give: every code costs at least minimumCodeSize + 1 bits, the
// clear code in front costs none. Saturates instead of wrapping.
uint64_t LzwPixelReach(uint64_t bytes, uint8_t minimumCodeSize);

using GifWarningFn = std::function<void(const char* message)>;

// Decoder state for one frame's data; ranges in the comments.
struct LzwDecoderState {
    uint8_t minimumCodeSize = 0;  // 0 .. kLzwMaxMinimumCodeSize
    int codeWidth = 0;            // minimumCodeSize + 1 .. kLzwMaxCodeWidth
    int clearCode = 0;            // 1 << minimumCodeSize: 1 .. 2048
    int endCode = 0;              // clearCode + 1
    int nextFreeCode = 0;         // clearCode + 2 .. kLzwTableSize
    int growthThreshold = 0;      // 2 * clearCode .. 2 * kLzwTableSize
    uint8_t firstPixel = 0;       // first pixel of the last string (low 8 bits)
    int previousCode = 0;         // 0 .. kLzwMaxCode
    uint16_t prefix[kLzwTableSize] = {};  // codes 0 .. kLzwMaxCode
    uint8_t suffix[kLzwTableSize] = {};   // pixel values, low 8 bits
    // Pending pixels, last pixel first. An expansion is cut at kLzwStackSize;
    // the one extra slot takes the string's first pixel pushed after that check.
    uint8_t stack[kLzwStackSize + 1] = {};
    int stackDepth = 0;  // 0 .. kLzwStackSize + 1
    // Carry bytes plus one sub-block, and slack so a 3-byte read at the last
    // valid bit stays inside the array.
    uint8_t bitBuffer[kLzwCarryBytes + kGifMaxSubBlock + 3] = {};
    int bitPosition = 0;  // 0 .. bitEnd (a code is taken only when all its bits are valid)
    int bitEnd = 0;       // 0 .. 8 * (kLzwCarryBytes + kGifMaxSubBlock)
    int bufferBytes = kLzwCarryBytes;  // kLzwCarryBytes .. kLzwCarryBytes + kGifMaxSubBlock
    bool zeroBlockSeen = false;
    bool exhausted = false;
    bool fresh = true;
    bool endReported = false;
};

class LzwDecoder {
public:
    // Raises EGifError "Invalid GIF data" for a minimum code size above 11.
    LzwDecoder(GifInput& input, uint8_t minimumCodeSize, const GifWarningFn& warn);

    // The next code of the given width, or -1 when no more data can be had.
    int NextCode(int width);
    // The next pixel value (0 or more), -1 when the data is used up, -2 once
    // the end code has been read.
    int NextPixel();
    // Stores up to count pixels (low 8 bits) at out and returns how many;
    // fewer means NextPixel gave a negative value.
    size_t ReadPixels(uint8_t* out, size_t count);
    bool EndReported() const { return state_.endReported; }
    // Reads the codes up to the end code or the end of the data keeping only
    // the table's size, no strings: false when a code names an entry not yet
    // defined (past the next free one, or past the literals right after a
    // clear code). Without such codes every entry's prefix is an earlier
    // entry, so decoding can meet no circular entry and cuts no string.
    bool ScanCodes();

private:
    bool Refill(int width);
    void ResetTable();
    int DecodeCode();
    void SkipToBlockTerminator();

    GifInput& input_;
    const GifWarningFn& warn_;
    LzwDecoderState state_;
};

struct LzwFrameInfo {
    uint32_t width = 0;   // 0 .. 65535
    uint32_t height = 0;  // 0 .. 65535
    bool interlaced = false;
    uint8_t fillValue = 0;
};

// ScanCodes over the image data that the input stands at (minimum code
// size, data sub-blocks); true when there is none. Raises what decoding
// raises for a minimum code size above 11.
bool LzwCodesAreSound(GifInput& input);

// Decodes the image data that the input stands at (minimum code size, data
// sub-blocks) into pixels, which holds width * height zero bytes (or is null
// when that is 0). Pixels the data does not reach get the fill value.
void DecodeRaster(GifInput& input, const LzwFrameInfo& frame, uint8_t* pixels,
                  const GifWarningFn& warn);

}  // namespace palimora

/*
 * Decodes GIF LZW image data. LzwDecoder gathers each code from the data sub-blocks into a bit
 * buffer, expands it through prefix and suffix tables onto a stack, and hands out pixels from that
 * stack. ScanCodes runs only the same table-size and code-width bookkeeping, to find codes that
 * name no entry. DecodeRaster places pixels in row or interlaced order and fills what the data
 * leaves out, while LzwPixelReach bounds how many pixels a number of bytes can yield.
 */
#include "codecs/gif/GifLzw.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifInput.h"
#include "core/Errors.h"

namespace palimora {

uint64_t LzwPixelReach(uint64_t bytes, uint8_t minimumCodeSize) {
    constexpr uint64_t kBitsPerByte = 8;
    uint64_t bits = 0;
    uint64_t reach = 0;
    // Each code takes at least minimumCodeSize + 1 bits, plus one code for a partial start: 3
    // bytes at code size 2 give 24 / 3 + 1 = 9 codes. An overflow saturates to UINT64_MAX, so it
    // can never cause a refusal.
    if (__builtin_mul_overflow(bytes, kBitsPerByte, &bits) ||
        __builtin_mul_overflow(bits / (uint64_t{minimumCodeSize} + 1) + 1, kLzwMaxPixelsPerCode,
                               &reach))
        return UINT64_MAX;
    return reach;
}

LzwDecoder::LzwDecoder(GifInput& input, uint8_t minimumCodeSize, const GifWarningFn& warn)
    : input_(input), warn_(warn) {
    if (minimumCodeSize > kLzwMaxMinimumCodeSize) throw EGifError(gif::msg::kInvalidData);
    LzwDecoderState& s = state_;
    s.minimumCodeSize = minimumCodeSize;
    // With minimum code size 2: clear code 4, end code 5, first free code 6 and width 3 bits; the
    // width grows when the next free code reaches 8.
    s.clearCode = 1 << minimumCodeSize;
    s.endCode = s.clearCode + 1;
    s.codeWidth = minimumCodeSize + 1;
    s.nextFreeCode = s.clearCode + 2;
    s.growthThreshold = 2 * s.clearCode;
}

// Called when the buffered bits do not exceed the code (equality included,
// so the next sub-block is read as soon as the buffer is used up). One
// sub-block may be as short as 1 byte, so it reads on until every bit of
// the code is present or the data ends.
bool LzwDecoder::Refill(int width) {
    LzwDecoderState& s = state_;
    do {
        // After the zero-size block there is no more data. The warning is given only when the code
        // really lacks bits, since equality also calls here.
        if (s.exhausted) {
            if (s.bitPosition + width > s.bitEnd) warn_(gif::msg::kBitBufferUnderRun);
            return false;
        }
        // The last two bytes of the old buffer move to the front, so the bits of a code split
        // across sub-blocks stay contiguous; new data goes after them.
        s.bitBuffer[0] = s.bitBuffer[s.bufferBytes - 2];
        s.bitBuffer[1] = s.bitBuffer[s.bufferBytes - 1];
        int size = input_.ReadByte();
        // End of input without a terminator ends decoding silently.
        if (size < 0) return false;
        if (size == 0) {
            s.zeroBlockSeen = true;
            s.exhausted = true;
        } else if (input_.Remaining() < static_cast<uint64_t>(size)) {
            warn_(gif::msg::kPrematureEnd);
            size = static_cast<int>(input_.Remaining());
        }
        if (size > 0) ReadExact(input_, s.bitBuffer + kLzwCarryBytes, static_cast<size_t>(size));
        s.bufferBytes = size + kLzwCarryBytes;
        // The unread bits keep their place at the end of the carried bytes: the position is
        // rebased from the old end to the end of the carry.
        s.bitPosition = s.bitPosition - s.bitEnd + 8 * kLzwCarryBytes;
        s.bitEnd = s.bufferBytes * 8;
    } while (s.bitPosition + width > s.bitEnd);
    return true;
}

int LzwDecoder::NextCode(int width) {
    LzwDecoderState& s = state_;
    if (s.fresh) {
        // A fresh decoder first returns a clear code it never read, so the table is reset before
        // the first real code.
        s.fresh = false;
        return s.clearCode;
    }
    if (s.bitPosition + width >= s.bitEnd && !Refill(width)) return -1;
    const uint8_t* p = s.bitBuffer + (s.bitPosition >> 3);
    // Three little-endian bytes cover any code of up to 17 bits at any bit offset. At bit position
    // 13 and width 3, the code is bits 5 to 7 of byte 1.
    uint32_t bits = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                    (static_cast<uint32_t>(p[2]) << 16);
    int code = static_cast<int>((bits >> (s.bitPosition & 7)) & ((1u << width) - 1));
    s.bitPosition += width;
    return code;
}

void LzwDecoder::ResetTable() {
    LzwDecoderState& s = state_;
    std::memset(s.prefix, 0, sizeof s.prefix);
    // Codes below the clear code are roots that stand for themselves; every entry above them is
    // zeroed.
    for (int code = 0; code < s.clearCode; ++code) s.suffix[code] = static_cast<uint8_t>(code);
    std::memset(s.suffix + s.clearCode, 0, sizeof s.suffix - static_cast<size_t>(s.clearCode));
    s.codeWidth = s.minimumCodeSize + 1;
    s.growthThreshold = 2 * s.clearCode;
    s.nextFreeCode = s.clearCode + 2;
    s.stackDepth = 0;
}

void LzwDecoder::SkipToBlockTerminator() {
    for (;;) {
        int size = input_.ReadByte();
        // Skips the remaining sub-blocks, so the input ends just after the zero terminator.
        if (size <= 0) return;
        input_.Skip(static_cast<uint64_t>(size));
    }
}

// NextPixel with an empty stack: takes one code and returns its first pixel,
// leaving the rest of its string on the stack.
inline int LzwDecoder::DecodeCode() {
    LzwDecoderState& s = state_;
    int code = NextCode(s.codeWidth);
    if (code < 0) return code;
    if (code == s.clearCode) {
        ResetTable();
        // Repeated clear codes are passed over. The first code after them is output as a literal
        // and adds no entry.
        do {
            code = NextCode(s.codeWidth);
        } while (code == s.clearCode);
        if (code < 0) return code;
        s.firstPixel = static_cast<uint8_t>(code);
        s.previousCode = code;
        return code;
    }
    if (code == s.endCode) {
        s.endReported = true;
        // Unless the terminator was already read, the rest of the data is skipped. The -2 result
        // tells an end code apart from -1, which means missing data.
        if (!s.zeroBlockSeen) SkipToBlockTerminator();
        return -2;
    }
    const int incoming = code;
    // A code one past the table means the previous string plus its own first pixel. That pixel is
    // pushed first, so it comes out last.
    if (code >= s.nextFreeCode) {
        s.stack[s.stackDepth++] = s.firstPixel;
        code = s.previousCode;
    }
    // The prefix chain is walked back to a root, pushing suffixes, so popping the stack yields the
    // string in order.
    while (code >= s.clearCode) {
        if (s.stackDepth == kLzwStackSize) return s.stack[--s.stackDepth];
        s.stack[s.stackDepth++] = s.suffix[code];
        // An entry that is its own prefix would loop forever, so it fails the load.
        if (s.prefix[code] == code) throw EGifError(gif::msg::kCircularEntry);
        code = s.prefix[code];
    }
    s.firstPixel = s.suffix[code];
    s.stack[s.stackDepth++] = s.firstPixel;
    // Each code after a literal adds the previous string plus this string's first pixel, until the
    // table is full.
    if (s.nextFreeCode <= kLzwMaxCode) {
        s.prefix[s.nextFreeCode] = static_cast<uint16_t>(s.previousCode);
        s.suffix[s.nextFreeCode] = s.firstPixel;
        ++s.nextFreeCode;
        // With code size 2, adding entry 7 brings nextFreeCode to 8, so the width becomes 4 bits
        // and the threshold 16.
        if (s.nextFreeCode >= s.growthThreshold && s.growthThreshold <= kLzwMaxCode) {
            s.growthThreshold *= 2;
            ++s.codeWidth;
        }
    }
    // The code as read, not the previousCode substituted above, becomes the prefix of the next
    // entry.
    s.previousCode = incoming;
    return s.stack[--s.stackDepth];
}

int LzwDecoder::NextPixel() {
    if (state_.stackDepth > 0) return state_.stack[--state_.stackDepth];
    return DecodeCode();
}

size_t LzwDecoder::ReadPixels(uint8_t* out, size_t count) {
    LzwDecoderState& s = state_;
    size_t done = 0;
    while (done < count) {
        // Stacked pixels are copied in bulk, top first, which is the string's own order.
        if (s.stackDepth > 0) {
            size_t n = std::min(static_cast<size_t>(s.stackDepth), count - done);
            const uint8_t* top = s.stack + s.stackDepth;
            for (size_t i = 0; i < n; ++i) out[done + i] = *--top;
            s.stackDepth -= static_cast<int>(n);
            done += n;
            continue;
        }
        int pixel = DecodeCode();
        // Stops on missing data or on the end code; the caller fills the rest.
        if (pixel < 0) break;
        out[done++] = static_cast<uint8_t>(pixel);
    }
    return done;
}

// Mirrors DecodeCode's table growth without storing strings. It returns false when a code names an
// entry that does not exist yet, and true when the data or the end code is reached.
bool LzwDecoder::ScanCodes() {
    LzwDecoderState& s = state_;
    bool afterClear = false;
    for (;;) {
        const int code = NextCode(s.codeWidth);
        if (code < 0) return true;
        if (code == s.clearCode) {
            s.codeWidth = s.minimumCodeSize + 1;
            s.growthThreshold = 2 * s.clearCode;
            s.nextFreeCode = s.clearCode + 2;
            afterClear = true;
            continue;
        }
        if (afterClear) {
            // Taken as a literal, the end code included; it adds no entry.
            afterClear = false;
            // After a clear, the next free code is the clear code plus 2, so only a code above the
            // end code is refused here.
            if (code >= s.nextFreeCode) return false;
            continue;
        }
        if (code == s.endCode) return true;
        // A code equal to nextFreeCode is allowed, as DecodeCode builds that entry from the
        // previous string.
        if (code > s.nextFreeCode) return false;
        if (s.nextFreeCode <= kLzwMaxCode) {
            ++s.nextFreeCode;
            if (s.nextFreeCode >= s.growthThreshold && s.growthThreshold <= kLzwMaxCode) {
                s.growthThreshold *= 2;
                ++s.codeWidth;
            }
        }
    }
}

bool LzwCodesAreSound(GifInput& input) {
    const int minimumCodeSize = input.ReadByte();
    // A missing code size byte counts as sound. Warnings are dropped because only the answer is
    // used.
    if (minimumCodeSize < 0) return true;
    const GifWarningFn quiet = [](const char*) {};
    LzwDecoder decoder(input, static_cast<uint8_t>(minimumCodeSize), quiet);
    return decoder.ScanCodes();
}

namespace {

// Rows of an interlaced frame in the order they are stored: 0, 8, 16, ...,
// then 4, 12, ..., then 2, 6, ..., then 1, 3, ....
class InterlacedRows {
public:
    explicit InterlacedRows(uint32_t height) : height_(height) {}
    uint32_t Row() const { return row_; }
    void Advance() {
        // Height 10 gives rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9. Passes 0 and
        // 1 both step 8, so the step is halved only from pass 1 on.
        row_ += step_;
        while (row_ >= height_) {
            if (pass_ > 0) step_ /= 2;
            ++pass_;
            row_ = step_ / 2;
        }
    }

private:
    uint32_t height_;                    // 1 .. 65535
    uint32_t row_ = 0;                   // 0 .. height_ - 1
    uint32_t step_ = kInterlaceFirstStep;  // 8, 8, 4, 2, 1
    int pass_ = 0;                       // 0 .. 4
};

}  // namespace

void DecodeRaster(GifInput& input, const LzwFrameInfo& frame, uint8_t* pixels,
                  const GifWarningFn& warn) {
    const size_t width = frame.width;
    const uint32_t height = frame.height;
    const size_t total = width * height;
    const uint8_t fill = frame.fillValue;
    int minimumCodeSize = input.ReadByte();
    if (minimumCodeSize < 0) {
        // Without a code size byte every pixel takes the fill value; a zero fill is already in the
        // zeroed buffer.
        if (fill != 0 && total != 0) std::memset(pixels, fill, total);
        return;
    }
    LzwDecoder decoder(input, static_cast<uint8_t>(minimumCodeSize), warn);
    if (!frame.interlaced) {
        size_t done = total ? decoder.ReadPixels(pixels, total) : 0;
        // Pixels past what the data yields take the fill value.
        if (done < total && fill != 0) std::memset(pixels + done, fill, total - done);
    } else if (total != 0) {
        InterlacedRows rows(height);
        uint32_t filled = 0;
        bool stopped = false;
        for (; filled < height; ++filled, rows.Advance()) {
            uint8_t* row = pixels + static_cast<size_t>(rows.Row()) * width;
            if (stopped) {
                // Once the decoder stops, the remaining rows need only the fill value, which the
                // zeroed buffer already holds when it is 0.
                if (fill == 0) break;
                std::memset(row, fill, width);
                continue;
            }
            size_t done = decoder.ReadPixels(row, width);
            if (done < width) {
                stopped = true;
                if (fill != 0) std::memset(row + done, fill, width - done);
            }
        }
    }
    // One more pixel is asked for. With the stack empty, this reads the next code, so an end code
    // that directly follows the last pixel is consumed and the sub-blocks up to the terminator are
    // skipped.
    if (!decoder.EndReported()) decoder.NextPixel();
}

}  // namespace palimora

/*
 * Decodes run-length bitmap data by reading the encoded bytes in pairs and writing palette indices
 * into rows counted up from the bottom of the target. RleDecoder keeps the read position, column
 * and row in RleState. Run sends each pair to an encoded run, an escape (end of line, end of
 * bitmap, delta) or an absolute run. Each write is cut at the row's width, and each move is capped
 * at the picture's width and height. 4-bit indices are packed two per byte, the even column in the
 * high nibble.
 */
#include "codecs/bmp/Rle.h"

#include <algorithm>
#include <cstring>

namespace palimora::bmp {

namespace {

// Decoder state; every step consumes at least two data bytes, so the loop
// ends after at most size / 2 steps.
struct RleState {
    const uint8_t* data = nullptr;  // encoded bytes
    size_t size = 0;                // count of encoded bytes
    size_t pos = 0;                 // next byte to read, 0 .. size
    int64_t x = 0;                  // column, 0 .. width (width: past the row end)
    int64_t y = 0;                  // row from the bottom, 0 .. height (height: done)
};

// Column x lives in byte x / 2: an even x sets the high nibble and an odd x the low one, and the
// other half of the byte is kept. For example, x = 3 writes the low nibble of byte 1.
inline void PutNibble(uint8_t* row, int64_t x, uint8_t value) {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (value & 0x0F))
                : static_cast<uint8_t>((b & 0x0F) | (value << 4));
}

class RleDecoder {
public:
    RleDecoder(RleKind kind, const uint8_t* data, size_t size, const RleTarget& target)
        : kind_(kind), target_(target) {
        s_.data = data;
        s_.size = size;
    }

    void Run() {
        // The loop also stops when fewer than two bytes remain. y is always below height inside
        // the loop, so Row() never points past the top row.
        while (s_.y < target_.height && s_.size - s_.pos >= 2) {
            const uint8_t count = s_.data[s_.pos];
            const uint8_t second = s_.data[s_.pos + 1];
            s_.pos += 2;
            if (count != kRleEscape) {
                EncodedRun(count, second);
            } else if (second == kRleEndOfLine) {
                s_.x = 0;
                ++s_.y;
            } else if (second == kRleEndOfBitmap) {
                return;
            } else if (second == kRleDelta) {
                // A delta whose two offset bytes are cut off ends decoding, as the end of the data
                // would.
                if (s_.size - s_.pos < 2) return;
                Advance(s_.data[s_.pos], s_.data[s_.pos + 1]);
                s_.pos += 2;
            } else {
                AbsoluteRun(second);
            }
        }
    }

private:
    // rowStep may be negative, so rows can run upward or downward in memory.
    uint8_t* Row() const { return target_.bottomRow + s_.y * target_.rowStep; }

    // Pixels [x, x + count) that fall inside the row.
    int64_t Visible(int64_t count) const {
        // For example, width 10, x 8 and count 5 give 2. A column already at width gives 0.
        return std::clamp<int64_t>(target_.width - s_.x, 0, count);
    }

    void Advance(uint8_t dx, uint8_t dy) {
        s_.x = std::min<int64_t>(s_.x + dx, target_.width);
        s_.y = std::min<int64_t>(s_.y + dy, target_.height);
    }

    // For 4-bit data the two nibbles of value alternate from the run's first pixel on, high first,
    // whatever the parity of x.
    void EncodedRun(uint8_t count, uint8_t value) {
        const int64_t n = Visible(count);
        if (n > 0) {
            uint8_t* row = Row();
            if (kind_ == RleKind::Rle8) {
                std::memset(row + s_.x, value, static_cast<size_t>(n));
            } else {
                const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4),
                                         static_cast<uint8_t>(value & 0x0F)};
                for (int64_t i = 0; i < n; ++i) PutNibble(row, s_.x + i, pair[i & 1]);
            }
        }
        // The column moves by the whole count, including the pixels that were dropped, so a later
        // run cannot wrap onto this row's start.
        s_.x = std::min<int64_t>(s_.x + count, target_.width);
    }

    // For example, 4-bit with count 5 needs 3 literal bytes, padded to 4; 8-bit with count 3 needs
    // 3, padded to 4. Data cut short limits how many pixels are drawn, but the column still moves
    // by count.
    void AbsoluteRun(uint8_t count) {
        // Literal bytes, padded to an even count.
        size_t bytes = kind_ == RleKind::Rle8 ? count : (size_t{count} + 1) / 2;
        const size_t available = std::min(bytes, s_.size - s_.pos);
        const uint8_t* src = s_.data + s_.pos;
        int64_t pixels = kind_ == RleKind::Rle8 ? static_cast<int64_t>(available)
                                                : std::min<int64_t>(count, int64_t(available) * 2);
        const int64_t n = Visible(pixels);
        if (n > 0) {
            uint8_t* row = Row();
            if (kind_ == RleKind::Rle8) {
                std::memcpy(row + s_.x, src, static_cast<size_t>(n));
            } else {
                for (int64_t i = 0; i < n; ++i)
                    PutNibble(row, s_.x + i, (i & 1) ? (src[i >> 1] & 0x0F) : (src[i >> 1] >> 4));
            }
        }
        s_.x = std::min<int64_t>(s_.x + count, target_.width);
        bytes += bytes & 1;
        // The position stops at the end of the data, even when the padded run reaches past it.
        s_.pos = bytes >= s_.size - s_.pos ? s_.size : s_.pos + bytes;
    }

    RleKind kind_;
    RleTarget target_;
    RleState s_;
};

}  // namespace

void DecodeRle(RleKind kind, const uint8_t* data, size_t size, const RleTarget& target) {
    // A null pointer or an empty picture leaves the target untouched. A size of 0 simply ends the
    // loop at once.
    if (!data || !target.bottomRow || target.width <= 0 || target.height <= 0) return;
    RleDecoder(kind, data, size, target).Run();
}

}  // namespace palimora::bmp

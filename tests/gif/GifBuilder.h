#pragma once
// Builds GIF byte streams block by block for the tests: each case states
// the blocks it needs and breaks exactly the field it is about.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace palimora::testing {

using Bytes = std::vector<uint8_t>;

// Packs codes least significant bit first.
class CodeWriter {
public:
    CodeWriter& Put(int code, int width) {
        for (int i = 0; i < width; ++i) {
            if (bit_ % 8 == 0) bytes_.push_back(0);
            if ((code >> i) & 1) bytes_.back() |= static_cast<uint8_t>(1u << (bit_ % 8));
            ++bit_;
        }
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    size_t bit_ = 0;
};

// A plain GIF LZW encoder: clear code first, widths grow as a decoder grows
// them, a clear code when the table is full, the end code last.
inline Bytes LzwEncode(const Bytes& pixels, int minimumCodeSize) {
    const int clear = 1 << minimumCodeSize;
    const int end = clear + 1;
    CodeWriter out;
    int width = minimumCodeSize + 1;
    int next = clear + 2;
    std::map<std::pair<int, int>, int> table;
    out.Put(clear, width);
    if (pixels.empty()) {
        out.Put(end, width);
        return out.bytes();
    }
    int current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const int pixel = pixels[i];
        auto found = table.find({current, pixel});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        out.Put(current, width);
        if (next >= 4094) {
            out.Put(clear, width);
            table.clear();
            width = minimumCodeSize + 1;
            next = clear + 2;
        } else {
            table[{current, pixel}] = next++;
            if (next - 1 >= (1 << width) && width < 12) ++width;
        }
        current = pixel;
    }
    out.Put(current, width);
    // The decoder defines one more entry on the last code.
    if (next - 1 + 1 >= (1 << width) && width < 12 && next < 4096) ++width;
    out.Put(end, width);
    return out.bytes();
}

class GifBuilder {
public:
    GifBuilder& Raw(std::initializer_list<uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    GifBuilder& Raw(const Bytes& bytes) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    GifBuilder& Text(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    GifBuilder& U16(uint16_t v) { return Raw({static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }

    // Signature plus Logical Screen Descriptor; globalEntries 0 means no
    // global table, else a power of two 2..256 whose colours ColorTable makes.
    GifBuilder& Header(uint16_t width, uint16_t height, int globalEntries, const char* signature = "GIF89a") {
        Text(signature);
        U16(width).U16(height);
        Raw({globalEntries ? static_cast<uint8_t>(0x80 | 0x70 | SizeField(globalEntries)) : uint8_t{0}, 0, 0});
        if (globalEntries) ColorTable(globalEntries);
        return *this;
    }
    // Entry i is (i, 255 - i, i * 7 mod 256) unless colours are given.
    GifBuilder& ColorTable(int entries, const std::vector<std::array<uint8_t, 3>>& colours = {}) {
        for (int i = 0; i < entries; ++i) {
            if (static_cast<size_t>(i) < colours.size()) {
                Raw({colours[i][0], colours[i][1], colours[i][2]});
            } else {
                Raw({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
            }
        }
        return *this;
    }
    GifBuilder& GraphicControl(bool transparent, uint8_t index, uint16_t delay = 0) {
        Raw({0x21, 0xF9, 4, static_cast<uint8_t>(transparent ? 1 : 0)});
        U16(delay);
        return Raw({index, 0});
    }
    GifBuilder& Comment(const std::string& text) {
        Raw({0x21, 0xFE, static_cast<uint8_t>(text.size())}).Text(text);
        return Raw({0});
    }
    // Application extension with the given Block Size, identifier bytes and
    // data sub-blocks (each written with its size byte), then a terminator.
    GifBuilder& Application(uint8_t blockSize, const std::string& identifier,
                            const std::vector<Bytes>& subBlocks) {
        Raw({0x21, 0xFF, blockSize}).Text(identifier);
        for (const Bytes& b : subBlocks) Raw({static_cast<uint8_t>(b.size())}).Raw(b);
        return Raw({0});
    }
    // Image Descriptor; localEntries 0 means no local table.
    GifBuilder& Image(uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                      int localEntries = 0, bool interlaced = false) {
        Raw({0x2C});
        U16(left).U16(top).U16(width).U16(height);
        uint8_t packed = static_cast<uint8_t>((localEntries ? 0x80 | SizeField(localEntries) : 0) |
                                              (interlaced ? 0x40 : 0));
        Raw({packed});
        if (localEntries) ColorTable(localEntries);
        return *this;
    }
    // Minimum code size, the data cut into sub-blocks of the given size,
    // and the Block Terminator unless left out.
    GifBuilder& Data(int minimumCodeSize, const Bytes& data, size_t subBlockSize = 255,
                     bool terminator = true) {
        Raw({static_cast<uint8_t>(minimumCodeSize)});
        for (size_t i = 0; i < data.size(); i += subBlockSize) {
            size_t n = std::min(subBlockSize, data.size() - i);
            Raw({static_cast<uint8_t>(n)});
            bytes_.insert(bytes_.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
        }
        if (terminator) Raw({0});
        return *this;
    }
    // A whole frame of pixels, LZW-encoded.
    GifBuilder& Pixels(const Bytes& pixels, int minimumCodeSize = 8, size_t subBlockSize = 255) {
        return Data(minimumCodeSize, LzwEncode(pixels, minimumCodeSize), subBlockSize);
    }
    GifBuilder& Trailer() { return Raw({0x3B}); }

    const Bytes& bytes() const { return bytes_; }
    Bytes Take() { return std::move(bytes_); }

private:
    static uint8_t SizeField(int entries) {
        uint8_t field = 0;
        while ((2 << field) < entries) ++field;
        return field;
    }
    Bytes bytes_;
};

}  // namespace palimora::testing

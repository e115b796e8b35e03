#pragma once
// Builds PNG byte streams for decoder tests: chunks get their lengths and
// CRCs filled in (or a deliberately wrong CRC), image data is compressed
// with zlib, and rows are packed and interlaced the way an encoder would.
#include <zlib.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace palimora::testing {

using Bytes = std::vector<uint8_t>;

inline void PutUInt32BE(Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void PutUInt16BE(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline Bytes Zlib(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

class PngBuilder {
public:
    explicit PngBuilder(bool signature = true) {
        if (signature) bytes_ = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    }

    // A chunk with its length and CRC; breakCrc flips the CRC's low bit.
    PngBuilder& Chunk(const std::string& type, const Bytes& data, bool breakCrc = false) {
        PutUInt32BE(bytes_, static_cast<uint32_t>(data.size()));
        size_t typeAt = bytes_.size();
        bytes_.insert(bytes_.end(), type.begin(), type.end());
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        uLong crc = crc32(0, bytes_.data() + typeAt, static_cast<uInt>(4 + data.size()));
        PutUInt32BE(bytes_, static_cast<uint32_t>(crc) ^ (breakCrc ? 1u : 0u));
        return *this;
    }

    PngBuilder& Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType,
                     uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0) {
        Bytes d;
        PutUInt32BE(d, width);
        PutUInt32BE(d, height);
        d.insert(d.end(), {depth, colourType, compression, filter, interlace});
        return Chunk("IHDR", d);
    }

    // The compressed data in chunks of at most piece bytes (0: one chunk).
    PngBuilder& Idat(const Bytes& zdata, size_t piece = 0) {
        if (piece == 0) return Chunk("IDAT", zdata);
        for (size_t at = 0; at < zdata.size(); at += piece)
            Chunk("IDAT", Bytes(zdata.begin() + static_cast<std::ptrdiff_t>(at),
                                zdata.begin() + static_cast<std::ptrdiff_t>(std::min(zdata.size(), at + piece))));
        return *this;
    }

    PngBuilder& Text(const std::string& keyword, const std::string& text) {
        Bytes d(keyword.begin(), keyword.end());
        d.push_back(0);
        d.insert(d.end(), text.begin(), text.end());
        return Chunk("tEXt", d);
    }

    PngBuilder& Iend() { return Chunk("IEND", {}); }
    PngBuilder& Raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }

    const Bytes& Data() const { return bytes_; }

private:
    Bytes bytes_;
};

// One image described by its samples: pixels[y][x] holds the samples of a
// pixel (1 for gray and palette, 2 gray+alpha, 3 truecolour, 4 with alpha).
struct SampleImage {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 8;
    int samples = 1;
    std::vector<std::vector<uint32_t>> values;  // row-major, width * samples per row

    uint32_t At(uint32_t x, uint32_t y, int s) const {
        return values[y][static_cast<size_t>(x) * static_cast<size_t>(samples) + static_cast<size_t>(s)];
    }
};

// Packs the given columns of row y as PNG bytes, most significant first.
inline Bytes PackRow(const SampleImage& img, uint32_t y, uint32_t xStart, uint32_t xStep) {
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (uint32_t x = xStart; x < img.width; x += xStep) {
        for (int s = 0; s < img.samples; ++s) {
            uint32_t v = img.At(x, y, s);
            if (img.depth == 16) {
                PutUInt16BE(out, static_cast<uint16_t>(v));
            } else if (img.depth == 8) {
                out.push_back(static_cast<uint8_t>(v));
            } else {
                acc = (acc << img.depth) | v;
                bits += img.depth;
                if (bits == 8) {
                    out.push_back(static_cast<uint8_t>(acc));
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    return out;
}

// The filtered (filter None) image data, interlaced with Adam7 when asked.
inline Bytes RawImageData(const SampleImage& img, bool adam7 = false) {
    static const std::array<std::array<uint32_t, 4>, 7> kPasses = {{
        {0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4}, {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}}};
    Bytes raw;
    if (!adam7) {
        for (uint32_t y = 0; y < img.height; ++y) {
            raw.push_back(0);
            Bytes row = PackRow(img, y, 0, 1);
            raw.insert(raw.end(), row.begin(), row.end());
        }
        return raw;
    }
    for (const auto& p : kPasses) {
        if (p[0] >= img.width) continue;
        for (uint32_t y = p[2]; y < img.height; y += p[3]) {
            raw.push_back(0);
            Bytes row = PackRow(img, y, p[0], p[1]);
            raw.insert(raw.end(), row.begin(), row.end());
        }
    }
    return raw;
}

}  // namespace palimora::testing

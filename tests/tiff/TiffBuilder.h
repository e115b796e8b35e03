#pragma once
// Builders of TIFF files for the tests: pictures written by libtiff in a
// chosen form (the variants the reader must read), and small classic files
// laid out byte by byte (directory first, then the strips) for the malformed
// cases, where each case changes one field or cuts the data.
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace palimora::testing {

// One picture's stored form as libtiff writes it.
struct TiffForm {
    int width = 37;
    int height = 23;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t bits = 8;
    uint16_t samples = 3;         // all samples, extra ones included
    uint16_t extra = 0;           // 0, or EXTRASAMPLE_* of one extra sample (the last)
    uint16_t planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    uint16_t predictor = PREDICTOR_NONE;
    uint32_t rowsPerStrip = 5;
    uint32_t tileWidth = 0;       // tiles of tileWidth x tileLength when nonzero
    uint32_t tileLength = 0;
    uint16_t orientation = 0;     // the Orientation tag, when nonzero
    bool bigTiff = false;
    bool bigEndian = false;
    int pages = 1;                // further pages are half as wide and high, other content
};

// Sample c of pixel (x, y) of page `page`, within 0 .. 2^bits - 1: every
// sample varies across the picture, and an alpha sample runs from clear to
// opaque.
inline uint32_t SampleAt(const TiffForm& form, int page, int x, int y, int c) {
    const uint32_t top = (uint32_t{1} << form.bits) - 1;
    if (form.extra != 0 && c == form.samples - 1) {
        const uint32_t ramp = static_cast<uint32_t>(x) * top / static_cast<uint32_t>(std::max(1, form.width - 1));
        return y % 2 == 0 ? ramp : top - ramp;
    }
    const uint64_t mix = static_cast<uint64_t>(x) * 2654435761u + static_cast<uint64_t>(y) * 40503u +
                         static_cast<uint64_t>(c) * 977u + static_cast<uint64_t>(page) * 12345u;
    if (form.compression == COMPRESSION_JPEG) {
        // Smooth content, as photographs are.
        return static_cast<uint32_t>((x * 5 + y * 3 + c * 60 + page * 40) % 256);
    }
    return static_cast<uint32_t>((mix >> 7) & top);
}

// The colour map of a palette picture: 3 * 2^bits 16-bit entries.
inline std::vector<uint16_t> ColourMap(uint16_t bits) {
    const size_t count = size_t{1} << bits;
    std::vector<uint16_t> map(3 * count);
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>((i * 40503u + 17) * 257u);
    return map;
}

// Samples of one row of one plane (all samples when contiguous) packed as
// libtiff takes them: bits below 8 from the high bit down, 16 bits native.
inline std::vector<uint8_t> PackedRow(const TiffForm& form, int page, int width, int y, int plane) {
    const bool separate = form.planar == PLANARCONFIG_SEPARATE;
    const int perPixel = separate ? 1 : form.samples;
    std::vector<uint8_t> row((static_cast<size_t>(width) * perPixel * form.bits + 7) / 8);
    size_t bit = 0;
    for (int x = 0; x < width; ++x)
        for (int s = 0; s < perPixel; ++s) {
            const uint32_t v = SampleAt(form, page, x, y, separate ? plane : s);
            if (form.bits == 16) {
                const uint16_t word = static_cast<uint16_t>(v);
                std::memcpy(&row[bit / 8], &word, 2);
            } else if (form.bits == 8) {
                row[bit / 8] = static_cast<uint8_t>(v);
            } else {
                row[bit / 8] |= static_cast<uint8_t>(v << (8 - form.bits - bit % 8));
            }
            bit += form.bits;
        }
    return row;
}

// Writes the picture with libtiff; false when libtiff refuses.
bool WriteTiff(const std::string& path, const TiffForm& form);

// A classic little-endian file laid out as header, directory at offset 8,
// the directory's long values, then the strips. StripOffsets and
// StripByteCounts (TileOffsets and TileByteCounts) follow the strips
// unless set here.
class ClassicTiff {
public:
    void Set(uint16_t tag, std::vector<uint32_t> values, bool asLong = false) {
        fields_[tag] = Field{asLong, std::move(values)};
    }
    void Erase(uint16_t tag) { fields_.erase(tag); }
    // Lays the pieces out as tiles of width x length instead of strips.
    void UseTiles(uint32_t width, uint32_t length) {
        tiles_ = true;
        Erase(TIFFTAG_ROWSPERSTRIP);
        Set(TIFFTAG_TILEWIDTH, {width}, true);
        Set(TIFFTAG_TILELENGTH, {length}, true);
    }
    std::vector<std::vector<uint8_t>>& Strips() { return strips_; }
    std::vector<uint8_t> Bytes() const;

private:
    struct Field {
        bool asLong = false;  // LONG, else SHORT
        std::vector<uint32_t> values;
    };
    std::map<uint16_t, Field> fields_;
    std::vector<std::vector<uint8_t>> strips_;  // strips, or tiles row by row
    bool tiles_ = false;
};

// An 8-bit RGB picture of the given size in strips of rowsPerStrip rows,
// uncompressed, each sample (x + 2y + 3c) mod 256.
ClassicTiff PlainRgb(uint32_t width, uint32_t height, uint32_t rowsPerStrip);
// The same picture with its strips as libtiff codes them with compression.
ClassicTiff CodedRgb(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t compression);

}  // namespace palimora::testing

#pragma once
// Builds bitmap files field by field, so a test can break exactly one of
// them. Every field holds a valid default; Build() lays them out in file
// order and fills in what the test leaves unset (file size, data offset).
#include <cstdint>
#include <optional>
#include <vector>

namespace palimora::testing {

struct BmpBuilder {
    uint8_t type0 = 'B';
    uint8_t type1 = 'M';
    std::optional<uint32_t> fileSize;    // unset: the real size
    std::optional<uint32_t> dataOffset;  // unset: right after the colour table
    uint32_t headerSize = 40;            // 12 writes a core header
    int32_t width = 2;
    int32_t height = 2;
    uint16_t planes = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t clrUsed = 0;
    // Written after a 40-byte header, or inside a header of 52 bytes or more.
    std::vector<uint32_t> masks;
    // Colour table entries as (blue, green, red); written 3 or 4 bytes each.
    std::vector<std::vector<uint8_t>> colours;
    std::vector<uint8_t> pixels;
    // Cut the finished file to this many bytes.
    std::optional<size_t> truncateAt;

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto u16 = [&](uint32_t v) {
            out.push_back(static_cast<uint8_t>(v));
            out.push_back(static_cast<uint8_t>(v >> 8));
        };
        auto u32 = [&](uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        const bool core = headerSize == 12;
        out.push_back(type0);
        out.push_back(type1);
        u32(0);  // file size, patched below
        u32(0);  // reserved
        u32(0);  // data offset, patched below
        const size_t headerStart = out.size();
        u32(headerSize);
        if (core) {
            u16(static_cast<uint32_t>(width));
            u16(static_cast<uint32_t>(height));
            u16(planes);
            u16(bitCount);
        } else {
            u32(static_cast<uint32_t>(width));
            u32(static_cast<uint32_t>(height));
            u16(planes);
            u16(bitCount);
            u32(compression);
            u32(sizeImage);
            u32(2835);  // 72 dpi
            u32(2835);
            u32(clrUsed);
            u32(0);  // important colours
            if (headerSize >= 52)
                for (size_t i = 0; i < 3; ++i) u32(i < masks.size() ? masks[i] : 0);
            // Whatever else a larger header holds stays zero.
            // A header size past what any header holds only claims it.
            const size_t written = headerSize < 4 ? 4 : headerSize > 256 ? 256 : headerSize;
            out.resize(headerStart + written);
            if (headerSize == 40)
                for (uint32_t m : masks) u32(m);
        }
        for (const auto& c : colours) {
            for (size_t i = 0; i < 3; ++i) out.push_back(i < c.size() ? c[i] : 0);
            if (!core) out.push_back(0);
        }
        const size_t offset = out.size();
        out.insert(out.end(), pixels.begin(), pixels.end());
        auto patch = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        patch(2, fileSize.value_or(static_cast<uint32_t>(out.size())));
        patch(10, dataOffset.value_or(static_cast<uint32_t>(offset)));
        if (truncateAt && *truncateAt < out.size()) out.resize(*truncateAt);
        return out;
    }
};

}  // namespace palimora::testing

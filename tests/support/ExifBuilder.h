#pragma once
// Builds EXIF blocks for the orientation tests of every format that
// carries one.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/Orientation.h"

namespace palimora::testing {

// An EXIF block in TIFF layout whose first directory holds the orientation
// entry after one unrelated entry; each field can be broken on its own.
struct ExifBuilder {
    bool bigEndian = false;
    bool exifPrefix = false;
    uint16_t magic = 42;
    uint16_t type = 3;  // SHORT
    uint32_t count = 1;
    uint32_t value = 6;
    uint16_t tag = kOrientationTag;
    uint32_t ifdOffset = 8;
    uint16_t entries = 2;
    size_t cutTo = SIZE_MAX;

    void Put16(std::vector<uint8_t>& out, uint16_t v) const {
        if (bigEndian) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    void Put32(std::vector<uint8_t>& out, uint32_t v) const {
        if (bigEndian) Put16(out, uint16_t(v >> 16)), Put16(out, uint16_t(v));
        else Put16(out, uint16_t(v)), Put16(out, uint16_t(v >> 16));
    }
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        if (exifPrefix) out = {'E', 'x', 'i', 'f', 0, 0};
        out.insert(out.end(), bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
        Put16(out, magic);
        Put32(out, ifdOffset);
        Put16(out, entries);
        Put16(out, 271), Put16(out, 2), Put32(out, 4), Put32(out, 0);  // Make, unrelated
        Put16(out, tag), Put16(out, type), Put32(out, count);
        if (type == 3) Put16(out, uint16_t(value)), Put16(out, 0);
        else Put32(out, value);
        Put32(out, 0);  // no next directory
        if (cutTo < out.size()) out.resize(cutTo);
        return out;
    }
};

// The block for one orientation value, as a camera writes it.
inline std::vector<uint8_t> ExifWithOrientation(uint32_t value, bool exifPrefix = false) {
    ExifBuilder b;
    b.value = value;
    b.exifPrefix = exifPrefix;
    return b.Build();
}

}  // namespace palimora::testing

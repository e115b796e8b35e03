#pragma once
// Builders of JPEG test inputs (made with libjpeg itself), a reader of the
// PNM files the library's command-line tools write, and small byte edits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/Bitmap.h"
#include "support/TestSupport.h"

namespace palimora::testing {

// Options of a JPEG made for a test.
struct JpegRecipe {
    int width = 32;
    int height = 24;
    int components = 3;                    // samples per pixel given
    J_COLOR_SPACE in = JCS_RGB;            // colour space of the samples
    J_COLOR_SPACE stored = JCS_UNKNOWN;    // colour space in the file; JCS_UNKNOWN = library default
    bool adobeMarker = true;               // for CMYK/YCCK files
    int quality = 95;
    bool progressive = false;
    bool fullChroma = false;               // every component sampled 1 x 1
    bool arithmetic = false;               // arithmetic coding instead of Huffman
};

// Samples row-major, components interleaved. The library's standard error
// handler ends the test program on a fault, which is fine for a builder.
inline std::vector<uint8_t> MakeJpeg(const JpegRecipe& recipe, const std::vector<uint8_t>& samples) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(recipe.width);
    info.image_height = static_cast<JDIMENSION>(recipe.height);
    info.input_components = recipe.components;
    info.in_color_space = recipe.in;
    jpeg_set_defaults(&info);
    if (recipe.stored != JCS_UNKNOWN) jpeg_set_colorspace(&info, recipe.stored);
    if (recipe.in == JCS_CMYK) info.write_Adobe_marker = recipe.adobeMarker ? TRUE : FALSE;
    if (recipe.fullChroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    jpeg_set_quality(&info, recipe.quality, TRUE);
    if (recipe.progressive) jpeg_simple_progression(&info);
    if (recipe.arithmetic) info.arith_code = TRUE;
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPROW> rows(static_cast<size_t>(recipe.height));
    for (int y = 0; y < recipe.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<JSAMPROW>(samples.data()) +
                                       static_cast<size_t>(y) * static_cast<size_t>(recipe.width * recipe.components);
    jpeg_write_scanlines(&info, rows.data(), static_cast<JDIMENSION>(recipe.height));
    jpeg_finish_compress(&info);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

// A smooth picture with detail in every channel: sample c of pixel (x, y).
inline std::vector<uint8_t> GradientSamples(int width, int height, int components) {
    std::vector<uint8_t> samples(static_cast<size_t>(width * height * components));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                samples[static_cast<size_t>((y * width + x) * components + c)] =
                    static_cast<uint8_t>((x * (3 + c) * 255 / (width > 1 ? width : 1) + y * (7 - c) * 13 + c * 50) & 0xFF);
    return samples;
}

inline std::vector<uint8_t> FlatSamples(int width, int height, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> samples;
    samples.reserve(static_cast<size_t>(width * height) * pixel.size());
    for (int i = 0; i < width * height; ++i) samples.insert(samples.end(), pixel.begin(), pixel.end());
    return samples;
}

// Offset of the first marker FF <code> at or after `from` (not inside
// entropy-coded data, which starts after SOS); npos when absent.
inline size_t FindMarker(const std::vector<uint8_t>& bytes, uint8_t code, size_t from = 2) {
    size_t pos = from;
    while (pos + 4 <= bytes.size() && bytes[pos] == 0xFF) {
        if (bytes[pos + 1] == code) return pos;
        if (bytes[pos + 1] == 0xDA) return std::string::npos;  // entropy data follows
        pos += 2 + (static_cast<size_t>(bytes[pos + 2]) << 8 | bytes[pos + 3]);
    }
    return std::string::npos;
}

// The bytes with every marker segment FF <code> removed (header part only).
inline std::vector<uint8_t> WithoutSegments(std::vector<uint8_t> bytes, uint8_t code) {
    for (size_t pos; (pos = FindMarker(bytes, code)) != std::string::npos;) {
        size_t length = 2 + (static_cast<size_t>(bytes[pos + 2]) << 8 | bytes[pos + 3]);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(pos + length));
    }
    return bytes;
}

// A PNM picture (P5 gray or P6 colour, maxval 255) as rows of samples.
struct Pnm {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 or 3 (R, G, B)
    std::vector<uint8_t> samples;
};

inline bool ReadPnm(const std::string& path, Pnm& pnm) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    size_t pos = 0;
    auto token = [&]() {
        std::string t;
        while (pos < bytes.size()) {
            char c = static_cast<char>(bytes[pos]);
            if (c == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!t.empty()) break;
                ++pos;
            } else {
                t += c;
                ++pos;
            }
        }
        return t;
    };
    std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    pnm.channels = magic == "P5" ? 1 : 3;
    pnm.width = std::atoi(token().c_str());
    pnm.height = std::atoi(token().c_str());
    if (std::atoi(token().c_str()) != 255) return false;
    ++pos;  // the single white-space byte before the samples
    size_t count = static_cast<size_t>(pnm.width) * static_cast<size_t>(pnm.height) * static_cast<size_t>(pnm.channels);
    if (pos + count > bytes.size()) return false;
    pnm.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + count));
    return true;
}

// Writes Bits24 pixels as a P6 file (R, G, B).
inline void WritePpm(const std::string& path, const TBitmap& bgr) {
    std::string header = "P6\n" + std::to_string(bgr.Width()) + " " + std::to_string(bgr.Height()) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (int32_t y = 0; y < bgr.Height(); ++y) {
        const uint8_t* row = bgr.RowBytes(y);
        for (int32_t x = 0; x < bgr.Width(); ++x) {
            bytes.push_back(row[3 * x + 2]);
            bytes.push_back(row[3 * x + 1]);
            bytes.push_back(row[3 * x]);
        }
    }
    WriteFileBytes(path, bytes);
}

// The picture as R, G, B samples (palettes resolved), for comparing with PNM.
inline std::vector<uint8_t> RgbSamples(const TBitmap& picture) {
    TBitmap copy(picture);
    copy.ConvertTo24Bit();
    std::vector<uint8_t> samples;
    samples.reserve(static_cast<size_t>(copy.Width()) * static_cast<size_t>(copy.Height()) * 3);
    for (int32_t y = 0; y < copy.Height(); ++y) {
        const uint8_t* row = copy.RowBytes(y);
        for (int32_t x = 0; x < copy.Width(); ++x) {
            samples.push_back(row[3 * x + 2]);
            samples.push_back(row[3 * x + 1]);
            samples.push_back(row[3 * x]);
        }
    }
    return samples;
}

// True when a command-line tool of the library's programs is on the path.
inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline int RunQuiet(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// The file with its last scan repeated: each repeat is only a warning to
// the library, but every scan passes over its component's blocks. FF DA
// occurs only as a marker: entropy data stuffs every FF with 00.
inline std::vector<uint8_t> WithRepeatedLastScan(std::vector<uint8_t> bytes, int repeats) {
    size_t last = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) last = i;
    std::vector<uint8_t> scan(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end() - 2);
    bytes.resize(bytes.size() - 2);
    for (int i = 0; i < repeats; ++i) bytes.insert(bytes.end(), scan.begin(), scan.end());
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

}  // namespace palimora::testing

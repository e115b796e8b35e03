#pragma once
// Pictures for conformance tests that run the formats' own command-line
// tools: a source picture made here and written as PNG, the tool run on it,
// and the reference the tool decodes read back with libpng, to be compared
// with what our decoder delivers. Link PNG::PNG.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Bitmap.h"

namespace palimora::testing {

// Interleaved samples, channels per pixel: 1 gray, 2 gray+alpha, 3 RGB,
// 4 RGBA; each sample 0..255 (bits 8) or 0..65535 (bits 16).
struct ToolPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    int bits = 8;
    std::vector<uint16_t> samples;

    uint16_t At(int x, int y, int c) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
};

// A picture with gradients, a hard edge and, with alpha, every degree of
// transparency from clear to opaque: lossy coders keep its shape and every
// conversion path has something to get wrong.
inline ToolPicture PatternPicture(int width, int height, int channels) {
    ToolPicture p{width, height, channels, 8, {}};
    p.samples.resize(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool edge = x > width / 2 && y > height / 3;
            const int colour[3] = {(x * 255) / std::max(1, width - 1), (y * 255) / std::max(1, height - 1),
                                   edge ? 230 : 40 + (x + y) % 7};
            const int ramp = (x * 255) / std::max(1, width - 1);
            const int alpha = y % 2 == 0 ? ramp : 255 - ramp;
            uint16_t* s = &p.samples[(static_cast<size_t>(y) * width + x) * channels];
            if (channels <= 2) {
                s[0] = static_cast<uint16_t>((colour[0] + colour[1] + colour[2]) / 3);
            } else {
                for (int c = 0; c < 3; ++c) s[c] = static_cast<uint16_t>(colour[c]);
            }
            if (channels == 2 || channels == 4) s[channels - 1] = static_cast<uint16_t>(alpha);
        }
    return p;
}

// Writes an 8-bit picture as PNG.
inline bool WritePng(const std::string& path, const ToolPicture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    static constexpr png_uint_32 kFormats[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
    image.format = kFormats[p.channels];
    std::vector<uint8_t> bytes(p.samples.begin(), p.samples.end());
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

// Reads a PNG as it is stored (8 or 16 bits a sample), palette expanded.
inline std::optional<ToolPicture> ReadPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ToolPicture p;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_read_update_info(png, info);
    p.width = static_cast<int>(png_get_image_width(png, info));
    p.height = static_cast<int>(png_get_image_height(png, info));
    p.channels = png_get_channels(png, info);
    p.bits = png_get_bit_depth(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<uint8_t> raw(rowBytes * static_cast<size_t>(p.height));
    std::vector<png_bytep> rows(static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; ++y) rows[static_cast<size_t>(y)] = raw.data() + rowBytes * static_cast<size_t>(y);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    const size_t count = static_cast<size_t>(p.width) * p.height * p.channels;
    p.samples.resize(count);
    for (size_t i = 0; i < count; ++i)
        p.samples[i] = p.bits == 16 ? static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]) : raw[i];
    return p;
}

// The picture turned as a HEIF file's properties turn it, in their order:
// crop (width 0: none), quarter turns anticlockwise, then mirrored (mirror
// 0 swaps top and bottom, 1 left and right, -1 none).
struct ToolTransform {
    int cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    int quarterTurns = 0;
    int mirror = -1;
};

inline ToolPicture Transformed(const ToolPicture& p, const ToolTransform& t) {
    ToolPicture out = p;
    auto remap = [&](int width, int height, auto source) {
        ToolPicture next{width, height, out.channels, out.bits, {}};
        next.samples.resize(static_cast<size_t>(width) * height * out.channels);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto [sx, sy] = source(x, y);
                for (int c = 0; c < out.channels; ++c)
                    next.samples[(static_cast<size_t>(y) * width + x) * out.channels + c] = out.At(sx, sy, c);
            }
        out = std::move(next);
    };
    if (t.cropWidth > 0)
        remap(t.cropWidth, t.cropHeight, [&](int x, int y) { return std::pair{x + t.cropX, y + t.cropY}; });
    for (int turn = 0; turn < t.quarterTurns; ++turn) {
        const int w = out.width;
        // Anticlockwise: the new top row is the old right column.
        remap(out.height, out.width, [&](int x, int y) { return std::pair{w - 1 - y, x}; });
    }
    if (t.mirror == 0) {
        const int h = out.height;
        remap(out.width, out.height, [&](int x, int y) { return std::pair{x, h - 1 - y}; });
    } else if (t.mirror == 1) {
        const int w = out.width;
        remap(out.width, out.height, [&](int x, int y) { return std::pair{w - 1 - x, y}; });
    }
    return out;
}

// Runs a shell command with its output discarded; true when it exits 0.
inline bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// How a reference's colour relates to its alpha: a tool may write the
// samples of a premultiplied picture as they were decoded.
enum class AlphaForm { Straight, Premultiplied };

// The reference's pixel as the decoders deliver it: 8 bits (16-bit
// samples rounded), gray replicated, alpha put on white.
inline void ReferenceBgr(const ToolPicture& p, int x, int y, AlphaForm form, int out[3]) {
    auto eight = [&](int c) -> unsigned {
        const unsigned v = p.At(x, y, c);
        return p.bits == 16 ? (v * 255 + 32767) / 65535 : v;
    };
    const bool alpha = p.channels == 2 || p.channels == 4;
    const unsigned a = alpha ? eight(p.channels - 1) : 255;
    for (int c = 0; c < 3; ++c) {
        const unsigned v = p.channels <= 2 ? eight(0) : eight(2 - c);
        out[c] = form == AlphaForm::Straight ? static_cast<int>((v * a + 255 * (255 - a) + 127) / 255)
                                             : static_cast<int>(std::min(255u, v + 255 - a));
    }
}

// The largest difference of any sample between our 24-bit picture and the
// reference, or -1 when their sizes differ. Where is the first pixel with
// that difference.
inline int MaxDifference(const TBitmap& ours, const ToolPicture& reference, std::string* where = nullptr,
                         AlphaForm form = AlphaForm::Straight) {
    if (ours.Width() != reference.width || ours.Height() != reference.height ||
        ours.Layout() != PixelLayout::Bits24)
        return -1;
    int worst = 0;
    for (int y = 0; y < reference.height; ++y) {
        const uint8_t* row = ours.RowBytes(y);
        for (int x = 0; x < reference.width; ++x) {
            int expected[3];
            ReferenceBgr(reference, x, y, form, expected);
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(row[x * 3 + c] - expected[c]);
                if (d > worst) {
                    worst = d;
                    if (where)
                        *where = "(" + std::to_string(x) + "," + std::to_string(y) + ") channel " +
                                 std::to_string(c) + ": ours " + std::to_string(row[x * 3 + c]) +
                                 ", reference " + std::to_string(expected[c]);
                }
            }
        }
    }
    return worst;
}

}  // namespace palimora::testing

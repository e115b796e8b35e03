#pragma once
// Helpers of the WebP tests: source pictures written as PAM for the
// command-line encoders, the decoders' PPM/PAM output read back, pictures
// flattened on white the way the reader does, and a small RIFF builder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "support/TestSupport.h"

namespace palimora::testing {

// Samples in R, G, B(, A) order, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 or 4
    std::vector<uint8_t> samples;
};

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in dir, its output discarded; true when it succeeded.
inline bool RunIn(const TempDir& dir, const std::string& command) {
    const std::string line = "cd '" + dir.Path().string() + "' && { " + command + "; } >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// Varied colours (every channel changes along both sides; seed moves them)
// and, with alpha, a ramp from transparent at the left to opaque at the
// right with a few rows of partial alpha everywhere.
inline Picture SourcePicture(int width, int height, bool alpha, int seed = 0) {
    Picture p{width, height, alpha ? 4 : 3, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            p.samples.push_back(static_cast<uint8_t>(x * 7 + y * 3 + seed));
            p.samples.push_back(static_cast<uint8_t>(y * 11 + seed * 5));
            p.samples.push_back(static_cast<uint8_t>((x * y * 13) ^ (seed * 29)));
            if (alpha) p.samples.push_back(static_cast<uint8_t>(y % 5 == 0 ? 128 : x * 255 / (width - 1)));
        }
    }
    return p;
}

inline Picture Uniform(int width, int height, uint8_t value) {
    return Picture{width, height, 3, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, value)};
}

inline void WritePam(const std::string& path, const Picture& p) {
    std::ofstream out(path, std::ios::binary);
    out << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH " << p.channels << "\nMAXVAL 255\nTUPLTYPE "
        << (p.channels == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(p.samples.data()), std::streamsize(p.samples.size()));
}

// Reads the PPM (P6) or PAM (P7, RGB or RGB_ALPHA) the decoder wrote.
inline std::optional<Picture> ReadPnm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    Picture p;
    int maxval = 0;
    if (magic == "P6") {
        in >> p.width >> p.height >> maxval;
        in.get();
    } else if (magic == "P7") {
        std::string key;
        while (in >> key && key != "ENDHDR") {
            if (key == "WIDTH")
                in >> p.width;
            else if (key == "HEIGHT")
                in >> p.height;
            else if (key == "DEPTH")
                in >> p.channels;
            else if (key == "MAXVAL")
                in >> maxval;
            else
                std::getline(in, key);
        }
        in.get();
    } else {
        return std::nullopt;
    }
    if (maxval != 255 || p.width <= 0 || p.height <= 0 || (p.channels != 3 && p.channels != 4)) return std::nullopt;
    p.samples.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    in.read(reinterpret_cast<char*>(p.samples.data()), std::streamsize(p.samples.size()));
    if (!in) return std::nullopt;
    return p;
}

// The picture's R, G, B flattened on white, placed at (left, top) of a
// white canvas of the given size.
inline Picture OnWhiteCanvas(const Picture& p, int canvasWidth, int canvasHeight, int left = 0, int top = 0) {
    Picture out = Uniform(canvasWidth, canvasHeight, 255);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* s = &p.samples[(size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels)];
            const uint32_t a = p.channels == 4 ? s[3] : 255;
            uint8_t* d = &out.samples[(size_t(y + top) * size_t(canvasWidth) + size_t(x + left)) * 3];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return out;
}

// A 24-bit picture as R, G, B samples.
inline Picture RgbOf(const TBitmap& bitmap) {
    Picture p = Uniform(bitmap.Width(), bitmap.Height(), 0);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.RowBytes(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            uint8_t* d = &p.samples[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            d[0] = row[x * 3 + 2];
            d[1] = row[x * 3 + 1];
            d[2] = row[x * 3];
        }
    }
    return p;
}

// Where two R, G, B pictures first differ, or "" when they are equal.
inline std::string FirstDifference(const Picture& ours, const Picture& theirs) {
    if (ours.width != theirs.width || ours.height != theirs.height)
        return "size " + std::to_string(ours.width) + "x" + std::to_string(ours.height) + " against " +
               std::to_string(theirs.width) + "x" + std::to_string(theirs.height);
    for (size_t i = 0; i < ours.samples.size(); ++i) {
        if (ours.samples[i] != theirs.samples[i]) {
            const size_t pixel = i / 3;
            std::ostringstream s;
            s << "pixel (" << pixel % size_t(ours.width) << ", " << pixel / size_t(ours.width) << ") channel " << i % 3
              << ": " << int(ours.samples[i]) << " against " << int(theirs.samples[i]);
            return s.str();
        }
    }
    return "";
}

// RIFF pieces in file order.
inline void PutLe16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutLe24(std::vector<uint8_t>& b, uint32_t v) {
    PutLe16(b, v);
    b.push_back(uint8_t(v >> 16));
}
inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
    PutLe16(b, v);
    PutLe16(b, v >> 16);
}

// A chunk with its declared payload size (the payload's length unless
// given) and the pad byte after an odd payload (unless told not to pad).
inline std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& payload,
                                  std::optional<uint32_t> declared = std::nullopt, bool pad = true) {
    std::vector<uint8_t> b(tag, tag + 4);
    PutLe32(b, declared.value_or(uint32_t(payload.size())));
    b.insert(b.end(), payload.begin(), payload.end());
    if (pad && payload.size() % 2 == 1) b.push_back(0);
    return b;
}

// "RIFF", the size of what follows (or the given one), "WEBP", the chunks.
inline std::vector<uint8_t> RiffFile(const std::vector<std::vector<uint8_t>>& chunks,
                                     std::optional<uint32_t> declared = std::nullopt) {
    std::vector<uint8_t> body{'W', 'E', 'B', 'P'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    std::vector<uint8_t> b{'R', 'I', 'F', 'F'};
    PutLe32(b, declared.value_or(uint32_t(body.size())));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// VP8X flags of the extended header.
inline constexpr uint8_t kVp8xExifFlag = 0x08;
inline constexpr uint8_t kVp8xAlphaFlag = 0x10;
inline constexpr uint8_t kVp8xAnimationFlag = 0x02;

inline std::vector<uint8_t> Vp8xChunk(uint8_t flags, uint32_t width, uint32_t height) {
    std::vector<uint8_t> payload{flags, 0, 0, 0};
    PutLe24(payload, width - 1);
    PutLe24(payload, height - 1);
    return Chunk("VP8X", payload);
}

// A TIFF structure whose first IFD holds the orientation tag as a SHORT.
inline std::vector<uint8_t> ExifWithOrientation(uint16_t value, bool bigEndian, bool exifPrefix) {
    std::vector<uint8_t> b;
    if (exifPrefix) b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint16_t v) {
        if (bigEndian) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            PutLe16(b, v);
        }
    };
    auto put32 = [&](uint32_t v) {
        if (bigEndian) {
            put16(uint16_t(v >> 16));
            put16(uint16_t(v));
        } else {
            PutLe32(b, v);
        }
    };
    b.push_back(bigEndian ? 'M' : 'I');
    b.push_back(bigEndian ? 'M' : 'I');
    put16(42);
    put32(8);    // IFD0 right after the header
    put16(2);    // entries
    put16(256);  // image width, LONG, 37: an entry before the orientation
    put16(4);
    put32(1);
    put32(37);
    put16(274);  // orientation, SHORT
    put16(3);
    put32(1);
    put16(value);
    put16(0);
    put32(0);  // no next IFD
    return b;
}

// Offsets of the chunks with the tag, at the top level and inside ANMF
// frames (whose payload starts with 16 bytes of frame header).
inline std::vector<size_t> FindChunks(const std::vector<uint8_t>& file, const char* tag) {
    constexpr size_t kFrameHeaderBytes = 16;
    std::vector<size_t> found;
    auto walk = [&](auto& self, size_t at, size_t end) -> void {
        while (at + 8 <= end) {
            const uint32_t size = uint32_t(file[at + 4]) | uint32_t(file[at + 5]) << 8 | uint32_t(file[at + 6]) << 16 |
                                  uint32_t(file[at + 7]) << 24;
            if (std::equal(tag, tag + 4, file.begin() + long(at))) found.push_back(at);
            if (std::equal(file.begin() + long(at), file.begin() + long(at) + 4, "ANMF") &&
                at + 8 + kFrameHeaderBytes <= end)
                self(self, at + 8 + kFrameHeaderBytes, std::min(end, at + 8 + size));
            at += 8 + size + (size & 1);
        }
    };
    walk(walk, 12, file.size());
    return found;
}

}  // namespace palimora::testing

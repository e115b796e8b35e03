#pragma once
// Source pictures for cjxl that PNG cannot carry: 16-bit PPM, animated
// GIF, and JPEG with an EXIF orientation; each also as the picture a
// decoder should show for it, to compare with.
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora::testing {

// Writes RGB samples (8 or 16 bits) as a binary PPM.
inline void WritePpm(const std::string& path, const ToolPicture& p) {
    std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n" +
                         (p.bits == 16 ? "65535" : "255") + "\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    for (uint16_t s : p.samples) {
        if (p.bits == 16) bytes.push_back(static_cast<uint8_t>(s >> 8));
        bytes.push_back(static_cast<uint8_t>(s));
    }
    WriteFileBytes(path, bytes);
}

// Reads a binary PPM with maxval 255, as djpeg writes it.
inline ToolPicture ReadPpm(const std::string& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    ToolPicture p{0, 0, 3, 8, {}};
    size_t at = 2;
    int fields[3] = {};
    for (int& f : fields) {
        while (at < b.size() && std::isspace(b[at])) ++at;
        while (at < b.size() && std::isdigit(b[at])) f = f * 10 + (b[at++] - '0');
    }
    ++at;
    p.width = fields[0];
    p.height = fields[1];
    p.samples.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return p;
}

// The RGB pattern at 16 bits a sample, every low byte in use.
inline ToolPicture DeepPattern(int width, int height) {
    ToolPicture p = PatternPicture(width, height, 3);
    p.bits = 16;
    for (size_t i = 0; i < p.samples.size(); ++i)
        p.samples[i] = static_cast<uint16_t>(p.samples[i] * 256 + (i * 37) % 256);
    return p;
}

// A two-frame GIF of four colours, each frame covering the whole screen
// with a different arrangement. Returns the first frame as shown.
inline ToolPicture WriteTwoFrameGif(const std::string& path, int width, int height) {
    static const GifColorType kColours[4] = {{200, 30, 10}, {20, 180, 40}, {10, 20, 220}, {250, 240, 60}};
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ColorMapObject* map = GifMakeMapObject(4, kColours);
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    ToolPicture first{width, height, 3, 8, std::vector<uint16_t>(static_cast<size_t>(width) * height * 3, 0)};
    for (int frame = 0; frame < 2; ++frame) {
        const GraphicsControlBlock control = {DISPOSE_DO_NOT, false, 10, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        std::vector<GifPixelType> row(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int index = (x / 3 + y / 2 + frame) % 4;
                row[static_cast<size_t>(x)] = static_cast<GifPixelType>(index);
                if (frame == 0) {
                    uint16_t* s = &first.samples[(static_cast<size_t>(y) * width + x) * 3];
                    s[0] = kColours[index].Red, s[1] = kColours[index].Green, s[2] = kColours[index].Blue;
                }
            }
            EGifPutLine(gif, row.data(), width);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return first;
}

// The marker and identifier of an EXIF block in a JPEG file.
inline constexpr uint8_t kApp1[] = {0xFF, 0xE1};
inline constexpr char kExifIdentifier[] = "Exif\0";  // with its terminator: six bytes
inline constexpr uint16_t kOrientationTag = 0x0112;
inline constexpr uint16_t kTiffShort = 3;

// Inserts an EXIF block recording the orientation right after the JPEG
// file's start-of-image marker.
inline void AddExifOrientation(std::vector<uint8_t>& jpeg, int orientation) {
    if (jpeg.size() < 2) return;
    std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
    const uint8_t entry[12] = {kOrientationTag & 0xFF, kOrientationTag >> 8, kTiffShort, 0, 1, 0, 0, 0,
                               static_cast<uint8_t>(orientation), 0, 0, 0};
    tiff.insert(tiff.end(), entry, entry + 12);
    tiff.insert(tiff.end(), {0, 0, 0, 0});
    std::vector<uint8_t> segment(kApp1, kApp1 + 2);
    const size_t length = 2 + sizeof(kExifIdentifier) + tiff.size();
    segment.push_back(static_cast<uint8_t>(length >> 8));
    segment.push_back(static_cast<uint8_t>(length));
    segment.insert(segment.end(), kExifIdentifier, kExifIdentifier + sizeof(kExifIdentifier));
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
}

// The stored picture as shown under an EXIF orientation (1..8).
inline ToolPicture Oriented(const ToolPicture& p, int orientation) {
    const bool transposed = orientation >= 5;
    ToolPicture out{transposed ? p.height : p.width, transposed ? p.width : p.height, p.channels, p.bits, {}};
    out.samples.resize(p.samples.size());
    const int w = p.width, h = p.height;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
                default: break;
            }
            for (int c = 0; c < p.channels; ++c)
                out.samples[(static_cast<size_t>(y) * out.width + x) * p.channels + c] = p.At(sx, sy, c);
        }
    return out;
}

}  // namespace palimora::testing

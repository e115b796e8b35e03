#pragma once
// Loading through our reader and through the library's own converter
// (tiff2rgba) for comparison, with the classes and texts of failures.
#include <tiffio.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/tiff/TiffReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace palimora::testing {

// A decoded picture as rows of blue, green, red without padding, or the
// failure's class and text.
struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgr;
    std::string error;  // "<class>: <text>" when the load failed
};

inline std::string Describe(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

inline Decoded FromBitmap(const TBitmap& image) {
    Decoded d{image.Width(), image.Height(), {}, {}};
    for (int32_t y = 0; y < image.Height(); ++y) {
        const uint8_t* row = image.RowBytes(y);
        d.bgr.insert(d.bgr.end(), row, row + static_cast<size_t>(image.Width()) * 3);
    }
    return d;
}

inline Decoded LoadWhole(TStream& stream) {
    try {
        TBitmap image;
        TiffLoadFromStream(stream, image);
        return FromBitmap(image);
    } catch (const Exception& e) {
        return Decoded{0, 0, {}, Describe(e)};
    }
}

inline Decoded LoadWhole(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    return LoadWhole(stream);
}

inline Decoded LoadWhole(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return LoadWhole(file);
    } catch (const Exception& e) {
        return Decoded{0, 0, {}, Describe(e)};
    }
}

// Reads the picture through the row source, rowsPerCall rows at a time.
inline Decoded LoadRows(const std::vector<uint8_t>& bytes, int32_t rowsPerCall) {
    Decoded d;
    try {
        auto source = TiffRowsFromStream(std::make_unique<TReadOnlyMemoryStream>(bytes.data(), bytes.size()));
        d.width = source->Width();
        d.height = source->Height();
        const size_t rowBytes = static_cast<size_t>(d.width) * 3;
        d.bgr.resize(rowBytes * static_cast<size_t>(d.height));
        for (int32_t y = 0; y < d.height;) {
            const int32_t count = std::min(rowsPerCall, d.height - y);
            source->ReadRows(d.bgr.data() + rowBytes * static_cast<size_t>(y), rowBytes, count);
            y += count;
        }
    } catch (const Exception& e) {
        return Decoded{0, 0, {}, Describe(e)};
    }
    return d;
}

// The codec's error as the tests expect it: class and text.
inline std::string TiffError(const std::string& detail) {
    return Describe(EInvalidGraphic(FormatMessage(tiff::kTiffErrorText, {detail})));
}

inline uint8_t FlattenPremultiplied(uint32_t c, uint32_t a) { return static_cast<uint8_t>(std::min(c + 255 - a, 255u)); }
inline uint8_t FlattenStraight(uint32_t c, uint32_t a) {
    return static_cast<uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// The picture as tiff2rgba converts it (an uncompressed RGBA file read
// back row by row), flattened on white; straightAlpha where the library
// leaves the colours unmultiplied. Empty bgr and an error text on failure.
inline Decoded ReferenceRgba(const std::string& tiffPath, const std::string& workDir, bool straightAlpha) {
    Decoded d;
    const std::string out = workDir + "/reference.tif";
    const std::string command = "tiff2rgba -c none '" + tiffPath + "' '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return Decoded{0, 0, {}, "tiff2rgba failed"};
    TIFF* t = TIFFOpen(out.c_str(), "r");
    if (t == nullptr) return Decoded{0, 0, {}, "reference unreadable"};
    uint32_t w = 0, h = 0;
    uint16_t samples = 0, bits = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    if (samples != 4 || bits != 8) {
        TIFFClose(t);
        return Decoded{0, 0, {}, "reference not RGBA"};
    }
    d.width = static_cast<int32_t>(w);
    d.height = static_cast<int32_t>(h);
    std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h; ++y) {
        TIFFReadScanline(t, row.data(), y, 0);
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &row[x * 4];
            for (int c = 2; c >= 0; --c)
                d.bgr.push_back(straightAlpha ? FlattenStraight(p[c], p[3]) : FlattenPremultiplied(p[c], p[3]));
        }
    }
    TIFFClose(t);
    return d;
}

}  // namespace palimora::testing

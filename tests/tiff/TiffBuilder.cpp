/*
 * Produces TIFF files for the decoder tests in two ways. WriteTiff drives libtiff to write a
 * striped or tiled file, possibly with several pages, from a TiffForm, taking each row from
 * PackedRow. ClassicTiff::Bytes lays out a little-endian classic TIFF by hand from a tag map and
 * raw strips, so a test can set any entry, offsets and counts included, to a broken value.
 * PlainRgb fills a ClassicTiff with uncompressed RGB strips, and CodedRgb uses libtiff only to
 * compress those strips before carrying the compressed bytes back into the hand-built layout.
 */
#include "tiff/TiffBuilder.h"

#include "support/TestSupport.h"

namespace palimora::testing {

namespace {

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint32_t kClassicHeaderBytes = 8;
constexpr uint32_t kEntryBytes = 12;

// Writes the low 16 bits of v, least significant byte first, to match the 'II' header that Bytes
// writes; a SHORT field's value above 65535 is cut to those bits.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

bool WriteImageData(TIFF* t, const TiffForm& form, int page, int width, int height) {
    // With separate planes, each sample is written as its own plane, row by row, so the loops
    // below run once per sample; contiguous data has one plane.
    const int planes = form.planar == PLANARCONFIG_SEPARATE ? form.samples : 1;
    if (form.tileWidth == 0) {
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; ++y) {
                std::vector<uint8_t> row = PackedRow(form, page, width, y, plane);
                if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), static_cast<uint16_t>(plane)) != 1)
                    return false;
            }
        return true;
    }
    // Tiles cut from whole rows; the tile width is a multiple of 16, so
    // every tile starts on a byte.
    const size_t tileRowBytes = static_cast<size_t>(TIFFTileRowSize(t));
    // One buffer is reused for every tile. It is zeroed before each fill, so rows past the
    // picture's height and columns past its width stay zero in edge tiles.
    std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t ty = 0; ty < static_cast<uint32_t>(height); ty += form.tileLength) {
            std::vector<std::vector<uint8_t>> rows;
            for (uint32_t r = 0; r < form.tileLength && ty + r < static_cast<uint32_t>(height); ++r)
                rows.push_back(PackedRow(form, page, width, static_cast<int>(ty + r), plane));
            for (uint32_t tx = 0; tx < static_cast<uint32_t>(width); tx += form.tileWidth) {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t r = 0; r < rows.size(); ++r) {
                    const std::vector<uint8_t>& row = rows[r];
                    // This is the byte offset of column tx within a packed row. For example, a
                    // tile row of 48 bytes and a tile width of 16 put tx 32 at byte 96.
                    const size_t start = tx * tileRowBytes / form.tileWidth;
                    // This clamps the copy for the rightmost tile, whose span reaches past the end
                    // of the row.
                    const size_t count = std::min(tileRowBytes, row.size() - start);
                    std::memcpy(&tile[r * tileRowBytes], &row[start], count);
                }
                // TIFFWriteTile reports failure with a negative count, while TIFFWriteScanline
                // above reports success with 1.
                if (TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0) return false;
            }
        }
    return true;
}

}  // namespace

bool WriteTiff(const std::string& path, const TiffForm& form) {
    std::string mode = "w";
    // In libtiff's open mode, '8' asks for BigTIFF and 'b' for big-endian byte order.
    if (form.bigTiff) mode += "8";
    if (form.bigEndian) mode += "b";
    TIFF* t = TIFFOpen(path.c_str(), mode.c_str());
    if (t == nullptr) return false;
    bool ok = true;
    for (int page = 0; page < form.pages && ok; ++page) {
        // Each page halves the previous page's size, down to at least 1. For example, 100x30 with
        // three pages gives 100x30, 50x15 and 25x7.
        const int width = std::max(1, form.width >> page), height = std::max(1, form.height >> page);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, form.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, form.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, form.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, form.planar);
        TIFFSetField(t, TIFFTAG_COMPRESSION, form.compression);
        if (form.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, form.predictor);
        if (form.extra != 0) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &form.extra);
        if (form.photometric == PHOTOMETRIC_PALETTE) {
            std::vector<uint16_t> map = ColourMap(form.bits);
            const size_t count = map.size() / 3;
            TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + count, map.data() + 2 * count);
        }
        if (form.compression == COMPRESSION_JPEG) {
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
            // This lets libtiff accept RGB rows and convert them to YCbCr itself when it
            // compresses.
            if (form.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
        if (form.tileWidth != 0) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, form.tileWidth);
            TIFFSetField(t, TIFFTAG_TILELENGTH, form.tileLength);
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, form.rowsPerStrip);
        }
        if (form.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, form.orientation);
        if (form.pages > 1) {
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(form.pages));
        }
        // A page that fails stops the loop, but the file is still closed, and whatever was written
        // stays on disk.
        ok = WriteImageData(t, form, page, width, height) && TIFFWriteDirectory(t) == 1;
    }
    TIFFClose(t);
    return ok;
}

// Works on a copy of the fields, so adding the automatic counts and offsets leaves the object
// unchanged and lets Bytes run more than once.
std::vector<uint8_t> ClassicTiff::Bytes() const {
    std::map<uint16_t, Field> fields = fields_;
    const uint16_t offsetsTag = tiles_ ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
    const uint16_t countsTag = tiles_ ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    std::vector<uint32_t> counts;
    for (const auto& strip : strips_) counts.push_back(static_cast<uint32_t>(strip.size()));
    // Counts and offsets a test has set are kept as given, even when they disagree with the
    // strips.
    if (!fields.count(countsTag)) fields[countsTag] = Field{true, counts};
    const bool autoOffsets = !fields.count(offsetsTag);
    // A zero placeholder goes in before the layout is measured, so the entry count and the
    // out-of-line space already include it.
    if (autoOffsets) fields[offsetsTag] = Field{true, std::vector<uint32_t>(strips_.size())};

    auto valueBytes = [](const Field& f) { return static_cast<uint32_t>(f.values.size() * (f.asLong ? 4 : 2)); };
    // This is the end of the one directory: 8 header bytes, a 2-byte count, 12 bytes per entry and
    // a 4-byte next link. For example, ten fields give 8 + 2 + 120 + 4 = 134.
    const uint32_t ifdEnd = kClassicHeaderBytes + 2 + kEntryBytes * static_cast<uint32_t>(fields.size()) + 4;
    uint32_t outside = 0;
    for (const auto& [tag, f] : fields)
        if (valueBytes(f) > 4) outside += (valueBytes(f) + 1) & ~1u;
    if (autoOffsets) {
        uint32_t at = ifdEnd + outside;
        for (size_t i = 0; i < strips_.size(); ++i) {
            fields[offsetsTag].values[i] = at;
            at += static_cast<uint32_t>(strips_[i].size());
        }
    }

    // Entries come out in the map's ascending tag order, and the single directory starts right
    // after the header.
    std::vector<uint8_t> out{'I', 'I', 42, 0};
    Put32(out, kClassicHeaderBytes);
    Put16(out, static_cast<uint32_t>(fields.size()));
    std::vector<uint8_t> tail;
    for (const auto& [tag, f] : fields) {
        Put16(out, tag);
        Put16(out, f.asLong ? kTypeLong : kTypeShort);
        Put32(out, static_cast<uint32_t>(f.values.size()));
        std::vector<uint8_t> value;
        for (uint32_t v : f.values) f.asLong ? Put32(value, v) : Put16(value, v);
        // A value of up to 4 bytes is stored in the entry itself, left-aligned and padded with
        // zeros.
        if (value.size() <= 4) {
            value.resize(4, 0);
            out.insert(out.end(), value.begin(), value.end());
        } else {
            // The entry points at where this value will land once the tail is appended after the
            // directory. This is the same position the offset computation above assumed.
            Put32(out, ifdEnd + static_cast<uint32_t>(tail.size()));
            tail.insert(tail.end(), value.begin(), value.end());
            if (tail.size() % 2) tail.push_back(0);
        }
    }
    Put32(out, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    for (const auto& strip : strips_) out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

ClassicTiff PlainRgb(uint32_t width, uint32_t height, uint32_t rowsPerStrip) {
    ClassicTiff t;
    t.Set(TIFFTAG_IMAGEWIDTH, {width}, true);
    t.Set(TIFFTAG_IMAGELENGTH, {height}, true);
    t.Set(TIFFTAG_BITSPERSAMPLE, {8, 8, 8});
    t.Set(TIFFTAG_COMPRESSION, {COMPRESSION_NONE});
    t.Set(TIFFTAG_PHOTOMETRIC, {PHOTOMETRIC_RGB});
    t.Set(TIFFTAG_SAMPLESPERPIXEL, {3});
    t.Set(TIFFTAG_ROWSPERSTRIP, {rowsPerStrip}, true);
    t.Set(TIFFTAG_PLANARCONFIG, {PLANARCONFIG_CONTIG});
    // Each strip holds up to rowsPerStrip rows, and the last one may be shorter. For example, 3
    // rows with 2 per strip give strips of 2 rows and 1 row.
    for (uint32_t top = 0; top < height; top += rowsPerStrip) {
        std::vector<uint8_t> strip;
        // Each sample is x + 2y + 3c cut to a byte, so every pixel and channel can be told apart.
        for (uint32_t y = top; y < std::min(height, top + rowsPerStrip); ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (uint32_t c = 0; c < 3; ++c) strip.push_back(static_cast<uint8_t>(x + 2 * y + 3 * c));
        t.Strips().push_back(std::move(strip));
    }
    return t;
}

ClassicTiff CodedRgb(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t compression) {
    ClassicTiff t = PlainRgb(width, height, rowsPerStrip);
    // The temporary file only exists to get libtiff's encoder output. It is removed when this
    // function returns.
    TempDir dir;
    const std::string path = dir.File("coded.tif");
    TIFF* out = TIFFOpen(path.c_str(), "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // Strips are encoded from the same uncompressed bytes PlainRgb produced, one libtiff strip for
    // each.
    for (uint32_t i = 0; i < t.Strips().size(); ++i)
        TIFFWriteEncodedStrip(out, i, t.Strips()[i].data(), static_cast<tmsize_t>(t.Strips()[i].size()));
    TIFFClose(out);
    TIFF* in = TIFFOpen(path.c_str(), "r");
    // The raw, still-compressed strip bytes replace the plain ones. Bytes then derives the counts
    // from their new sizes, since PlainRgb sets no counts field.
    for (uint32_t i = 0; i < t.Strips().size(); ++i) {
        std::vector<uint8_t> raw(static_cast<size_t>(TIFFGetStrileByteCount(in, i)));
        TIFFReadRawStrip(in, i, raw.data(), static_cast<tmsize_t>(raw.size()));
        t.Strips()[i] = std::move(raw);
    }
    TIFFClose(in);
    // PlainRgb marked the data as uncompressed, so the field has to name the compression the
    // strips now carry.
    t.Set(TIFFTAG_COMPRESSION, {compression});
    return t;
}

}  // namespace palimora::testing

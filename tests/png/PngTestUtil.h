/*
 * Tools that examine an encoded PNG from two sides. ParseChunks splits the bytes after the
 * signature into chunks, each with a CRC verdict, and ChunkTypes, FindChunk and InflateIdat work
 * on that list to check chunk order, headers and the inflated image data. ReadWithLibpng decodes
 * the same bytes separately through libpng, keeping the stored colour type and depth, to give
 * pixel values to compare against. PngCheckComplaint and HavePngCheck probe a fixed pngcheck path
 * and run it on a file written to disk. SpyStream stands in for an output stream, logging the size
 * of every write and refusing writes once a byte limit would be passed.
 */
#pragma once
// Helpers of the PNG writer tests: a chunk parser, IDAT inflation, a
// reference read through libpng, pngcheck, and stream test doubles.
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora::testing {

using Bytes = std::vector<uint8_t>;

// One chunk as found in the file. type is the four type bytes, data is the payload without length
// or CRC, and crcOk says whether the stored CRC matched; a bad CRC is recorded, not thrown.
struct Chunk {
    std::string type;
    Bytes data;
    bool crcOk = false;
};

inline uint32_t BigEndian32(const uint8_t* p) {
    // Reads four bytes, most significant first; p must point at four readable bytes.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Splits a PNG file after its 8-byte signature into chunks.
inline std::vector<Chunk> ParseChunks(const Bytes& file) {
    std::vector<Chunk> chunks;
    // Parsing starts at offset 8 without checking the signature bytes.
    size_t pos = 8;
    // Twelve bytes is the smallest chunk (4 length, 4 type, 4 CRC), as in an empty IEND.
    while (pos + 12 <= file.size()) {
        uint32_t length = BigEndian32(&file[pos]);
        // A declared length longer than what remains throws instead of reading past the buffer.
        if (pos + 12 + length > file.size()) throw std::runtime_error("chunk runs past the end");
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        c.data.assign(file.begin() + static_cast<long>(pos + 8), file.begin() + static_cast<long>(pos + 8 + length));
        // The CRC covers type and data but not the length field.
        uint32_t crc = static_cast<uint32_t>(crc32(0, &file[pos + 4], 4 + length));
        c.crcOk = crc == BigEndian32(&file[pos + 8 + length]);
        chunks.push_back(std::move(c));
        pos += 12 + length;
    }
    // Leftover bytes too few to form a chunk, or a file shorter than the signature, end here with
    // an exception.
    if (pos != file.size()) throw std::runtime_error("trailing bytes after the last chunk");
    return chunks;
}

// With collapseIdat, a run of adjacent IDAT chunks appears once, so a layout check reads the same
// however the data was split. For example, IHDR IDAT IDAT tEXt IDAT gives IHDR IDAT tEXt IDAT.
inline std::vector<std::string> ChunkTypes(const std::vector<Chunk>& chunks, bool collapseIdat = true) {
    std::vector<std::string> types;
    for (const auto& c : chunks) {
        if (collapseIdat && c.type == "IDAT" && !types.empty() && types.back() == "IDAT") continue;
        types.push_back(c.type);
    }
    return types;
}

// Returns the first chunk of that type, or nullptr. The pointer points into chunks and stays valid
// only while that vector is left unchanged.
inline const Chunk* FindChunk(const std::vector<Chunk>& chunks, const std::string& type) {
    for (const auto& c : chunks)
        if (c.type == type) return &c;
    return nullptr;
}

// The inflated image data of all IDAT chunks.
inline Bytes InflateIdat(const std::vector<Chunk>& chunks) {
    Bytes z;
    // The zlib stream runs across all IDAT chunks, so their payloads are joined in file order
    // before inflating.
    for (const auto& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    z_stream s{};
    inflateInit(&s);
    Bytes out;
    uint8_t buf[65536];
    s.next_in = z.data();
    s.avail_in = static_cast<uInt>(z.size());
    int ret;
    // Each pass drains up to 64 KiB, and the loop continues while inflate returns Z_OK.
    // Z_STREAM_END ends normally; any other code, from truncated or corrupt data, ends it and
    // throws below. Bytes after the end of the zlib stream are not examined.
    do {
        s.next_out = buf;
        s.avail_out = sizeof buf;
        ret = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (ret == Z_OK);
    inflateEnd(&s);
    if (ret != Z_STREAM_END) throw std::runtime_error("IDAT does not inflate");
    return out;
}

// A PNG read through libpng without transforms except unpacking of 1- and
// 4-bit samples to one byte each and deinterlacing.
struct ReferenceImage {
    // Fields are as libpng reports them after packing. Rows hold one byte per sub-byte sample,
    // 16-bit samples stay two bytes, and palette images keep their indexes.
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlace = 0, channels = 0;
    std::vector<Bytes> rows;
    std::vector<png_color> palette;
    // Filled only when libpng returns an alpha table for tRNS.
    Bytes trns;
};

inline ReferenceImage ReadWithLibpng(const Bytes& file) {
    struct Source {
        const Bytes* bytes;
        size_t pos;
    } src{&file, 0};
    // libpng reports errors by longjmp; nothing with a destructor lives
    // across it until the rows are copied out.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             [](png_structp, png_const_charp) {});
    // The lambda passed above as the warning callback does nothing, so warnings neither print nor
    // stop the read. Errors keep libpng's default handling, which ends in the longjmp below.
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        // Any libpng error becomes a runtime_error after the structs are freed, so callers see a
        // C++ exception instead of a return code.
        throw std::runtime_error("libpng rejected the file");
    }
    // A non-capturing lambda converts to the plain function pointer libpng expects; the Source is
    // reached through the io pointer.
    png_set_read_fn(png, &src, [](png_structp p, png_bytep data, png_size_t n) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        if (s->pos + n > s->bytes->size()) png_error(p, "read past end");
        std::memcpy(data, s->bytes->data() + s->pos, n);
        s->pos += n;
    });
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    ReferenceImage out;
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    out.interlace = png_get_interlace_type(png, info);
    out.channels = png_get_channels(png, info);
    // The rows belong to libpng's info struct and are freed by png_destroy_read_struct, so they
    // are copied out first. After packing, rowBytes is width * channels for depths up to 8, e.g.
    // 19 pixels of 1-bit palette give 19 bytes.
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    for (uint32_t y = 0; y < out.height; ++y) out.rows.emplace_back(rows[y], rows[y] + rowBytes);
    png_colorp pal = nullptr;
    int n = 0;
    // The returned flag bits say whether a PLTE chunk was read; without one the palette stays
    // empty.
    if (png_get_PLTE(png, info, &pal, &n) & PNG_INFO_PLTE) out.palette.assign(pal, pal + n);
    png_bytep alpha = nullptr;
    int na = 0;
    png_color_16p colour = nullptr;
    if ((png_get_tRNS(png, info, &alpha, &na, &colour) & PNG_INFO_tRNS) && alpha) out.trns.assign(alpha, alpha + na);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

// Runs pngcheck on a file; returns "" when it passes or is not installed,
// else its output.
inline std::string PngCheckComplaint(const std::string& path) {
    // Presence is probed by opening the fixed path for reading; if it cannot be opened, the check
    // counts as passed.
    const char* tool = "/usr/bin/pngcheck";
    if (std::FILE* f = std::fopen(tool, "r")) {
        std::fclose(f);
    } else {
        return "";
    }
    // -q keeps pngcheck quiet on success, and 2>&1 folds its error stream into the text read back.
    std::string cmd = std::string(tool) + " -q '" + path + "' 2>&1";
    std::FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "cannot run pngcheck";
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    int status = pclose(p);
    // A nonzero exit status returns the collected text, or a fixed message when pngcheck printed
    // nothing.
    return status == 0 ? "" : (text.empty() ? "pngcheck failed" : text);
}

// Same probe as PngCheckComplaint, so callers can skip writing a temporary file when there is
// nothing to run.
inline bool HavePngCheck() {
    std::FILE* f = std::fopen("/usr/bin/pngcheck", "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// A stream that records every write and can fail after a given byte count.
class SpyStream : public TStream {
public:
    // The default limit of UINT64_MAX means writes never fail.
    explicit SpyStream(uint64_t failAfter = UINT64_MAX) : failAfter_(failAfter) {}
    size_t Read(void* buffer, size_t count) override { return inner_.Read(buffer, count); }
    size_t Write(const void* buffer, size_t count) override {
        // The requested size is logged before the limit check, so refused writes appear in writes
        // too.
        writes.push_back(count);
        // A write that would take the stored size past failAfter_ is refused whole: nothing is
        // stored and 0 is returned. With failAfter 100 and 96 bytes stored, an 8-byte write fails
        // while a 4-byte one succeeds.
        if (inner_.Size() + count > failAfter_) return 0;
        return inner_.Write(buffer, count);
    }
    uint64_t Position() const override { return inner_.Position(); }
    void SetPosition(uint64_t p) override { inner_.SetPosition(p); }
    uint64_t Size() const override { return inner_.Size(); }
    const Bytes& Data() const { return inner_.Bytes(); }
    std::vector<size_t> writes;

private:
    TMemoryStream inner_;
    uint64_t failAfter_;
};

}  // namespace palimora::testing

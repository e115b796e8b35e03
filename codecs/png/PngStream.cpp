/*
 * Writes and reads the frame of one PNG chunk. The writer emits length, type, data and a CRC over
 * type and data. The reader takes the length and type into a PngChunkFrame, lets a handler use
 * part of the data, and then EndPngChunk skips the rest and reads the CRC. BeginPngChunk and
 * EndPngChunk must be called in pairs around each chunk.
 */
#include "codecs/png/PngStream.h"

#include <zlib.h>

#include <algorithm>

namespace palimora {

namespace {

std::array<uint8_t, 4> TypeBytes(uint32_t type) {
    return {static_cast<uint8_t>(type >> 24), static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 8),
            static_cast<uint8_t>(type)};
}

}  // namespace

uint32_t PngChunkCrc(uint32_t type, const uint8_t* data, int64_t length) {
    auto bytes = TypeBytes(type);
    // Starts from zlib's initial CRC value, then covers the four type bytes before the data.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, bytes.data(), 4);
    // crc32 takes a 32-bit length; feed long data in pieces.
    while (data && length > 0) {
        // Pieces of at most 2^30 bytes each fit in crc32's length argument.
        uInt piece = static_cast<uInt>(std::min<int64_t>(length, 1 << 30));
        crc = crc32(crc, data, piece);
        data += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

void WritePngChunk(TBufferedWriteStream& out, uint32_t type, const uint8_t* data, int64_t length) {
    bool hasData = data && length > 0;
    auto bytes = TypeBytes(type);
    // With no data, the length written is 0 and the CRC covers only the type.
    out.WriteUInt32BE(hasData ? static_cast<uint32_t>(length) : 0);
    out.WriteBytes(bytes.data(), 4);
    if (hasData) out.WriteBytes(data, length);
    out.WriteUInt32BE(PngChunkCrc(type, hasData ? data : nullptr, hasData ? length : 0));
}

PngChunkFrame BeginPngChunk(TBufferedReadStream& in) {
    PngChunkFrame frame;
    frame.Remaining = in.ReadUInt32BE();
    frame.type = in.ReadUInt32BE();
    return frame;
}

void EndPngChunk(TBufferedReadStream& in, PngChunkFrame& frame) {
    // Skips whatever data the handler left, so the stream ends up at the CRC whatever the handler
    // read.
    if (frame.Remaining > 0) in.Skip(frame.Remaining);
    frame.Remaining = 0;
    in.ReadUInt32BE();
}

}  // namespace palimora

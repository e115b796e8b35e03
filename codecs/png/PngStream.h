#pragma once
// PNG chunk framing shared by the reader and the writer: the signature,
// chunk type codes, the CRC-32 of a chunk, and reading and writing one
// chunk's frame (length, type, data, CRC) through the buffered streams.
#include <array>
#include <cstdint>

#include "codecs/png/BufferedStream.h"

namespace palimora {

inline constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A chunk type is held as the 32-bit value whose big-endian bytes are its
// four letters.
constexpr uint32_t PngChunkType(const char (&name)[5]) {
    return (uint32_t{static_cast<uint8_t>(name[0])} << 24) | (uint32_t{static_cast<uint8_t>(name[1])} << 16) |
           (uint32_t{static_cast<uint8_t>(name[2])} << 8) | uint32_t{static_cast<uint8_t>(name[3])};
}

inline constexpr uint32_t kChunkIHDR = PngChunkType("IHDR");
inline constexpr uint32_t kChunkPLTE = PngChunkType("PLTE");
inline constexpr uint32_t kChunkIDAT = PngChunkType("IDAT");
inline constexpr uint32_t kChunkIEND = PngChunkType("IEND");
inline constexpr uint32_t kChunkTRNS = PngChunkType("tRNS");
inline constexpr uint32_t kChunkBKGD = PngChunkType("bKGD");
inline constexpr uint32_t kChunkGAMA = PngChunkType("gAMA");
inline constexpr uint32_t kChunkCHRM = PngChunkType("cHRM");
inline constexpr uint32_t kChunkSBIT = PngChunkType("sBIT");
inline constexpr uint32_t kChunkPHYS = PngChunkType("pHYs");
inline constexpr uint32_t kChunkGIFG = PngChunkType("gIFg");
inline constexpr uint32_t kChunkTIME = PngChunkType("tIME");
inline constexpr uint32_t kChunkTEXT = PngChunkType("tEXt");
// Private chunk of this codec: "PLM3", row-transform flag, palette-as-gray flag, 0, 0.
inline constexpr uint32_t kChunkTPNG = PngChunkType("tpNG");
inline constexpr std::array<uint8_t, 4> kTpngMagic = {'P', 'L', 'M', '3'};

// CRC-32 (zlib's) over the four type bytes followed by the data.
uint32_t PngChunkCrc(uint32_t type, const uint8_t* data, int64_t length);

// Writes length, type, data (when data is given and length > 0) and CRC.
void WritePngChunk(TBufferedWriteStream& out, uint32_t type, const uint8_t* data, int64_t length);

// The frame of a chunk being read: its type and the data bytes not yet
// consumed. A handler lowers Remaining by what it reads itself.
struct PngChunkFrame {
    uint32_t type = 0;
    int64_t Remaining = 0;  // ChunkRemaining: 0..2^32-1 data bytes left
};

// Reads the length and type of the next chunk.
PngChunkFrame BeginPngChunk(TBufferedReadStream& in);
// Skips what the handler left of the data and reads the CRC, which is never
// compared (a damaged CRC is not an error).
void EndPngChunk(TBufferedReadStream& in, PngChunkFrame& frame);

}  // namespace palimora

#pragma once
// The RIFF container of WebP files as far as the codec reads it itself: the
// file header, chunk headers and the sizes the bitstreams allow. Everything
// inside the chunks is the library's business.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace palimora::webp {

// "RIFF", the little-endian size of what follows it, then "WEBP".
inline constexpr size_t kRiffHeaderBytes = 12;
inline constexpr size_t kRiffSizeAt = 4;
inline constexpr size_t kFormTagAt = 8;
// A chunk: four-character code, little-endian payload size, payload padded
// to an even length.
inline constexpr size_t kChunkHeaderBytes = 8;
inline constexpr size_t kTagBytes = 4;

inline constexpr char kRiffTag[] = "RIFF";
inline constexpr char kWebPTag[] = "WEBP";
inline constexpr char kExtendedTag[] = "VP8X";
inline constexpr char kExifTag[] = "EXIF";

// Both bitstreams store each side in 14 bits.
inline constexpr int32_t kMaxFrameSide = 16383;
// Lossy pictures are coded in macroblocks of 16 x 16 pixels.
inline constexpr uint64_t kMacroblockSide = 16;

inline uint32_t LittleEndian32(const uint8_t* b) {
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

inline bool TagIs(const uint8_t* b, const char* tag) { return std::memcmp(b, tag, kTagBytes) == 0; }

// The first bytes name a RIFF file of the WebP form.
inline bool HasWebPHeader(const uint8_t* data, size_t size) {
    return data != nullptr && size >= kRiffHeaderBytes && TagIs(data, kRiffTag) && TagIs(data + kFormTagAt, kWebPTag);
}

}  // namespace palimora::webp

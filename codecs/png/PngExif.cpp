/*
 * Finds the EXIF orientation in a PNG stream by walking its chunks from the signature up to the
 * first eXIf or IEND. Walk reads each 8-byte chunk header, hands an eXIf payload of up to
 * kMaxExifBytes to ExifOrientation, and skips every other chunk together with its CRC. The two
 * public functions wrap Walk so that any library exception becomes Normal.
 */
#include "codecs/png/PngExif.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora {

namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr char kExifChunk[] = "eXIf";
constexpr char kEndChunk[] = "IEND";
constexpr size_t kChunkCrcBytes = 4;
// The orientation sits in the first directory; a longer block is read only
// this far.
constexpr size_t kMaxExifBytes = size_t{1} << 20;
// Chunks walked before giving up: pictures split into many IDAT chunks stay
// far below it.
constexpr int kMaxChunks = 1 << 20;

Orientation Walk(TStream& stream) {
    uint8_t signature[sizeof kPngSignature];
    if (stream.Read(signature, sizeof signature) != sizeof signature ||
        std::memcmp(signature, kPngSignature, sizeof signature) != 0)
        return Orientation::Normal;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        uint8_t header[8];
        if (stream.Read(header, sizeof header) != sizeof header) return Orientation::Normal;
        // The big-endian 32-bit length is widened so that adding the CRC bytes cannot overflow.
        const uint64_t length = uint64_t{header[0]} << 24 | uint64_t{header[1]} << 16 | uint64_t{header[2]} << 8 | header[3];
        if (std::memcmp(header + 4, kEndChunk, 4) == 0) return Orientation::Normal;
        // A length beyond the remaining bytes marks damaged data and ends the walk.
        if (length > stream.Remaining()) return Orientation::Normal;
        if (std::memcmp(header + 4, kExifChunk, 4) == 0) {
            std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(length, kMaxExifBytes)));
            stream.ReadBuffer(bytes.data(), bytes.size());
            return ExifOrientation(bytes.data(), bytes.size());
        }
        // Skipping moves past the data and its 4 CRC bytes to the next header.
        stream.SetPosition(stream.Position() + length + kChunkCrcBytes);
    }
    return Orientation::Normal;
}

}  // namespace

Orientation PngExifOrientation(TStream& stream) {
    try {
        return Walk(stream);
    } catch (const Exception&) {
        return Orientation::Normal;
    }
}

Orientation PngOrientationFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return PngExifOrientation(file);
    } catch (const Exception&) {
        return Orientation::Normal;
    }
}

}  // namespace palimora

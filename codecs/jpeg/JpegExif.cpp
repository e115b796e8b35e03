/*
 * Walks the JPEG marker segments from the stream's position and returns the orientation that
 * ExifOrientation reads from the first APP1 segment whose payload starts with the Exif identifier.
 * Walk does the reading and returns Normal on a missing SOI, a short read, a bad length, a start
 * of scan or an end of image. JpegExifOrientation turns any Exception from the stream into Normal,
 * and JpegOrientationFile does the same for a file that cannot be opened.
 */
#include "codecs/jpeg/JpegExif.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora {

namespace {

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kTem = 0x01;
constexpr uint8_t kRst0 = 0xD0;
constexpr uint8_t kRst7 = 0xD7;
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
// Segments walked before giving up: a real file has a few dozen.
constexpr int kMaxSegments = 4096;

bool ReadByte(TStream& stream, uint8_t& byte) { return stream.Read(&byte, 1) == 1; }

Orientation Walk(TStream& stream) {
    uint8_t soi[2];
    if (stream.Read(soi, 2) != 2 || soi[0] != kMarkerPrefix || soi[1] != kSoi) return Orientation::Normal;
    for (int segment = 0; segment < kMaxSegments; ++segment) {
        uint8_t byte = 0;
        if (!ReadByte(stream, byte) || byte != kMarkerPrefix) return Orientation::Normal;
        // Any number of fill bytes may precede the marker code.
        do {
            if (!ReadByte(stream, byte)) return Orientation::Normal;
        } while (byte == kMarkerPrefix);
        const uint8_t marker = byte;
        if (marker == kSos || marker == kEoi) return Orientation::Normal;
        // Standalone markers carry no length field, so the walk goes straight on to the next
        // marker.
        if (marker == kTem || marker == kSoi || (marker >= kRst0 && marker <= kRst7)) continue;
        uint8_t lengthBytes[2];
        if (stream.Read(lengthBytes, 2) != 2) return Orientation::Normal;
        // The length is big-endian and counts its own two bytes: 0x00 0x10 gives 16, so 14 payload
        // bytes.
        const size_t length = size_t{lengthBytes[0]} << 8 | lengthBytes[1];
        if (length < 2) return Orientation::Normal;
        const size_t payload = length - 2;
        // The payload is checked against the bytes left before it is allocated, so a false length
        // cannot ask for more memory than the file holds.
        if (marker == kApp1 && payload >= sizeof kExifIdentifier && payload <= stream.Remaining()) {
            std::vector<uint8_t> bytes(payload);
            stream.ReadBuffer(bytes.data(), payload);
            if (std::memcmp(bytes.data(), kExifIdentifier, sizeof kExifIdentifier) == 0)
                return ExifOrientation(bytes.data(), bytes.size());
            // An APP1 of another kind has already been read in full, so the stream already stands
            // at the next marker.
            continue;
        }
        // A segment that runs past the end of the stream means a damaged file, so the walk stops
        // there.
        if (payload > stream.Remaining()) return Orientation::Normal;
        stream.SetPosition(stream.Position() + payload);
    }
    return Orientation::Normal;
}

}  // namespace

Orientation JpegExifOrientation(TStream& stream) {
    try {
        return Walk(stream);
    } catch (const Exception&) {
        return Orientation::Normal;
    }
}

Orientation JpegOrientationFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return JpegExifOrientation(file);
    } catch (const Exception&) {
        return Orientation::Normal;
    }
}

}  // namespace palimora

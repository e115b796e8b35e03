/*
 * Finds the EXIF orientation of a WebP file on a stream without holding the whole file. It reads
 * the RIFF header, then steps from chunk header to chunk header within the size that header
 * records, and reads a payload only for the EXIF chunk. WalkChunks returns Normal at the first
 * failed read or inconsistent size, and ReadWebPOrientation turns any exception into Normal as
 * well.
 */
#include "codecs/webp/WebPChunks.h"

#include <algorithm>
#include <cstdint>

#include "codecs/webp/WebPFormat.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace palimora::webp {

namespace {

// Reads count bytes at offset; false when the stream has fewer.
bool ReadAt(TStream& stream, uint64_t offset, uint8_t* out, size_t count) {
    stream.SetPosition(offset);
    return stream.Read(out, count) == count;
}

Orientation WalkChunks(TStream& stream) {
    uint8_t header[kRiffHeaderBytes];
    if (!ReadAt(stream, 0, header, sizeof header) || !HasWebPHeader(header, sizeof header)) return Orientation::Normal;
    // The RIFF size bounds the chunks; bytes past it are not the file's.
    const uint64_t end =
        std::min<uint64_t>(stream.Size(), uint64_t{kChunkHeaderBytes} + LittleEndian32(header + kRiffSizeAt));
    uint64_t at = kRiffHeaderBytes;
    bool first = true;
    // Testing at <= end first keeps end - at from wrapping when a padding byte carries at past
    // end.
    while (at <= end && end - at >= kChunkHeaderBytes) {
        uint8_t chunk[kChunkHeaderBytes];
        if (!ReadAt(stream, at, chunk, sizeof chunk)) return Orientation::Normal;
        const uint64_t payload = LittleEndian32(chunk + kTagBytes);
        const uint64_t room = end - at - kChunkHeaderBytes;
        // Only the extended form carries metadata chunks.
        if (first && !TagIs(chunk, kExtendedTag)) return Orientation::Normal;
        first = false;
        if (payload > room) return Orientation::Normal;
        if (TagIs(chunk, kExifTag)) {
            ReservedBuffer exif;
            exif.Resize(payload);
            if (payload > 0 && !ReadAt(stream, at + kChunkHeaderBytes, exif.Data(), static_cast<size_t>(payload)))
                return Orientation::Normal;
            return ExifOrientation(exif.Data(), static_cast<size_t>(payload));
        }
        // Payloads are padded to an even length: a 5-byte payload at offset 12 moves at to 12 + 8
        // + 5 + 1 = 26.
        at += kChunkHeaderBytes + payload + (payload & 1);
    }
    return Orientation::Normal;
}

}  // namespace

Orientation ReadWebPOrientation(TStream& stream) {
    try {
        return WalkChunks(stream);
    } catch (...) {
        return Orientation::Normal;
    }
}

}  // namespace palimora::webp

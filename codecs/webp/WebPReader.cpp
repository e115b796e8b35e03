/*
 * Connects the WebP decoder to the loader by turning paths or bytes into pictures, row sources,
 * size probes and orientations. RegisterWebPCodec puts the path-based forms into the loader's
 * tables. Decoding first reads the whole file into a budgeted buffer, because DecodeWebP works on
 * bytes in memory. Probing reads only a growing prefix and asks ProbeWebP whether it is enough.
 * The probe and orientation entry points catch every exception and answer nothing or Normal
 * instead.
 */
#include "codecs/webp/WebPReader.h"

#include <algorithm>

#include "codecs/webp/WebPChunks.h"
#include "codecs/webp/WebPDecode.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// The probe reads this much first and doubles it while the headers go on
// (metadata chunks such as an ICC profile may come before the image's).
constexpr size_t kProbeFirstRead = 4096;

// The library decodes from memory only: the whole file is read, held
// against the budget.
void ReadWholeFile(TFileStream& file, ReservedBuffer& bytes) {
    const uint64_t size = file.Size();
    // A file larger than the address space could never be held, so it is refused as out of
    // resources before any reservation.
    if (size > SIZE_MAX) throw EOutOfResources(msg::kOutOfResources);
    bytes.Resize(size);
    if (size > 0) file.ReadBuffer(bytes.Data(), bytes.Size());
}

TBitmap DecodeFile(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    ReservedBuffer bytes;
    ReadWholeFile(file, bytes);
    return webp::DecodeWebP(bytes.Data(), bytes.Size());
}

std::optional<PictureSize> ProbeStream(TFileStream& file) {
    const uint64_t fileSize = file.Size();
    size_t want = kProbeFirstRead;
    ReservedBuffer head;
    for (;;) {
        // The read is clamped to the file, so a short file is offered whole on the first pass.
        // Once count equals fileSize, ProbeWebP can no longer answer NeedMore.
        const size_t count = static_cast<size_t>(std::min<uint64_t>(want, fileSize));
        head.Resize(count);
        // Each pass rereads from the start, so head always holds the file's first count bytes.
        file.SetPosition(0);
        if (count > 0) file.ReadBuffer(head.Data(), count);
        PictureSize size;
        switch (webp::ProbeWebP(head.Data(), count, fileSize, size)) {
            case webp::ProbeResult::Size:
                return size;
            case webp::ProbeResult::Refused:
                return std::nullopt;
            case webp::ProbeResult::NeedMore:
                break;
        }
        // The loop stops once the whole file has been offered or doubling would overflow. On a
        // 10000-byte file the reads are 4096, 8192, then all 10000 bytes.
        if (count >= fileSize || want > SIZE_MAX / 2) return std::nullopt;
        want *= 2;
    }
}

}  // namespace

void WebPLoadFromMemory(const uint8_t* data, size_t size, TBitmap& target) {
    TBitmap picture = webp::DecodeWebP(data, size);
    // The decode finishes before target is touched, so a throw leaves target as it was. The new
    // picture takes over target's transparency settings.
    picture.SetTransparency(target.TransparencyInfo());
    target = std::move(picture);
}

void WebPLoadFromPath(const std::string& path, TBitmap& target) {
    TBitmap picture = DecodeFile(path);
    picture.SetTransparency(target.TransparencyInfo());
    target = std::move(picture);
}

std::optional<PictureSize> WebPProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return ProbeStream(file);
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<RowSource> WebPRowsFromMemory(const uint8_t* data, size_t size) {
    return WholePictureRows(webp::DecodeWebP(data, size));
}

std::unique_ptr<RowSource> WebPOpenRowSource(const std::string& path) { return WholePictureRows(DecodeFile(path)); }

Orientation WebPOrientation(const uint8_t* data, size_t size) {
    // A null pointer gives Normal without building a stream.
    if (data == nullptr) return Orientation::Normal;
    TReadOnlyMemoryStream stream(data, size);
    return webp::ReadWebPOrientation(stream);
}

Orientation WebPOrientationOfFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return webp::ReadWebPOrientation(file);
    } catch (...) {
        return Orientation::Normal;
    }
}

void RegisterWebPCodec() {
    RegisterDecoder(ImageKind::WebP, &WebPLoadFromPath);
    RegisterProbe(ImageKind::WebP, &WebPProbeFile);
    RegisterRowSource(ImageKind::WebP, &WebPOpenRowSource);
    RegisterOrientation(ImageKind::WebP, &WebPOrientationOfFile);
    // Only the path-based functions go into the tables; the memory forms are not registered here.
    RegisterMessageTranslation(kWebPReadError, "The WebP picture cannot be read");
}

}  // namespace palimora

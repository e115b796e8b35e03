/*
 * Recognises picture files by their leading bytes and reads them in three ways: a full decode into
 * a bitmap, a size measurement that avoids decoding where a probe exists, and a row source for the
 * streaming join. All three start with ExamineFile and then look up the kind's decoder, probe,
 * orientation reader or row source in the registry. Any of these may be missing, and each path
 * falls back when one is. When autoRotate is on, the orientation is applied in each path, so
 * measured sizes and streamed rows agree with the loaded picture.
 */
#include "core/Loader.h"

#include <algorithm>
#include <cstring>

#include "core/Bitmap.h"
#include "core/FileSystem.h"
#include "core/Orientation.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// Fails when fewer than at plus length bytes were given, so a short buffer is never read past
// count.
bool StartsWith(const uint8_t* b, size_t count, size_t at, const char* text, size_t length) {
    return count >= at + length && std::memcmp(b + at, text, length) == 0;
}

uint32_t BigEndian32(const uint8_t* b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// An ISO base media file whose ftyp box names a HEIF or AVIF brand, as
// major brand or among the compatible brands that fit in the bytes given.
bool IsHeifFamily(const uint8_t* b, size_t count) {
    static constexpr const char* kBrands[] = {"heic", "heix", "mif1", "msf1", "avif", "avis"};
    if (!StartsWith(b, count, 4, "ftyp", 4)) return false;
    // The box's declared size is capped at the bytes given; under 16 there is no room for the
    // size, type, major brand and minor version.
    const uint64_t boxEnd = std::min<uint64_t>(BigEndian32(b), count);
    if (boxEnd < 16) return false;
    auto named = [&](size_t at) {
        for (const char* brand : kBrands) {
            if (std::memcmp(b + at, brand, 4) == 0) return true;
        }
        return false;
    };
    // Offset 8 holds the major brand; the compatible brands follow from offset 16 in four-byte
    // steps up to the box end.
    if (named(8)) return true;
    for (size_t at = 16; at + 4 <= boxEnd; at += 4) {
        if (named(at)) return true;
    }
    return false;
}

}  // namespace

std::optional<ImageKind> MatchSignature(const uint8_t* b, size_t count) {
    // Fewer than 4 bytes match nothing, even for the tests that look at only two or three bytes.
    if (count < 4) return std::nullopt;
    if (b[0] == 0x42 && b[1] == 0x4D) return ImageKind::Bmp;
    if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46) return ImageKind::Gif;
    if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return ImageKind::Png;
    // A JPEG XL codestream also starts with FF: its second byte tells it apart.
    if (b[0] == 0xFF && b[1] == 0x0A) return ImageKind::Jxl;
    // The test above must stay first, or every codestream starting with FF would be taken for a
    // JPEG.
    if (b[0] == 0xFF) return ImageKind::Jpeg;
    if (StartsWith(b, count, 0, "RIFF", 4) && StartsWith(b, count, 8, "WEBP", 4)) return ImageKind::WebP;
    if (StartsWith(b, count, 0, "II*\0", 4) || StartsWith(b, count, 0, "MM\0*", 4) ||
        StartsWith(b, count, 0, "II+\0", 4) || StartsWith(b, count, 0, "MM\0+", 4))
        return ImageKind::Tiff;
    // The 12-byte test relies on StartsWith's bound, so a buffer of 4 to 11 bytes fails it without
    // being overread.
    if (StartsWith(b, count, 0, "\0\0\0\x0CJXL \r\n\x87\n", 12)) return ImageKind::Jxl;
    if (IsHeifFamily(b, count)) return ImageKind::Heif;
    return std::nullopt;
}

namespace {

// Width 640 and height 480 give "640 * 480".
std::string Caption(int32_t width, int32_t height) {
    return std::to_string(width) + " * " + std::to_string(height);
}

}  // namespace

std::optional<ImageKind> ExamineFile(const std::string& path, bool& examined) {
    examined = false;
    if (!FileExists(path)) return std::nullopt;
    uint8_t signature[kSignatureBytes];
    size_t got = 0;
    {
        TFileStream file(path, TFileStream::Mode::Read);
        // The size is checked before reading; a shorter read than requested still matches as long
        // as it reached 4 bytes.
        if (file.Size() < 4) return std::nullopt;
        got = file.Read(signature, static_cast<size_t>(std::min<uint64_t>(file.Size(), kSignatureBytes)));
        if (got < 4) return std::nullopt;
    }
    examined = true;
    return MatchSignature(signature, got);
}

namespace {

Orientation OrientationOf(ImageKind kind, const std::string& path, const LoadOptions& options) {
    // Normal when rotation is off or when the kind registers no orientation reader.
    if (!options.autoRotate) return Orientation::Normal;
    OrientationFn read = FindOrientation(kind);
    return read ? read(path) : Orientation::Normal;
}

}  // namespace

std::optional<std::string> LoadImageFile(const std::string& path, TBitmap& target, const LoadOptions& options) {
    bool examined = false;
    auto kind = ExamineFile(path, examined);
    if (!examined) return std::nullopt;
    // A file that was examined but not recognised, or has no decoder, still gets a caption, from
    // target's size as it was.
    if (kind) {
        if (DecoderFn decode = FindDecoder(*kind)) {
            const Orientation orientation = OrientationOf(*kind, path, options);
            if (orientation == Orientation::Normal) {
                decode(path, target);
            } else {
                // A turned picture is decoded and turned in a separate bitmap, and target is
                // replaced only once both steps have returned.
                TBitmap stored;
                decode(path, stored);
                ApplyOrientation(stored, orientation);
                target = std::move(stored);
            }
        }
    }
    return Caption(target.Width(), target.Height());
}

Measured MeasureImageFile(const std::string& path, TBitmap& work, const LoadOptions& options) {
    // Work is emptied first, so a decoding fallback measures this file alone.
    work.CopyImageFrom(nullptr);
    bool examined = false;
    auto kind = ExamineFile(path, examined);
    if (!examined) return {};
    PictureSize size;
    if (kind) {
        const Orientation orientation = OrientationOf(*kind, path, options);
        std::optional<PictureSize> probed;
        // The probe is tried first; when none is registered or it cannot tell the size, the file
        // is decoded into work and its size is read from there.
        if (ProbeFn probe = FindProbe(*kind)) probed = probe(path);
        if (!probed) {
            if (DecoderFn decode = FindDecoder(*kind)) decode(path, work);
            probed = PictureSize{work.Width(), work.Height()};
        }
        // The size is turned by the same orientation that OpenRowSource and LoadImageFile apply,
        // so measuring and joining agree.
        size = OrientedSize(*probed, orientation);
    }
    return {Caption(size.width, size.height), size};
}

std::unique_ptr<RowSource> OpenRowSource(const std::string& path, bool* examined, const LoadOptions& options) {
    bool looked = false;
    auto kind = ExamineFile(path, looked);
    // examined is reported even when the kind is unrecognised and nullptr follows.
    if (examined) *examined = looked;
    if (!kind) return nullptr;
    const Orientation orientation = OrientationOf(*kind, path, options);
    // Only unturned pictures stream through the codec's row source; a turned picture, or a kind
    // without a row source, is decoded whole.
    if (orientation == Orientation::Normal) {
        if (RowSourceFn open = FindRowSource(*kind)) return open(path);
    }
    DecoderFn decode = FindDecoder(*kind);
    if (!decode) return nullptr;
    TBitmap picture;
    decode(path, picture);
    // A turned picture is held whole: its first shown row needs every stored row.
    ApplyOrientation(picture, orientation);
    return WholePictureRows(std::move(picture));
}

}  // namespace palimora

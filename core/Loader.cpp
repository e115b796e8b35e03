#include "core/Loader.h"

#include "core/Bitmap.h"
#include "core/FileSystem.h"
#include "core/RowSource.h"
#include "core/Stream.h"

namespace palimora {

std::optional<ImageKind> MatchSignature(const uint8_t* b, size_t count) {
    if (count < 4) return std::nullopt;
    if (b[0] == 0x42 && b[1] == 0x4D) return ImageKind::Bmp;
    if (b[0] == 0x47 && b[1] == 0x49 && b[2] == 0x46) return ImageKind::Gif;
    if (b[0] == 0x89 && b[1] == 0x50 && b[2] == 0x4E && b[3] == 0x47) return ImageKind::Png;
    if (b[0] == 0xFF) return ImageKind::Jpeg;
    return std::nullopt;
}

namespace {

std::string Caption(int32_t width, int32_t height) {
    return std::to_string(width) + " * " + std::to_string(height);
}

// The kind of the file at path: nothing when it is not examined (missing,
// a folder, shorter than 4 bytes); examined says whether it was.
std::optional<ImageKind> Examine(const std::string& path, bool& examined) {
    examined = false;
    if (!FileExists(path)) return std::nullopt;
    uint8_t signature[4];
    {
        TFileStream file(path, TFileStream::Mode::Read);
        if (file.Size() < 4 || file.Read(signature, 4) != 4) return std::nullopt;
    }
    examined = true;
    return MatchSignature(signature, 4);
}

}  // namespace

std::optional<std::string> LoadImageFile(const std::string& path, TBitmap& target) {
    bool examined = false;
    auto kind = Examine(path, examined);
    if (!examined) return std::nullopt;
    if (kind) {
        if (DecoderFn decode = FindDecoder(*kind)) decode(path, target);
    }
    return Caption(target.Width(), target.Height());
}

Measured MeasureImageFile(const std::string& path, TBitmap& work) {
    work.CopyImageFrom(nullptr);
    bool examined = false;
    auto kind = Examine(path, examined);
    if (!examined) return {};
    if (kind) {
        if (ProbeFn probe = FindProbe(*kind)) {
            if (auto size = probe(path)) return {Caption(size->width, size->height), *size};
        }
        if (DecoderFn decode = FindDecoder(*kind)) decode(path, work);
    }
    return {Caption(work.Width(), work.Height()), {work.Width(), work.Height()}};
}

std::unique_ptr<RowSource> OpenRowSource(const std::string& path, bool* examined) {
    bool looked = false;
    auto kind = Examine(path, looked);
    if (examined) *examined = looked;
    if (!kind) return nullptr;
    if (RowSourceFn open = FindRowSource(*kind)) return open(path);
    DecoderFn decode = FindDecoder(*kind);
    if (!decode) return nullptr;
    TBitmap picture;
    decode(path, picture);
    return WholePictureRows(std::move(picture));
}

}  // namespace palimora

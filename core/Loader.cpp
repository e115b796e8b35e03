#include "core/Loader.h"

#include "core/Bitmap.h"
#include "core/FileSystem.h"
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

std::optional<std::string> LoadImageFile(const std::string& path, TBitmap& target) {
    if (!FileExists(path)) return std::nullopt;
    uint8_t signature[4];
    {
        TFileStream file(path, TFileStream::Mode::Read);
        if (file.Size() < 4) return std::nullopt;
        if (file.Read(signature, 4) != 4) return std::nullopt;
    }
    if (auto kind = MatchSignature(signature, 4)) {
        if (DecoderFn decode = FindDecoder(*kind)) decode(path, target);
    }
    return std::to_string(target.Width()) + " * " + std::to_string(target.Height());
}

}  // namespace palimora

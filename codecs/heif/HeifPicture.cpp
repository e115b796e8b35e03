#include "codecs/heif/HeifPicture.h"

#include "codecs/heif/HeifFile.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/Stream.h"

namespace palimora {

void HeifLoadFromStream(TStream& stream, TBitmap& target) {
    heif::HeifFile file(stream);
    TBitmap picture = file.Decode();
    picture.SetTransparency(target.TransparencyInfo());
    target = std::move(picture);
}

void HeifLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    HeifLoadFromStream(file, target);
}

std::optional<PictureSize> HeifProbeStream(TStream& stream) {
    try {
        heif::HeifFile file(stream);
        const std::optional<uint64_t> bytes = file.DecodeBytes();
        if (!bytes || *bytes > MemoryAvailable()) return std::nullopt;
        return PictureSize{file.Primary().width, file.Primary().height};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<PictureSize> HeifProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return HeifProbeStream(file);
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<RowSource> HeifRowsFromStream(TStream& stream) {
    heif::HeifFile file(stream);
    return WholePictureRows(file.Decode());
}

std::unique_ptr<RowSource> HeifOpenRowSource(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    return HeifRowsFromStream(file);
}

// No orientation reader: the file's own transformations (irot, imir, clap)
// are always applied by libheif, and an EXIF orientation stored beside them
// describes the same turn; applying it as well would turn the picture twice.
void RegisterHeifCodec() {
    RegisterDecoder(ImageKind::Heif, &HeifLoadFromPath);
    RegisterProbe(ImageKind::Heif, &HeifProbeFile);
    RegisterRowSource(ImageKind::Heif, &HeifOpenRowSource);
    RegisterMessageTranslation(heif::kHeifReadError, "The HEIF/AVIF picture cannot be read: %s");
}

}  // namespace palimora

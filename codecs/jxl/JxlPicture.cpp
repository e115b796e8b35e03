/*
 * Connects the JPEG XL decoder to the loader's table: whole-file loading, a size probe and a row
 * source, each opening the path as a read stream and passing it on.
 */
#include "codecs/jxl/JxlPicture.h"

#include "codecs/jxl/JxlDecode.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Stream.h"

namespace palimora {

void JxlLoadFromStream(TStream& stream, TBitmap& target) {
    // Decoded into a local bitmap first, so an exception leaves target untouched; the target's
    // transparency settings carry over to the new picture.
    TBitmap picture = jxl::DecodeJxl(stream);
    picture.SetTransparency(target.TransparencyInfo());
    target = std::move(picture);
}

void JxlLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    JxlLoadFromStream(file, target);
}

std::optional<PictureSize> JxlProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return jxl::ProbeJxl(file);
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<RowSource> JxlRowsFromStream(TStream& stream) { return WholePictureRows(jxl::DecodeJxl(stream)); }

std::unique_ptr<RowSource> JxlOpenRowSource(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    return JxlRowsFromStream(file);
}

// No orientation reader: libjxl always applies the orientation the file
// records, so the pixels it delivers are already upright.
void RegisterJxlCodec() {
    RegisterDecoder(ImageKind::Jxl, &JxlLoadFromPath);
    RegisterProbe(ImageKind::Jxl, &JxlProbeFile);
    RegisterRowSource(ImageKind::Jxl, &JxlOpenRowSource);
    RegisterMessageTranslation(jxl::kJxlReadError, "The JPEG XL picture cannot be read");
}

}  // namespace palimora

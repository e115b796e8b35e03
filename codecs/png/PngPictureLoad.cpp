// The load side of TPngPicture and the loader's PNG row.
#include <memory>
#include <optional>
#include <string>

#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngExif.h"
#include "codecs/png/PngPicture.h"
#include "codecs/png/PngRowSource.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace palimora {

void TPngPicture::LoadFromStream(TStream& stream) {
    auto reader = std::make_unique<TPngReadStream>();
    reader->SkipMacBinary = SkipMacBinary;
    reader->TimeRecord = &Time;
    reader->ChromaRecord = &Chromaticities;
    reader->GifgRecord = &Gifg;
    MaskImage().CopyImageFrom(nullptr);
    reader->MaskTarget = &MaskImage();

    reader->ReadFromStream(&MainImage(), stream, 0);

    HasMask = reader->HasAlpha();
    Comment = reader->Comment;
    BackgroundColour = reader->Background();
    TransparentColour = reader->TransparentColour();
    Interlace = reader->Interlace();
    Gamma = reader->Gamma();
    PhysUnit = reader->PhysUnit;
    PhysX = reader->PhysX;
    PhysY = reader->PhysY;
    SignificantBits = reader->SignificantBits();
    SourceBits = reader->SourceBits;
    GrayOutput = reader->Gray();
    SyncTransparency();
}

void TPngPicture::CopyImageTo(TBitmap& target) const { target.CopyImageFrom(&MainImage()); }

namespace {

void DecodePngFile(const std::string& path, TBitmap& target) {
    TPngPicture picture;
    picture.LoadFromPath(path);
    target.CopyImageFrom(picture);
}

// The size a load would deliver, from the chunks up to the image data:
// only when the header is valid, image data follows it, and neither the
// data nor the raster limit could refuse that size. Anything else, and any
// error, leaves the answer to a real load.
std::optional<PictureSize> ProbePngFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        TPngReadStream reader;
        reader.ReadFromStream(nullptr, file, 0);
        const PngReadState& state = reader.State();
        if (!(state.flags & kPngSeenIhdr) || !(state.flags & kPngImageDataDone) || reader.Stopped())
            return std::nullopt;
        const int32_t width = reader.ImageWidth;
        const int32_t height = reader.ImageHeight;
        if (width <= 0 || height <= 0) return std::nullopt;
        uint64_t bytes = RowStride(static_cast<uint64_t>(width), state.format.targetBits) * static_cast<uint64_t>(height);
        uint64_t maskBytes = RowStride(static_cast<uint64_t>(width), 8) * static_cast<uint64_t>(height);
        if (bytes == 0 || bytes > RasterByteLimit() || maskBytes > RasterByteLimit()) return std::nullopt;
        return PictureSize{width, height};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

void RegisterPngDecoderRow() {
    RegisterDecoder(ImageKind::Png, DecodePngFile);
    RegisterProbe(ImageKind::Png, ProbePngFile);
    RegisterRowSource(ImageKind::Png, OpenPngRowsFromFile);
    RegisterOrientation(ImageKind::Png, PngOrientationFile);
}

}  // namespace palimora

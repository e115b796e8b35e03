// The load side of TPngPicture and the loader's PNG row.
#include <memory>

#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngPicture.h"
#include "core/Registry.h"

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
}  // namespace

void RegisterPngDecoderRow() { RegisterDecoder(ImageKind::Png, DecodePngFile); }

}  // namespace palimora

/*
 * Reads directory 0 into a 24-bit bitmap by handing every row to TiffBandReader, which decodes one
 * band at a time. Probing runs only the handle and ExamineDirectory's checks, so it costs no pixel
 * decoding. Probe and orientation lookups turn any exception into "nothing" or Normal.
 * RegisterTiffCodec plugs the path-based entry points into the shared registries.
 */
#include "codecs/tiff/TiffReader.h"

#include "codecs/tiff/TiffBands.h"
#include "codecs/tiff/TiffChecks.h"
#include "codecs/tiff/TiffHandle.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Messages.h"
#include "core/Orientation.h"
#include "core/Stream.h"

namespace palimora {

// The picture is built in a local bitmap and moved into target only after every row decoded, so a
// throw anywhere leaves target as it was.
void TiffLoadFromStream(TStream& stream, TBitmap& target) {
    tiff::TiffBandReader reader(stream);
    TBitmap image;
    image.AllocateStorage(reader.Width(), reader.Height(), PixelLayout::Bits24, true, TBitmap::Fill::Uninitialized);
    // One call asks for all Height() rows; the reader refills its band whenever the next row lies
    // past the band it holds.
    reader.ReadRows(image.StorageBytes(), image.Stride(), reader.Height());
    // Keeps the target's existing transparency setting on the replacement picture.
    image.SetTransparency(target.TransparencyInfo());
    target = std::move(image);
}

void TiffLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    TiffLoadFromStream(file, target);
}

std::optional<PictureSize> TiffProbeStream(TStream& stream) {
    try {
        tiff::TiffHandle handle(stream);
        const tiff::TiffSize size = tiff::ExamineDirectory(handle);
        // Matches the INT32_MAX limit the band reader's constructor enforces, so a probe never
        // promises a size the load would refuse.
        if (size.width > INT32_MAX || size.height > INT32_MAX) return std::nullopt;
        return PictureSize{static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)};
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<PictureSize> TiffProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return TiffProbeStream(file);
    } catch (...) {
        return std::nullopt;
    }
}

Orientation TiffOrientationOfStream(TStream& stream) {
    try {
        tiff::TiffHandle handle(stream);
        uint16_t value = 0;
        // A missing tag reads as Normal rather than as an error.
        if (TIFFGetField(handle.Tif(), TIFFTAG_ORIENTATION, &value) != 1) return Orientation::Normal;
        return OrientationFromTag(value);
    } catch (...) {
        return Orientation::Normal;
    }
}

Orientation TiffOrientationOfFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        return TiffOrientationOfStream(file);
    } catch (...) {
        return Orientation::Normal;
    }
}

void RegisterTiffCodec() {
    RegisterDecoder(ImageKind::Tiff, &TiffLoadFromPath);
    RegisterProbe(ImageKind::Tiff, &TiffProbeFile);
    RegisterOrientation(ImageKind::Tiff, &TiffOrientationOfFile);
    RegisterRowSource(ImageKind::Tiff, &TiffOpenRowSource);
    RegisterMessageTranslation(tiff::kTiffErrorText, tiff::kTiffErrorEnglish);
}

}  // namespace palimora

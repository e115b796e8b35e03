/*
 * Loads bitmap files for the loader's registries. ReadBitmap checks the headers through the shared
 * bmp helpers and refuses storage the machine cannot hold before it refuses data too short to fill
 * it. It then reads uncompressed rows straight into zeroed storage, or decodes run-length data
 * into that storage from the bottom row up. BmpLoadFromStream moves the result into the target
 * only on success. BmpProbeFile runs the same checks without reading pixels, so a probe and a load
 * refuse the same files.
 */
#include "codecs/bmp/BmpReader.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "codecs/bmp/BmpHeaders.h"
#include "codecs/bmp/BmpRowSource.h"
#include "codecs/bmp/DibHeader.h"
#include "codecs/bmp/Rle.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace palimora {

namespace {

using namespace bmp;

TBitmap ReadBitmap(TStream& stream, uint64_t rest) {
    const BmpHeaders headers = ReadBmpHeaders(stream, rest);
    const DibHeader& dib = headers.dib;
    const DibGeometry& g = headers.geometry;

    // A picture the machine cannot hold is refused before one the data
    // cannot fill, as the row source and the probe refuse them.
    if (!PlanStorage(headers)) throw EOutOfResources(msg::kOutOfResources);
    CheckDataCanFill(headers, rest);
    TBitmap image;
    DescribePicture(headers, image);
    image.AllocateStorage(g.width, g.height, g.layout, g.topDown, TBitmap::Fill::Zero);

    // sizeImage can claim more than the file holds; capping it at rest keeps every read inside the
    // file, and a file cut short leaves its last stored rows zero.
    const uint64_t pixelBytes = std::min(dib.sizeImage, rest);
    if (!g.compressed) {
        // Straight into the storage; what the file does not supply stays zero.
        const uint64_t count = std::min<uint64_t>(pixelBytes, image.StorageSize());
        stream.ReadBuffer(image.StorageBytes(), static_cast<size_t>(count));
        return image;
    }

    std::vector<uint8_t> encoded;
    try {
        encoded.resize(static_cast<size_t>(pixelBytes));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(msg::kOutOfMemory);
    }
    stream.ReadBuffer(encoded.data(), encoded.size());
    RleTarget target;
    // The decoder walks upward from the bottom row, as run-length data counts rows; rowStep is the
    // pointer distance to the row above, and 0 for a one-row picture that has no second row.
    target.bottomRow = image.RowBytes(g.height - 1);
    target.rowStep = g.height > 1 ? image.RowBytes(g.height - 2) - target.bottomRow : 0;
    target.width = g.width;
    target.height = g.height;
    DecodeRle(dib.compression == kBiRle8 ? RleKind::Rle8 : RleKind::Rle4, encoded.data(),
              encoded.size(), target);
    return image;
}

}  // namespace

void BmpLoadFromStream(TStream& stream, TBitmap& target) {
    const uint64_t rest = stream.Remaining();
    if (rest == 0) {
        target.CopyImageFrom(nullptr);
        return;
    }
    TBitmap image = ReadBitmap(stream, rest);
    // The new image carries over the target's transparency setting, which the move below would
    // otherwise discard.
    image.SetTransparency(target.TransparencyInfo());
    target = std::move(image);
}

void BmpLoadFromPath(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    BmpLoadFromStream(file, target);
}

std::optional<PictureSize> BmpProbeFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        uint64_t rest = file.Remaining();
        if (rest == 0) return std::nullopt;
        const BmpHeaders headers = ReadBmpHeaders(file, rest);
        // The storage the decoder would reserve must be allowed too.
        if (!PlanStorage(headers)) return std::nullopt;
        CheckDataCanFill(headers, rest);
        return PictureSize{headers.geometry.width, headers.geometry.height};
    } catch (const Exception&) {
        return std::nullopt;
    }
}

void RegisterBmpCodec() {
    RegisterDecoder(ImageKind::Bmp, &BmpLoadFromPath);
    RegisterProbe(ImageKind::Bmp, &BmpProbeFile);
    RegisterRowSource(ImageKind::Bmp, &BmpOpenRowSource);
}

}  // namespace palimora

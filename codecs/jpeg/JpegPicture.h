#pragma once
// TJpegPicture: the JPEG form of a picture for the loader and the join. It
// holds the encoded bytes, a raster, or both, and converts between them only
// when asked: loading keeps the bytes and checks the header, the pixels are
// decoded when first needed; an assigned raster is encoded when first saved.
#include <cstdint>
#include <memory>

#include "core/Bitmap.h"
#include "core/Graphic.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace palimora {

// The encoded bytes of one picture, shared by every holder.
struct TJpegData {
    // One complete JPEG file; none before anything was loaded or encoded.
    std::unique_ptr<TMemoryStream> bytes;
    // Loaded bytes held against the memory budget.
    MemoryReservation held;
};

// Process-wide decoding options, settled once at start-up before any
// picture exists.
struct JpegOptions {
    // Decode colour files to 8 bits with a palette; meant for screens of 8
    // bits or less. There is no screen to ask here, so it starts off.
    bool eightBitOutput = false;
};
JpegOptions& JpegOptionDefaults();

class TJpegPicture : public TGraphic {
public:
    static constexpr uint8_t kDefaultQuality = 90;

    TJpegPicture();

    static const char* StaticClassName() { return "TJpegPicture"; }
    const char* ClassName() const override { return StaticClassName(); }

    // Makes target a copy of the decoded raster; target is untouched when
    // decoding fails.
    void CopyImageTo(TBitmap& target) const override;
    // Holds a copy of source (storage shared until written) and drops the bytes.
    void CopyImageFrom(const TBitmap& source) override;
    // Reads everything from the stream's position to its end in one read
    // (reserved from the memory budget first) and checks the header; drops
    // any raster. Files are decoded by the loader straight from the file.
    void LoadFromStream(TStream& stream) override;
    // Encodes first when no bytes are held; writes all bytes in one write.
    void SaveToStream(TStream& stream) override;

    // The held raster, decoded from the bytes the first time.
    const TBitmap& DecodeToBitmap() const;
    // Encodes the held raster into fresh bytes (empty when there is no
    // raster or it is empty).
    void EncodeFromBitmap();

    uint8_t EncodeQuality() const { return encodeQuality_; }
    void SetEncodeQuality(uint8_t quality) { encodeQuality_ = quality; }
    bool EightBitOutput() const { return eightBitOutput_; }
    void SetEightBitOutput(bool on) { eightBitOutput_ = on; }

    // The encoded bytes, or nullptr when none are held.
    const TMemoryStream* Bytes() const { return data_->bytes.get(); }
    bool HasRaster() const { return raster_ != nullptr; }

private:
    std::shared_ptr<TJpegData> data_;
    // Decoded on demand by the const accessors, hence mutable.
    mutable std::unique_ptr<TBitmap> raster_;
    uint8_t encodeQuality_ = kDefaultQuality;  // 0..255; the library treats <1 as 1, >100 as 100
    bool eightBitOutput_ = false;
};

// Fills the JPEG rows of the loader's and the join's tables.
void RegisterJpegCodec();

}  // namespace palimora

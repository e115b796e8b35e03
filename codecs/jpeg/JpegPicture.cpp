/*
 * Holds one picture as encoded JPEG bytes, a decoded raster, or both, shared through TJpegData.
 * Loading copies the stream into memory held against the budget and checks only the header.
 * DecodeToBitmap decodes on first use and caches the raster. SaveToStream encodes a held raster
 * only when no bytes are held. The registry functions at the end give the loader, the join and the
 * encoder table file-based decoding, reduced decoding, size probing, orientation and an encoder.
 * Each of these works on its own file stream, not on a TJpegPicture's bytes.
 */
#include "codecs/jpeg/JpegPicture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/jpeg/JpegDecode.h"
#include "codecs/jpeg/JpegEncode.h"
#include "codecs/jpeg/JpegExif.h"
#include "codecs/jpeg/JpegLib.h"
#include "codecs/jpeg/JpegRowEnds.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/Registry.h"

namespace palimora {

JpegOptions& JpegOptionDefaults() {
    static JpegOptions options;
    return options;
}

TJpegPicture::TJpegPicture()
    : data_(std::make_shared<TJpegData>()), eightBitOutput_(JpegOptionDefaults().eightBitOutput) {}

void TJpegPicture::CopyImageTo(TBitmap& target) const { target.CopyImageFrom(DecodeToBitmap()); }

void TJpegPicture::CopyImageFrom(const TBitmap& source) {
    // The copy is made before data_ is replaced, so if copying throws, the picture keeps its old
    // bytes and raster.
    auto raster = std::make_unique<TBitmap>(source);
    data_ = std::make_shared<TJpegData>();
    raster_ = std::move(raster);
}

void TJpegPicture::LoadFromStream(TStream& stream) {
    data_ = std::make_shared<TJpegData>();
    raster_.reset();
    uint64_t count = stream.Remaining();
    // A stream longer than size_t can address is refused before anything is reserved or allocated.
    if (count > SIZE_MAX) throw EStreamError(msg::kMemoryStreamGrow);
    // The reservation is taken before the buffer is allocated. It moves into data_ with the bytes,
    // so it lasts as long as they are held.
    MemoryReservation held(count);
    auto bytes = std::make_unique<TMemoryStream>();
    bytes->SetSize(count);
    if (count > 0) stream.ReadBuffer(bytes->Data(), static_cast<size_t>(count));
    data_->bytes = std::move(bytes);
    data_->held = std::move(held);
    // The header is checked only after the bytes are stored, so if the check throws, the picture
    // keeps the loaded bytes and has no raster.
    if (count > 0) jpeg::CheckJpegHeader(data_->bytes->Data(), static_cast<size_t>(count));
}

const TBitmap& TJpegPicture::DecodeToBitmap() const {
    if (!raster_) {
        const TMemoryStream* bytes = data_->bytes.get();
        // Held only once decoding succeeded: a failure leaves no half-made raster.
        raster_ = std::make_unique<TBitmap>(
            jpeg::DecodeJpeg(bytes ? bytes->Data() : nullptr, bytes ? bytes->Bytes().size() : 0, eightBitOutput_));
    }
    return *raster_;
}

void TJpegPicture::EncodeFromBitmap() {
    auto bytes = std::make_unique<TMemoryStream>();
    if (raster_) jpeg::EncodeJpeg(*raster_, encodeQuality_, *bytes);
    // The position is rewound so that later readers of the bytes start at the file's first byte.
    bytes->SetPosition(0);
    // A new record: holders that shared the old bytes keep them.
    auto data = std::make_shared<TJpegData>();
    data->bytes = std::move(bytes);
    data_ = std::move(data);
}

void TJpegPicture::SaveToStream(TStream& stream) {
    // With no raster either, EncodeFromBitmap stores an empty stream, and nothing is written
    // below.
    if (!data_->bytes) EncodeFromBitmap();
    const std::vector<uint8_t>& bytes = data_->bytes->Bytes();
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), bytes.size());
}

namespace {

// Decoded straight from the file, read in blocks: the file is never held
// whole, and what follows its end-of-image marker is never read.
void DecodeJpegFile(const std::string& path, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    TBitmap decoded = jpeg::DecodeJpeg(file, JpegOptionDefaults().eightBitOutput);
    target.CopyImageFrom(decoded);
}

void DecodeJpegFileReduced(const std::string& path, int divisor, TBitmap& target) {
    TFileStream file(path, TFileStream::Mode::Read);
    TBitmap decoded = jpeg::DecodeJpegReduced(file, JpegOptionDefaults().eightBitOutput, divisor);
    target.CopyImageFrom(decoded);
}

// The measuring pass of a join needs only the size: the header tells it
// without decoding. Any failure is left to the decoder to report.
std::optional<PictureSize> ProbeJpegFile(const std::string& path) {
    try {
        TFileStream file(path, TFileStream::Mode::Read);
        // An empty file gets no size here, before the header reader runs.
        if (file.Size() == 0) return std::nullopt;
        jpeg::JpegSize frame = jpeg::CheckJpegHeader(file);
        // The header gives sides of up to 65535, but the values are checked anyway before the
        // narrowing casts to int32_t.
        if (frame.width > INT32_MAX || frame.height > INT32_MAX) return std::nullopt;
        return PictureSize{static_cast<int32_t>(frame.width), static_cast<int32_t>(frame.height)};
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<TGraphic> CreateJpegEncoder(uint8_t quality) {
    auto picture = std::make_unique<TJpegPicture>();
    // Only the quality is set here. The picture is encoded once a raster is assigned and it is
    // saved.
    picture->SetEncodeQuality(quality);
    return picture;
}

}  // namespace

void RegisterJpegCodec() {
    RegisterDecoder(ImageKind::Jpeg, DecodeJpegFile);
    RegisterReducedDecoder(ImageKind::Jpeg, DecodeJpegFileReduced);
    RegisterProbe(ImageKind::Jpeg, ProbeJpegFile);
    RegisterOrientation(ImageKind::Jpeg, JpegOrientationFile);
    RegisterEncoder(EncoderRow::Jpeg, CreateJpegEncoder);
    jpeg::RegisterJpegRowEnds();
    // The Japanese message formats are used as keys, so their English forms can be shown in their
    // place.
    RegisterMessageTranslation(jpeg::kJpegErrorText, "JPEG error #%d");
    RegisterMessageTranslation(jpeg::kJpegDataTooShort, "The JPEG data is too short for the picture's size (%s x %s pixels)");
}

}  // namespace palimora

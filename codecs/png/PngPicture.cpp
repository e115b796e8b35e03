/*
 * Copies images and attributes into TPngPicture, saves through a TPngWriteStream configured from
 * its attributes, resizes both images, keeps the transparent flag in step with the main image and
 * registers the PNG encoder, row sink and decoder row. The join's row sink holds a new picture
 * only to configure its writer, so joined output carries a new object's attribute values.
 */
#include "codecs/png/PngPicture.h"

#include <algorithm>
#include <thread>

#include "codecs/png/PngEncoder.h"
#include "core/Errors.h"
#include "core/Registry.h"

namespace palimora {

TPngPicture::TPngPicture() : Time(CurrentUtcTime()) {}
TPngPicture::~TPngPicture() = default;

void TPngPicture::CopyImageFrom(const TBitmap& source) {
    // Dropping any outside main image makes the copy land in ownMain_.
    outsideMain_ = nullptr;
    ownMain_.CopyImageFrom(source);
    SyncTransparency();
}

void TPngPicture::CopyImageFrom(const TGraphic& source) {
    outsideMain_ = nullptr;
    // From another PNG picture its own images, its outside image pointers (shared, not owned) and
    // the save attributes are taken; HasMask, Gifg and the reader options stay as they were.
    if (const auto* png = dynamic_cast<const TPngPicture*>(&source)) {
        if (png != this) {
            ownMain_.CopyImageFrom(png->ownMain_);
            ownMask_.CopyImageFrom(png->ownMask_);
            outsideMain_ = png->outsideMain_;
            outsideMask_ = png->outsideMask_;
            CompressionLevel = png->CompressionLevel;
            FilterMode = png->FilterMode;
            IdatSize = png->IdatSize;
            Interlace = png->Interlace;
            GrayOutput = png->GrayOutput;
            Comment = png->Comment;
            BackgroundColour = png->BackgroundColour;
            TransparentColour = png->TransparentColour;
            Gamma = png->Gamma;
            SignificantBits = png->SignificantBits;
            PhysUnit = png->PhysUnit;
            PhysX = png->PhysX;
            PhysY = png->PhysY;
            WriteCurrentTime = png->WriteCurrentTime;
            Time = png->Time;
            Chromaticities = png->Chromaticities;
        }
    } else {
        ownMain_.CopyImageFrom(source);
    }
    SyncTransparency();
}

void TPngPicture::SaveToStream(TStream& stream) {
    TPngWriteStream writer;
    ConfigureWriter(writer);
    // The writer gets a mask only when HasMask is set.
    if (HasMask) writer.MaskImage = &MaskImage();
    writer.WriteToStream(MainImage(), stream);
}

void TPngPicture::ConfigureWriter(TPngWriteStream& writer) const {
    writer.CompressionLevel = CompressionLevel;
    writer.FilterMode = FilterMode;
    writer.SetIdatSize(IdatSize);
    writer.Interlace = Interlace;
    writer.GrayOutput = GrayOutput;
    writer.Comment = Comment;
    writer.BackgroundColour = BackgroundColour;
    writer.TransparentColour = TransparentColour;
    writer.Gamma = Gamma;
    writer.SignificantBits = SignificantBits;
    writer.PhysUnit = PhysUnit;
    writer.PhysX = PhysX;
    writer.PhysY = PhysY;
    writer.WriteCurrentTime = WriteCurrentTime;
    writer.Time = &Time;
    writer.Chromaticities = &Chromaticities;
    writer.Gifg = &Gifg;
}

void TPngPicture::SetWidth(int32_t width) {
    // An empty image keeps its size.
    if (!MainImage().Empty()) MainImage().ChangeWidth(width);
    if (!MaskImage().Empty()) MaskImage().ChangeWidth(width);
}

void TPngPicture::SetHeight(int32_t height) {
    if (!MainImage().Empty()) MainImage().ChangeHeight(height);
    if (!MaskImage().Empty()) MaskImage().ChangeHeight(height);
}

void TPngPicture::SetTransparent(bool value) {
    // While SyncTransparency runs, the image is already the source of the value, so it is not
    // written back.
    if (!syncing_ && MainImage().TransparencyInfo().transparent != value) {
        Transparency t = MainImage().TransparencyInfo();
        t.transparent = value;
        MainImage().SetTransparency(t);
    }
    transparent_ = value;
}

void TPngPicture::SyncTransparency() {
    // Every copy marks the palette modified, even when the transparent flag already agrees.
    paletteModified_ = true;
    bool imageTransparent = MainImage().TransparencyInfo().transparent;
    if (transparent_ == imageTransparent) return;
    syncing_ = true;
    SetTransparent(imageTransparent);
    syncing_ = false;
}

namespace {

std::unique_ptr<TGraphic> CreatePngEncoder(uint8_t) { return std::make_unique<TPngPicture>(); }

// The join's rows written as a fresh picture object would write them.
class PngRowSink final : public RowSink {
public:
    explicit PngRowSink(TStream& out) : out_(out) { picture_.ConfigureWriter(writer_); }
    // Deflate is most of a PNG join's work: it runs on every core.
    void Begin(int32_t width, int32_t height) override {
        // hardware_concurrency can return 0, hence at least one thread.
        writer_.BeginRows(out_, width, height, std::max(1u, std::thread::hardware_concurrency()));
    }
    void WriteRows(const uint8_t* rows, size_t stride, int32_t count) override {
        writer_.WriteRows(rows, stride, count);
    }
    void Finish() override { writer_.EndRows(); }

private:
    TStream& out_;
    TPngPicture picture_;
    TPngWriteStream writer_;
};

std::unique_ptr<RowSink> CreatePngRowSink(TStream& out, uint8_t) { return std::make_unique<PngRowSink>(out); }

}  // namespace

void RegisterPngCodec() {
    RegisterEncoder(EncoderRow::Png, &CreatePngEncoder);
    RegisterRowSink(EncoderRow::Png, &CreatePngRowSink);
    RegisterPngDecoderRow();
}

}  // namespace palimora

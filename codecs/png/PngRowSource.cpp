#include "codecs/png/PngRowSource.h"

#include <cstdint>
#include <vector>

#include "codecs/png/PngDecoder.h"
#include "codecs/png/PngPicture.h"
#include "core/Bitmap.h"
#include "core/PixelConvert.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// Whether the whole decode could size an image of this layout: the same
// sums TBitmap's sizing refuses, so a picture it would refuse is left to
// the whole decode, which raises the refusal itself.
bool FitsRasterBudget(int32_t width, int32_t height, int bits) {
    const uint64_t stride = RowStride(static_cast<uint64_t>(width), bits);
    const uint64_t size = stride * static_cast<uint64_t>(height);
    return stride != 0 && size / stride == static_cast<uint64_t>(height) &&
           size <= RasterByteLimit() && size <= SIZE_MAX;
}

// The picture as the loader gets it: the whole decode, served from memory.
std::unique_ptr<RowSource> DecodeWhole(const PngBytesOpener& open) {
    std::unique_ptr<TStream> stream = open();
    TPngPicture picture;
    picture.LoadFromStream(*stream);
    TBitmap bitmap;
    bitmap.CopyImageFrom(picture);
    return WholePictureRows(std::move(bitmap));
}

class StreamedPngRows final : public RowSource {
public:
    StreamedPngRows(std::unique_ptr<TStream> stream, std::unique_ptr<TPngReadStream> reader)
        : stream_(std::move(stream)),
          reader_(std::move(reader)),
          width_(reader_->ImageWidth),
          height_(reader_->ImageHeight),
          direct_(reader_->State().format.layout == PixelLayout::Bits24),
          convert_(reader_->State().format.layout, reader_->PaletteInUse(), ChannelMasks{}) {
        if (!direct_)
            converted_.resize(static_cast<size_t>(
                RowStride(static_cast<uint64_t>(width_), reader_->State().format.targetBits)));
        reader_->StartRowBuffers();
    }

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }

    void ReadRows(uint8_t* dst, size_t stride, int32_t count) override {
        for (int32_t i = 0; i < count; ++i, dst += stride) {
            if (direct_) {
                reader_->ReadRow(dst);
            } else {
                reader_->ReadRow(converted_.data());
                convert_.ToBgr(converted_.data(), width_, dst);
            }
            if (++next_ == height_) Finish();
        }
    }

private:
    // The chunks behind the image data can still fail the whole load (a
    // second header), so they are read before the last row is handed out.
    void Finish() {
        reader_->FinishRows();
        reader_->DetachRead();
        reader_.reset();
        stream_.reset();
    }

    std::unique_ptr<TStream> stream_;          // the bytes; outlives the reader
    std::unique_ptr<TPngReadStream> reader_;   // paused at the image data until the last row
    int32_t width_;                            // 1..INT32_MAX
    int32_t height_;                           // 1..INT32_MAX
    bool direct_;                              // 24-bit rows are converted straight into the caller's row
    RowConverter convert_;                     // palette or gray rows to B, G, R
    std::vector<uint8_t> converted_;           // one row in the picture's layout unless direct_
    int32_t next_ = 0;                         // next row to serve, 0..height_
};

}  // namespace

std::unique_ptr<RowSource> OpenPngRows(const PngBytesOpener& open) {
    {
        std::unique_ptr<TStream> stream = open();
        auto reader = std::make_unique<TPngReadStream>();
        reader->RowMode = true;
        reader->KeepComment = false;
        reader->AttachRead(nullptr, *stream, 0);
        reader->HeaderOnly = false;
        reader->ReadImage();
        if (reader->RowsPending() && reader->Interlace() == 0 && reader->ImageWidth > 0 &&
            reader->ImageHeight > 0) {
            reader->BeginRows();
            const PngReadState& state = reader->State();
            const bool maskWanted = state.alphaChannel || state.partialPaletteAlpha;
            if (FitsRasterBudget(reader->ImageWidth, reader->ImageHeight, state.format.targetBits) &&
                (!maskWanted || FitsRasterBudget(reader->ImageWidth, reader->ImageHeight, 8)))
                return std::make_unique<StreamedPngRows>(std::move(stream), std::move(reader));
        }
    }
    return DecodeWhole(open);
}

std::unique_ptr<RowSource> OpenPngRowsFromFile(const std::string& path) {
    return OpenPngRows([&path] { return std::make_unique<TFileStream>(path, TFileStream::Mode::Read); });
}

std::unique_ptr<RowSource> OpenPngRowsFromMemory(const uint8_t* data, size_t size) {
    return OpenPngRows([data, size] { return std::make_unique<TReadOnlyMemoryStream>(data, size); });
}

}  // namespace palimora

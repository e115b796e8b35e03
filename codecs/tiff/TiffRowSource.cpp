#include <memory>

#include "codecs/tiff/TiffBands.h"
#include "codecs/tiff/TiffReader.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// The band reader over a stream it owns: one strip or row of tiles in
// memory at a time, never the whole picture.
class TiffRows final : public RowSource {
public:
    explicit TiffRows(std::unique_ptr<TStream> stream)
        : stream_(std::move(stream)), reader_(std::make_unique<tiff::TiffBandReader>(*stream_)) {}

    int32_t Width() const override { return reader_->Width(); }
    int32_t Height() const override { return reader_->Height(); }
    void ReadRows(uint8_t* dst, size_t stride, int32_t count) override { reader_->ReadRows(dst, stride, count); }

private:
    std::unique_ptr<TStream> stream_;
    std::unique_ptr<tiff::TiffBandReader> reader_;  // reads stream_, so dies first
};

}  // namespace

std::unique_ptr<RowSource> TiffRowsFromStream(std::unique_ptr<TStream> stream) {
    return std::make_unique<TiffRows>(std::move(stream));
}

std::unique_ptr<RowSource> TiffOpenRowSource(const std::string& path) {
    return TiffRowsFromStream(std::make_unique<TFileStream>(path, TFileStream::Mode::Read));
}

}  // namespace palimora

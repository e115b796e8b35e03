// The JPEG ends of the streaming join: a decoder per input read in blocks
// from its file, and the encoder fed with the joined rows.
#include "codecs/jpeg/JpegRowEnds.h"

#include <climits>
#include <memory>

#include "codecs/jpeg/JpegDecode.h"
#include "codecs/jpeg/JpegEncode.h"
#include "codecs/jpeg/JpegPicture.h"
#include "core/Registry.h"
#include "core/Stream.h"

namespace palimora::jpeg {

namespace {

// Serves the rows of one JPEG file to the join, decoding them in blocks as the caller asks rather
// than holding the picture whole.
class JpegRowSource final : public RowSource {
public:
    explicit JpegRowSource(const std::string& path)
        : file_(path, TFileStream::Mode::Read), decoder_(file_, JpegOptionDefaults().eightBitOutput) {}

    int32_t Width() const override { return static_cast<int32_t>(decoder_.Width()); }
    int32_t Height() const override { return static_cast<int32_t>(decoder_.Height()); }
    void ReadRows(uint8_t* dst, size_t stride, int32_t count) override {
        decoder_.ReadRows(dst, stride, static_cast<uint32_t>(count));
    }

private:
    // Declared before decoder_ so it is opened first: the constructor builds the decoder on it,
    // and the decoder reads it for its whole life.
    TFileStream file_;  // read by the decoder
    JpegRowDecoder decoder_;
};

class JpegRowSink final : public RowSink {
public:
    JpegRowSink(TStream& out, uint8_t quality) : out_(out), quality_(quality) {}

    // Creates the encoder only now, when the joined size is known; WriteRows and Finish use
    // encoder_ and so must come after Begin.
    void Begin(int32_t width, int32_t height) override {
        encoder_ = std::make_unique<JpegRowEncoder>(out_, quality_, static_cast<uint32_t>(width),
                                                    static_cast<uint32_t>(height));
    }
    void WriteRows(const uint8_t* rows, size_t stride, int32_t count) override {
        encoder_->WriteRows(rows, stride, static_cast<uint32_t>(count));
    }
    void Finish() override { encoder_->Finish(); }

private:
    // Held by reference: the stream must outlive the sink and its encoder.
    TStream& out_;
    uint8_t quality_;
    std::unique_ptr<JpegRowEncoder> encoder_;
};

std::unique_ptr<RowSource> OpenJpegRows(const std::string& path) { return std::make_unique<JpegRowSource>(path); }

std::unique_ptr<RowSink> CreateJpegRowSink(TStream& out, uint8_t quality) {
    return std::make_unique<JpegRowSink>(out, quality);
}

}  // namespace

// Each factory is keyed by kind: the source under the JPEG image kind, the sink under the JPEG
// encoder row.
void RegisterJpegRowEnds() {
    RegisterRowSource(ImageKind::Jpeg, OpenJpegRows);
    RegisterRowSink(EncoderRow::Jpeg, CreateJpegRowSink);
}

}  // namespace palimora::jpeg

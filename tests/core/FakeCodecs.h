/*
 * Gives the core's tests codecs that need no real image format. FakeDecode turns the eight-byte
 * picture described below into a one-colour raster. FakeEncoder and FakeRowSink write a four-byte
 * marker and record what they were given in one process-wide EncoderState. RegisterFakeCodecs
 * installs the decoder for BMP and both encoder kinds for the JPEG and PNG rows, then clears that
 * state, so tests call it before reading EncoderState.
 */
#pragma once
// Stand-in codecs for the core's tests, so the loader and the join are
// tested without any real decoder. A fake picture file is "BM", width,
// height (one byte each), a layout byte (8 or 32) and one colour B, G, R.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Graphic.h"
#include "core/Registry.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace palimora::testing {

inline std::vector<uint8_t> FakePicture(uint8_t width, uint8_t height, uint8_t b, uint8_t g, uint8_t r,
                                        uint8_t bits = 32) {
    return {'B', 'M', width, height, bits, b, g, r};
}

// Only the first 8 bytes are read; a shorter file raises the invalid-bitmap error, and any layout
// byte but 8 gives the 32-bit form.
inline void FakeDecode(const std::string& path, TBitmap& target) {
    auto bytes = ReadFileBytes(path);
    if (bytes.size() < 8) throw EInvalidGraphic(msg::kInvalidBitmap);
    TBitmap picture;
    // Every pixel gets index 3 and the colour goes into palette entry 3, so a reader must go
    // through the palette: FakePicture(2, 1, 1, 2, 3, 8) gives two pixels that convert to blue 1,
    // green 2, red 3.
    if (bytes[4] == 8) {
        picture.ChangeLayout(PixelLayout::Bits8);
        picture.SetSize(bytes[2], bytes[3]);
        std::vector<PaletteEntry> palette(256);
        palette[3] = {bytes[5], bytes[6], bytes[7], 0};
        picture.SetPalette(palette);
        for (int r = 0; r < picture.Height(); ++r) std::memset(picture.RowBytes(r), 3, bytes[2]);
    } else {
        picture.ChangeLayout(PixelLayout::Bits32);
        picture.SetSize(bytes[2], bytes[3]);
        for (int r = 0; r < picture.Height(); ++r)
            for (int x = 0; x < picture.Width(); ++x) {
                uint8_t* p = picture.RowBytes(r) + 4 * x;
                p[0] = bytes[5], p[1] = bytes[6], p[2] = bytes[7], p[3] = 0x55;
            }
    }
    // The target changes only here at the end, so a throw above leaves it as it was.
    target.CopyImageFrom(picture);
}

// Keeps the last picture it was asked to write; writes "FAKE" then fails
// when failAfterWrite is set.
struct FakeEncoderState {
    TBitmap last;
    int saves = 0;
    uint8_t quality = 0;
    int format = -1;
    bool failAfterWrite = false;
};

inline FakeEncoderState& EncoderState() {
    // A function-local static, so every encoder and row sink in the process writes to the same
    // state.
    static FakeEncoderState state;
    return state;
}

class FakeEncoder : public TGraphic {
public:
    FakeEncoder(int format, uint8_t quality) : format_(format), quality_(quality) {}
    const char* ClassName() const override { return "TFakeEncoder"; }
    void CopyImageTo(TBitmap& target) const override { target.CopyImageFrom(image_); }
    void CopyImageFrom(const TBitmap& source) override { image_.CopyImageFrom(source); }
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream& stream) override {
        // The marker goes out before the failure check, so a failing save leaves 4 bytes in the
        // stream and the recorded state untouched.
        stream.WriteBuffer("FAKE", 4);
        if (EncoderState().failAfterWrite) throw EWriteError(msg::kWriteError);
        EncoderState().last = image_;
        EncoderState().saves++;
        EncoderState().quality = quality_;
        EncoderState().format = format_;
    }

private:
    int format_;
    uint8_t quality_;
    TBitmap image_;
};

// The join's encoder end: collects the rows into a raster and then does
// what the fake encoder does.
class FakeRowSink : public RowSink {
public:
    FakeRowSink(TStream& out, int format, uint8_t quality) : encoder_(format, quality), out_(out) {}
    void Begin(int32_t width, int32_t height) override {
        image_.ConvertTo24Bit();
        image_.SetSize(width, height);
    }
    void WriteRows(const uint8_t* rows, size_t stride, int32_t count) override {
        // next_ carries over between calls, so rows must arrive top first and number at most the
        // height in total, each holding width × 3 bytes of blue, green, red.
        for (int32_t i = 0; i < count; ++i, ++next_)
            std::memcpy(image_.RowBytes(next_), rows + static_cast<size_t>(i) * stride,
                        static_cast<size_t>(image_.Width()) * 3);
    }
    void Finish() override {
        encoder_.CopyImageFrom(image_);
        encoder_.SaveToStream(out_);
    }

private:
    FakeEncoder encoder_;
    TStream& out_;
    TBitmap image_;
    int32_t next_ = 0;
};

inline void RegisterFakeCodecs() {
    // Format 0 marks the JPEG row and 1 the PNG row in the recorded state.
    RegisterRowSink(EncoderRow::Jpeg, [](TStream& out, uint8_t q) -> std::unique_ptr<RowSink> {
        return std::make_unique<FakeRowSink>(out, 0, q);
    });
    RegisterRowSink(EncoderRow::Png, [](TStream& out, uint8_t q) -> std::unique_ptr<RowSink> {
        return std::make_unique<FakeRowSink>(out, 1, q);
    });
    RegisterDecoder(ImageKind::Bmp, &FakeDecode);
    RegisterEncoder(EncoderRow::Jpeg, [](uint8_t q) -> std::unique_ptr<TGraphic> {
        return std::make_unique<FakeEncoder>(0, q);
    });
    RegisterEncoder(EncoderRow::Png, [](uint8_t q) -> std::unique_ptr<TGraphic> {
        return std::make_unique<FakeEncoder>(1, q);
    });
    EncoderState() = FakeEncoderState{};
}

}  // namespace palimora::testing

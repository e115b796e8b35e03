#include <cstring>

#include "core/Bitmap.h"
#include "core/PixelConvert.h"
#include "core/RowSource.h"

namespace palimora {

namespace {

// Rows of a decoded picture, converted one at a time: a picture in 8 bits
// or fewer never gets a whole 24-bit copy.
class DecodedRows : public RowSource {
public:
    explicit DecodedRows(TBitmap picture)
        : picture_(std::move(picture)),
          convert_(picture_.Layout(), picture_.Palette(), picture_.Masks()) {}

    int32_t Width() const override { return picture_.Width(); }
    int32_t Height() const override { return picture_.Height(); }

    void ReadRows(uint8_t* dst, size_t stride, int32_t count) override {
        const bool direct = picture_.Layout() == PixelLayout::Bits24;
        const size_t bytes = static_cast<size_t>(picture_.Width()) * 3;
        for (int32_t i = 0; i < count; ++i, ++next_, dst += stride) {
            const uint8_t* row = static_cast<const TBitmap&>(picture_).RowBytes(next_);
            if (direct) {
                std::memcpy(dst, row, bytes);
            } else {
                convert_.ToBgr(row, picture_.Width(), dst);
            }
        }
    }

private:
    TBitmap picture_;
    RowConverter convert_;
    int32_t next_ = 0;  // next row to serve, 0..Height()
};

}  // namespace

std::unique_ptr<RowSource> WholePictureRows(TBitmap picture) {
    if (picture.Empty()) return nullptr;
    return std::make_unique<DecodedRows>(std::move(picture));
}

}  // namespace palimora

#include "codecs/bmp/BmpRowSource.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

#include "codecs/bmp/BmpHeaders.h"
#include "codecs/bmp/BmpReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/PixelConvert.h"
#include "core/Stream.h"

namespace palimora {

namespace {

using namespace bmp;

// Stored bytes read in one go: few reads per picture, little memory beside
// it. A row longer than this is read alone.
constexpr uint64_t kBandBytes = uint64_t{128} << 10;

// Where the stored rows of an uncompressed picture lie and how far the
// reading has come. The whole reader reads min(biSizeImage, bytes left,
// storage) bytes into zeroed storage in the file's row order; stored row m
// is therefore the file's bytes [m * rowBytes, (m + 1) * rowBytes) from
// dataStart on, cut at available and zero beyond.
struct BmpRowState {
    uint64_t dataStart = 0;  // stream offset of stored row 0: just past the colour table
    uint64_t rowBytes = 0;   // bytes per stored row: 4 .. RasterByteLimit(), a multiple of 4
    uint64_t available = 0;  // stored bytes the file supplies: 0 .. rowBytes * height
    int32_t bandRows = 0;    // stored rows the buffer holds at most: 1 .. height
    int32_t width = 0;       // 1..INT32_MAX
    int32_t height = 0;      // 1..INT32_MAX
    bool topDown = false;    // stored row 0 is the top row of the picture, else the bottom one
    int32_t next = 0;        // next picture row to serve: 0..height
    int32_t bandTop = 0;     // picture row of the buffer's topmost row: 0..height
    int32_t bandHeld = 0;    // picture rows bandTop .. bandTop + bandHeld - 1 are in the
                             // buffer: 0..bandRows (0 before the first read or after a failed one)
};

class UncompressedRows : public RowSource {
public:
    UncompressedRows(std::unique_ptr<TStream> stream, const BmpRowState& state,
                     const RowConverter& convert)
        : stream_(std::move(stream)), s_(state), convert_(convert) {
        // bandRows * rowBytes <= max(kBandBytes, rowBytes), within the storage
        // size already checked against size_t.
        const uint64_t bytes = static_cast<uint64_t>(s_.bandRows) * s_.rowBytes;
        band_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (!band_) throw EOutOfResources(msg::kOutOfResources);
    }

    int32_t Width() const override { return s_.width; }
    int32_t Height() const override { return s_.height; }

    void ReadRows(uint8_t* dst, size_t stride, int32_t count) override {
        if (count < 1 || count > s_.height - s_.next) throw EInvalidGraphic(msg::kScanLineRange);
        for (int32_t i = 0; i < count; ++i, dst += stride) {
            if (s_.next >= s_.bandTop + s_.bandHeld) ReadBand();
            // A bottom-up band holds its rows in reverse.
            const int32_t inBand = s_.next - s_.bandTop;
            const int32_t at = s_.topDown ? inBand : s_.bandHeld - 1 - inBand;
            convert_.ToBgr(band_.get() + static_cast<uint64_t>(at) * s_.rowBytes, s_.width, dst);
            ++s_.next;
        }
    }

private:
    // Fills the buffer with the stored rows of picture rows next onwards,
    // which lie side by side in the file in either row order.
    void ReadBand() {
        const int32_t rows = std::min(s_.bandRows, s_.height - s_.next);
        const uint64_t first = s_.topDown ? static_cast<uint64_t>(s_.next)
                                          : static_cast<uint64_t>(s_.height - s_.next - rows);
        const uint64_t begin = first * s_.rowBytes;
        const uint64_t bytes = static_cast<uint64_t>(rows) * s_.rowBytes;
        const uint64_t present = begin < s_.available ? std::min(bytes, s_.available - begin) : 0;
        s_.bandHeld = 0;
        if (present != 0) {
            stream_->SetPosition(s_.dataStart + begin);
            stream_->ReadBuffer(band_.get(), static_cast<size_t>(present));
        }
        std::memset(band_.get() + present, 0, static_cast<size_t>(bytes - present));
        s_.bandTop = s_.next;
        s_.bandHeld = rows;
    }

    std::unique_ptr<TStream> stream_;
    BmpRowState s_;
    RowConverter convert_;
    std::unique_ptr<uint8_t[]> band_;  // bandRows * rowBytes bytes
};

}  // namespace

std::unique_ptr<RowSource> BmpRowsFromStream(std::unique_ptr<TStream> stream) {
    const uint64_t start = stream->Position();
    uint64_t rest = stream->Remaining();
    if (rest == 0) return nullptr;
    const BmpHeaders headers = ReadBmpHeaders(*stream, rest);
    // Where the whole load fails to reserve the picture.
    const std::optional<PixelStorage> storage = PlanStorage(headers);
    if (!storage) throw EOutOfResources(msg::kOutOfResources);
    CheckDataCanFill(headers, rest);

    if (headers.geometry.compressed) {
        // A run-length row depends on all the data before it (runs and
        // deltas cross rows) and the data counts rows from the bottom.
        stream->SetPosition(start);
        TBitmap picture;
        BmpLoadFromStream(*stream, picture);
        return WholePictureRows(std::move(picture));
    }

    TBitmap described;
    DescribePicture(headers, described);
    const DibGeometry& g = headers.geometry;
    BmpRowState s;
    s.dataStart = stream->Position();
    s.rowBytes = storage->rowBytes;
    s.available = std::min({headers.dib.sizeImage, rest, storage->totalBytes});
    s.bandRows = static_cast<int32_t>(
        std::clamp<uint64_t>(kBandBytes / s.rowBytes, 1, static_cast<uint64_t>(g.height)));
    s.width = g.width;
    s.height = g.height;
    s.topDown = g.topDown;
    return std::make_unique<UncompressedRows>(
        std::move(stream), s, RowConverter(g.layout, described.Palette(), described.Masks()));
}

std::unique_ptr<RowSource> BmpOpenRowSource(const std::string& path) {
    return BmpRowsFromStream(std::make_unique<TFileStream>(path, TFileStream::Mode::Read));
}

}  // namespace palimora

// Rendering the first frame into a raster image: the frame's own 8-bit
// raster when it covers the logical screen exactly, else the frame drawn
// onto a white screen-sized picture.
#include "codecs/gif/GifRender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codecs/bmp/BmpReader.h"
#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifFrame.h"
#include "codecs/gif/GifPicture.h"
#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora {

namespace {

// Writes the low 16 bits of v, low byte first, which is the byte order of BMP header fields.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Gives one entry for each colour map entry, read from packed red, green and blue triples. An
// empty map gives an empty palette.
GifPalette PaletteFromColorMap(const TGifColorMap& map) {
    GifPalette palette(static_cast<size_t>(map.EntryCount()));
    const uint8_t* rgb = map.Entries();
    for (auto& entry : palette) {
        entry.red = rgb[0];
        entry.green = rgb[1];
        entry.blue = rgb[2];
        rgb += 3;
    }
    return palette;
}

// Marks ImagePalette as running for the length of one call.
class RunningMark {
public:
    // The destructor clears the flag on every exit, exceptions included, so one failed
    // ImagePalette call does not make later calls refuse.
    explicit RunningMark(bool& flag) : flag_(flag) { flag_ = true; }
    ~RunningMark() { flag_ = false; }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    bool& flag_;
};

// a * b / c rounded to the nearest integer, for a, b >= 0 and c > 0.
int64_t ScaleRounded(int64_t a, int64_t b, int64_t c) { return (a * b + c / 2) / c; }

}  // namespace

// Build takes the bitmap file from malloc, so it is released through free.
void TDibWriter::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

TDibWriter::TDibWriter(TBitmap& target, const std::vector<PaletteEntry>& palette, int32_t width,
                       int32_t height, int bitsPerPixel)
    : target_(target), palette_(palette), width_(width), height_(height), bitsPerPixel_(bitsPerPixel) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24) throw EGifError(gif::msg::kUnsupportedPixelFormat);
    if (width <= 0 || height <= 0) throw EGifError(gif::msg::kInvalidDimensions);
    if (palette_.size() > kBmpColorTableEntries) palette_.resize(kBmpColorTableEntries);
}

// Lays out the file header, the info header, the 256-slot colour table at 8 bits, and then the
// bottom-up rows at RowStride's stride. The pixel total is checked against the raster cap before
// anything is allocated.
void TDibWriter::Build() {
    const uint64_t rowSize = RowStride(static_cast<uint64_t>(width_), bitsPerPixel_);
    const uint64_t pixelBytes = rowSize * static_cast<uint64_t>(height_);
    if (pixelBytes > RasterByteLimit()) throw EOutOfResources(palimora::msg::kOutOfResources);
    const size_t headerSize = kBmpInfoHeaderSize + (bitsPerPixel_ == 8 ? kBmpColorTableSize : 0);
    pixelOffset_ = kBmpFileHeaderSize + headerSize;
    fileSize_ = pixelOffset_ + static_cast<size_t>(pixelBytes);
    rowSize_ = static_cast<size_t>(rowSize);
    file_.reset(static_cast<uint8_t*>(std::malloc(fileSize_)));
    if (!file_) throw EOutOfMemory(gif::msg::kDibAllocation);

    uint8_t* f = file_.get();
    // Zeroing the headers and the table leaves every unset field, each entry's reserved byte and
    // every slot past the palette at 0.
    std::memset(f, 0, pixelOffset_);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f + 2, static_cast<uint32_t>(fileSize_));
    Put32(f + 10, static_cast<uint32_t>(pixelOffset_));
    uint8_t* info = f + kBmpFileHeaderSize;
    Put32(info + 0, kBmpInfoHeaderSize);
    Put32(info + 4, static_cast<uint32_t>(width_));
    Put32(info + 8, static_cast<uint32_t>(height_));  // positive: bottom row first
    Put16(info + 12, 1);
    Put16(info + 14, static_cast<uint32_t>(bitsPerPixel_));
    if (bitsPerPixel_ == 8) {
        // The table always has 256 slots, so the colours-used field is 256, while the
        // important-colours field holds the palette's real size.
        Put32(info + 32, kBmpColorTableEntries);
        Put32(info + 36, static_cast<uint32_t>(palette_.size()));
        uint8_t* table = info + kBmpInfoHeaderSize;
        for (size_t i = 0; i < palette_.size(); ++i) {
            table[4 * i] = palette_[i].blue;
            table[4 * i + 1] = palette_[i].green;
            table[4 * i + 2] = palette_[i].red;
        }
    }
    // Only the padding at the end of each row is cleared; the caller writes the pixel bytes. At
    // width 3 and 8 bits a row has 3 used bytes in a 4-byte stride, so 1 byte of padding; at 24
    // bits it has 9 used, a stride of 12 and 3 bytes of padding.
    const size_t used = static_cast<size_t>(width_) * static_cast<size_t>(bitsPerPixel_ / 8);
    if (used < rowSize_) {
        for (int32_t y = 0; y < height_; ++y)
            std::memset(f + pixelOffset_ + static_cast<size_t>(y) * rowSize_ + used, 0, rowSize_ - used);
    }
}

// The file is built on first use. Rows are stored bottom row first, so with height 10, row 0 is
// stored row 9.
uint8_t* TDibWriter::RowAt(int32_t y) {
    if (!file_) Build();
    if (y < 0 || y >= height_) throw EInvalidGraphic(palimora::msg::kScanLineRange);
    return file_.get() + pixelOffset_ + static_cast<size_t>(height_ - 1 - y) * rowSize_;
}

void TDibWriter::Commit() {
    if (!file_) return;
    // Moving the storage out frees it when Commit returns, even when the BMP reader raises, and
    // makes a second Commit do nothing.
    std::unique_ptr<uint8_t, FreeDeleter> file = std::move(file_);
    TReadOnlyMemoryStream stream(file.get(), fileSize_);
    BmpLoadFromStream(stream, target_);
}

// With the dither bit off the answer is false. With it on and the auto-dither bit off the answer
// is true. With both bits on it is kPaletteDisplay, which is false here.
bool TGifPicture::ShouldDither() const {
    if (!(RenderOptions & (1u << gif::kDitherBit))) return false;
    if (!(RenderOptions & (1u << gif::kAutoDitherBit))) return true;
    return kPaletteDisplay;
}

std::optional<GifPalette> TGifPicture::ImagePalette() const {
    // A frame without local colours asks the picture, and a picture without global colours asks
    // the first frame again. The flag breaks that cycle by raising kNoColorTable instead of
    // recursing.
    if (paletteRunning_) throw EGifError(gif::msg::kNoColorTable);
    RunningMark mark(paletteRunning_);
    // The search order is the composed raster's palette, then the cache, then the global colours
    // (which get cached), then the first frame's palette.
    if (composed_ && !composed_->Palette().empty()) return composed_->Palette();
    if (paletteCache_) return paletteCache_;
    // No dithering palette: this product renders for true-colour output
    // only, so the undithered colours are used whatever RenderOptions say.
    if (ScreenHeader.GlobalColors.EntryCount() > 0) {
        paletteCache_ = PaletteFromColorMap(ScreenHeader.GlobalColors);
        return paletteCache_;
    }
    if (Frames.Count() > 0) return Frames[0].FramePalette();
    return std::nullopt;
}

std::optional<GifPalette> TGifFrame::FramePalette() const {
    // The search order is the cached raster's palette, then the cache, then the picture's palette
    // when there are no local colours, and otherwise the local colours, which get cached.
    if (rasterCache_ && !rasterCache_->Palette().empty()) return rasterCache_->Palette();
    if (paletteCache_) return paletteCache_;
    if (LocalColors.EntryCount() == 0) return Image().ImagePalette();
    paletteCache_ = PaletteFromColorMap(LocalColors);
    return paletteCache_;
}

const TBitmap* TGifFrame::FrameRaster() const {
    if (rasterCache_) return rasterCache_.get();
    if (Empty()) return nullptr;
    const TGifPicture& image = Image();
    image.ReportProgress(gif::msg::kRendering, 0);
    auto raster = std::make_unique<TBitmap>();
    std::optional<GifPalette> palette = FramePalette();
    const int32_t width = Width();
    const int32_t height = Height();
    // Without a palette the writer gets an empty one, so every colour table entry stays zero.
    TDibWriter writer(*raster, palette ? *palette : GifPalette{}, width, height, 8);
    const uint8_t* source = Pixels();
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(writer.RowAt(y), source + static_cast<size_t>(y) * static_cast<size_t>(width),
                    static_cast<size_t>(width));
        // Every 32nd row reports y * 100 / height, worked out in 64 bits; with height 100, row 32
        // reports 32.
        if (y % 32 == 0) image.ReportProgress(gif::msg::kRendering, static_cast<int>(int64_t{y} * 100 / height));
    }
    writer.Commit();
    // The raster is cached only after Commit succeeds, so a failure leaves nothing behind and the
    // next call tries again.
    rasterCache_ = std::move(raster);
    image.ReportProgress(gif::msg::kRendering, 100);
    return rasterCache_.get();
}

void TGifFrame::DrawFrame(TBitmap& target, const std::array<int32_t, 4>& rect, bool, bool) const {
    const TGifPicture& image = Image();
    const int64_t screenWidth = image.ScreenHeader.ScreenWidth();
    const int64_t screenHeight = image.ScreenHeader.ScreenHeight();
    if (screenWidth == 0 || screenHeight == 0 || target.Empty() || Empty()) return;
    const int64_t rectWidth = int64_t{rect[2]} - rect[0];
    const int64_t rectHeight = int64_t{rect[3]} - rect[1];
    if (rectWidth <= 0 || rectHeight <= 0) return;
    // The frame's edges are scaled from screen to rect coordinates and rounded. With screen width
    // 100, a rect from 0 to 200 and a frame at Left 10, Width 30, left is 20 and right is 80.
    const int64_t left = rect[0] + ScaleRounded(Left(), rectWidth, screenWidth);
    const int64_t right = rect[0] + ScaleRounded(int64_t{Left()} + Width(), rectWidth, screenWidth);
    const int64_t top = rect[1] + ScaleRounded(Top(), rectHeight, screenHeight);
    const int64_t bottom = rect[1] + ScaleRounded(int64_t{Top()} + Height(), rectHeight, screenHeight);
    const int64_t x0 = std::max<int64_t>(left, 0), x1 = std::min<int64_t>(right, target.Width());
    const int64_t y0 = std::max<int64_t>(top, 0), y1 = std::min<int64_t>(bottom, target.Height());
    // When x0 < x1 holds, left <= x0 < x1 <= right, so right - left and bottom - top below are
    // never 0.
    if (x0 >= x1 || y0 >= y1) return;

    int bytesPerPixel = 0;
    switch (target.Layout()) {
        case PixelLayout::Bits24: bytesPerPixel = 3; break;
        case PixelLayout::Bits32:
        case PixelLayout::Device: bytesPerPixel = 4; break;
        default: return;  // screen-sized canvases are never paletted
    }
    // Colour of each index, black past the frame's palette; drawn from the
    // indices themselves, so no second copy of the frame is made.
    std::array<PaletteEntry, 256> colours{};
    // The zero-filled table keeps indices past the palette black, and at most 256 entries are
    // copied.
    if (const std::optional<GifPalette> palette = FramePalette())
        std::copy_n(palette->begin(), std::min<size_t>(palette->size(), colours.size()), colours.begin());
    // Frame column of each drawn target column (1:1 when not stretched).
    const int64_t frameWidth = Width(), frameHeight = Height();
    // This picks the nearest frame column for each target column. With left 20, right 80 and frame
    // width 30, target column 50 reads frame column (50 - 20) * 30 / 60 = 15; rows are picked the
    // same way.
    std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
    for (int64_t x = x0; x < x1; ++x)
        columns[static_cast<size_t>(x - x0)] = static_cast<int32_t>((x - left) * frameWidth / (right - left));
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* src =
            Pixels() + static_cast<size_t>((y - top) * frameHeight / (bottom - top)) * static_cast<size_t>(frameWidth);
        // Each pixel is written as blue, green, red; in 4-byte layouts its fourth byte is left as
        // it was.
        uint8_t* dst = target.RowBytes(static_cast<int32_t>(y)) + x0 * bytesPerPixel;
        for (int32_t column : columns) {
            const PaletteEntry& c = colours[src[column]];
            dst[0] = c.blue;
            dst[1] = c.green;
            dst[2] = c.red;
            dst += bytesPerPixel;
        }
    }
}

// The result is cached after the first success. A screen that the first frame covers exactly
// becomes a copy of that frame's 8-bit raster; any other screen becomes a screen-sized canvas with
// the frame drawn at 1:1 scale.
const TBitmap* TGifPicture::ComposeRaster() const {
    if (Frames.Count() == 0) return nullptr;
    if (composed_) return composed_.get();
    // Built aside and cached only once complete, so a failed composition
    // leaves no half-made picture behind for the next request.
    const TGifFrame& first = Frames[0];
    const int32_t screenWidth = ScreenHeader.ScreenWidth();
    const int32_t screenHeight = ScreenHeader.ScreenHeight();
    // No picture has a side of 0: such a screen gives none, as no frames do.
    if (screenWidth == 0 || screenHeight == 0) return nullptr;
    CheckScreenCanBeFilled();
    auto raster = std::make_unique<TBitmap>();
    if (first.Width() == screenWidth && first.Height() == screenHeight) {
        raster->CopyImageFrom(first.FrameRaster());
    } else {
        std::optional<GifPalette> palette = ImagePalette();
        if (palette) raster->SetPalette(*palette);
        raster->SetSize(screenWidth, screenHeight);
        first.DrawFrame(*raster, {0, 0, screenWidth, screenHeight}, false, false);
    }
    composed_ = std::move(raster);
    return composed_.get();
}

namespace {

// Pixels of [offset, offset + length) inside [0, extent).
uint64_t Overlap(uint64_t offset, uint64_t length, uint64_t extent) {
    // Offset 90, length 30 and extent 100 give 10; an offset of 100 or more gives 0.
    if (offset >= extent) return 0;
    return std::min(length, extent - offset);
}

}  // namespace

void TGifPicture::CheckScreenCanBeFilled() const {
    const uint64_t screenWidth = ScreenHeader.ScreenWidth();
    const uint64_t screenHeight = ScreenHeader.ScreenHeight();
    const uint64_t screen = screenWidth * screenHeight;  // below 2^32
    uint64_t shown = 0;
    // A first frame without an image shows nothing, so shown stays 0 and only the allowance is
    // granted.
    if (Frames.Count() > 0 && Frames[0].HasImage()) {
        const TGifFrame& first = Frames[0];
        shown = Overlap(first.Left(), first.Width(), screenWidth) *
                Overlap(first.Top(), first.Height(), screenHeight);
    }
    // The first test keeps the subtraction from wrapping. A 4096 x 4096 screen has 16777216
    // pixels, which is 12582912 past the allowance; a 1000 x 1000 frame permits only 4000000 of
    // those, so the screen is refused.
    if (screen > kScreenAllowancePixels && screen - kScreenAllowancePixels > kScreenFillFactor * shown)
        throw EGifError(gif::msg::kInvalidDimensions);
}

// Repeats the checks and reservations of ComposeRaster and of decoding the first frame, and
// answers nothing wherever those might fail or differ.
std::optional<PictureSize> TGifPicture::CertainSize() const {
    if (Frames.Count() == 0) return std::nullopt;
    const TGifFrame& first = Frames[0];
    const int32_t screenWidth = ScreenHeader.ScreenWidth();
    const int32_t screenHeight = ScreenHeader.ScreenHeight();
    // An empty result is cheap to load; a decoder stopping early would read
    // other blocks than the walk did.
    if (screenWidth == 0 || screenHeight == 0 || first.CheckMayDiffer()) return std::nullopt;
    CheckScreenCanBeFilled();
    // Without any colour table the palette lookup fails.
    if (ScreenHeader.GlobalColors.EntryCount() == 0 && first.LocalColors.EntryCount() == 0)
        return std::nullopt;
    // What the decoding would reserve: the frame's indices, its 8-bit raster
    // where it covers the screen, else the screen-sized canvas.
    const uint64_t limit = RasterByteLimit();
    const bool covers = first.Width() == screenWidth && first.Height() == screenHeight;
    if (first.HasImage()) {
        const uint64_t indices = uint64_t{first.Width()} * first.Height();
        if (indices > limit) return std::nullopt;
        if (covers && RowStride(first.Width(), 8) * first.Height() > limit) return std::nullopt;
    }
    // A screen that the frame does not cover is counted as a screen-sized canvas at 32 bits a
    // pixel.
    if (!covers && RowStride(static_cast<uint64_t>(screenWidth), 32) * static_cast<uint64_t>(screenHeight) > limit)
        return std::nullopt;
    return PictureSize{screenWidth, screenHeight};
}

}  // namespace palimora

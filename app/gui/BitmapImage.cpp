/*
 * Converts a TBitmap into a 24-bit QImage for the screen and subsamples large pictures. SampleStep
 * picks the smallest step whose rounded-up grid fits the pixel budget. ToQImage then converts
 * whole rows through one RowConverter and keeps every step-th row and pixel.
 */
#include "app/gui/BitmapImage.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/PixelConvert.h"

namespace palimora {

namespace {

// Smallest step n such that every n-th row and column stay within maxPixels.
int32_t SampleStep(int64_t width, int64_t height, int64_t maxPixels) {
    int64_t step = 1;
    // A zero or negative budget becomes one pixel, so the loop still ends: once the step reaches
    // the larger side, the grid is 1 by 1. Example: a 10x10 picture with a budget of 30 gives 100
    // at step 1 and 25 at step 2, so the step is 2.
    if (maxPixels < 1) maxPixels = 1;
    while (((width + step - 1) / step) * ((height + step - 1) / step) > maxPixels) ++step;
    return static_cast<int32_t>(step);
}

}  // namespace

QImage ToQImage(const TBitmap& bitmap, int64_t maxPixels) {
    if (bitmap.Empty()) return {};
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    const int32_t step = SampleStep(width, height, maxPixels);
    // Rounded up so the last partial block keeps a sample: width 10 at step 3 gives 4 columns,
    // taken from x = 0, 3, 6 and 9.
    const int32_t outWidth = (width + step - 1) / step;
    const int32_t outHeight = (height + step - 1) / step;
    QImage image(outWidth, outHeight, QImage::Format_BGR888);
    // The image is null when the toolkit cannot allocate it.
    if (image.isNull()) throw EOutOfResources(msg::kOutOfResources);
    RowConverter convert(bitmap.Layout(), bitmap.Palette(), bitmap.Masks());
    if (step == 1) {
        for (int32_t r = 0; r < height; ++r) convert.ToBgr(bitmap.RowBytes(r), width, image.scanLine(r));
        return image;
    }
    // One full-width row buffer is reused for every kept row; every step-th pixel is picked from
    // it.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t r = 0; r < outHeight; ++r) {
        // r * step stays below height, because r is less than outHeight, which is height divided
        // by step and rounded up.
        convert.ToBgr(bitmap.RowBytes(r * step), width, row.data());
        uint8_t* out = image.scanLine(r);
        for (int32_t x = 0; x < outWidth; ++x)
            std::memcpy(out + 3 * static_cast<size_t>(x), row.data() + 3 * static_cast<size_t>(x) * step, 3);
    }
    return image;
}

}  // namespace palimora

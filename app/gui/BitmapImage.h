#pragma once
#include <QImage>
#include <cstdint>

namespace palimora {

class TBitmap;

// Most pixels a preview image holds; larger pictures are shown from every
// n-th row and column, so a picture in few bits per pixel cannot make the
// 24-bit screen copy many times larger than the picture itself.
inline constexpr int64_t kPreviewMaxPixels = int64_t{4096} * 4096;

// The picture as the screen shows it: converted to blue, green, red bytes
// row by row, subsampled when it has more than maxPixels pixels. An empty
// bitmap gives a null image. Raises EOutOfResources when the toolkit cannot
// hold the image.
QImage ToQImage(const TBitmap& bitmap, int64_t maxPixels = kPreviewMaxPixels);

}  // namespace palimora

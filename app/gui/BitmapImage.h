#pragma once
#include <QImage>

namespace palimora {

class TBitmap;

// The picture as the screen shows it: converted to blue, green, red bytes
// row by row. An empty bitmap gives a null image. Raises EOutOfResources
// when the toolkit cannot hold the picture.
QImage ToQImage(const TBitmap& bitmap);

}  // namespace palimora

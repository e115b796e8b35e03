#pragma once
// WebP bytes in memory to a 24-bit picture through libwebp: still pictures
// (lossy, lossless, with or without alpha) and the first frame of an
// animation as it shows on the canvas. Alpha is flattened on white.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/Bitmap.h"
#include "core/Registry.h"

namespace palimora::webp {

// The picture the bytes hold, as Bits24 top-down. Raises EInvalidGraphic
// (kWebPReadError) for anything the library or the container checks
// refuse, EOutOfResources when the picture and the library's working memory
// do not fit the memory budget.
TBitmap DecodeWebP(const uint8_t* data, size_t size);

// What the headers at the start of a file of fileSize bytes tell.
enum class ProbeResult { Size, NeedMore, Refused };

// Reads the size DecodeWebP would deliver from the first count bytes of a
// file of fileSize bytes, without decoding pixels: Size (in size), NeedMore
// when the headers go on past count, Refused when they are bad or the
// picture would not fit the budget now. Never throws.
ProbeResult ProbeWebP(const uint8_t* data, size_t count, uint64_t fileSize, PictureSize& size);

}  // namespace palimora::webp

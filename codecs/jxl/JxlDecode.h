#pragma once
// The boundary with libjxl: the file's basic information read first, the
// picture's size checked against the memory budget and reserved, then its
// first shown frame decoded (coalesced, with the file's orientation
// applied, as libjxl gives by default) into a 24-bit bitmap.
#include <cstdint>
#include <optional>

#include "core/Registry.h"

namespace palimora {

class TBitmap;
class TStream;

namespace jxl {

// English: "The JPEG XL picture cannot be read"
inline constexpr const char* kJxlReadError = "JPEG XL 画像を読み込めません";

// Decodes the file the stream holds from its position on; raises
// EInvalidGraphic with kJxlReadError for anything libjxl refuses or a file
// that ends early, EOutOfResources when the picture does not fit the budget.
TBitmap DecodeJxl(TStream& stream);

// The size DecodeJxl would deliver, from the basic information alone;
// nothing when libjxl refuses it or the picture would not fit the budget.
// Never throws.
std::optional<PictureSize> ProbeJxl(TStream& stream);

}  // namespace jxl
}  // namespace palimora

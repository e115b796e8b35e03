#pragma once
// Where a picture's stored rows belong when it is shown: the EXIF
// orientation tag that cameras and phones write instead of turning the
// pixels. Applied only when the user asks for it (AutoRotate), so that by
// default every format stays pixel for pixel as stored.
#include <cstddef>
#include <cstdint>

#include "core/Registry.h"

namespace palimora {

class TBitmap;

// The tag's eight values; row 0 / column 0 of the stored picture is shown at
// the side named.
enum class Orientation : uint8_t {
    Normal = 1,            // top / left
    MirrorHorizontal = 2,  // top / right
    Rotate180 = 3,         // bottom / right
    MirrorVertical = 4,    // bottom / left
    Transpose = 5,         // left / top
    Rotate90 = 6,          // right / top: turn clockwise to show
    Transverse = 7,        // right / bottom
    Rotate270 = 8,         // left / bottom: turn anticlockwise to show
};

// EXIF tag of the orientation, in IFD0 of the TIFF structure.
inline constexpr uint16_t kOrientationTag = 274;

// The orientation recorded in an EXIF block: the TIFF structure ("II*\0" or
// "MM\0*" first), optionally behind the "Exif\0\0" prefix some containers
// keep. Normal when the block has no valid orientation; any byte string is
// safe to pass.
Orientation ExifOrientation(const uint8_t* exif, size_t size);

// The tag value as an orientation: Normal unless 1..8.
Orientation OrientationFromTag(uint32_t value);

// Whether showing the picture exchanges its width and height.
bool SwapsSides(Orientation orientation);
PictureSize OrientedSize(PictureSize stored, Orientation orientation);

// Turns or mirrors the picture (converted to 24 bits first) so that it
// shows the right way up. Normal leaves it as it is. The turned copy is
// reserved from the memory budget like any picture.
void ApplyOrientation(TBitmap& picture, Orientation orientation);

}  // namespace palimora

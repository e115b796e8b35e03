#pragma once
// Placement of the preview picture in the free area below the controls:
// natural size and centred when it fits, otherwise scaled down with its
// aspect ratio kept. Never enlarged.
#include <cstdint>

namespace palimora {

struct PreviewArea {
    int32_t left = 0;    // left0: list width + gap
    int32_t top = 0;     // top0: below the second row of controls + gap
    int32_t width = 0;   // aw, may be negative when the window is small
    int32_t height = 0;  // ah, may be negative when the window is small
};

struct PreviewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const PreviewRect&) const = default;
};

// w, h: the picture's natural size (both >= 0). Integer division truncates
// toward zero; the scaling products are taken in 64 bits so that large
// pictures cannot overflow.
PreviewRect FitPictureInto(const PreviewArea& area, int32_t w, int32_t h);

}  // namespace palimora

#pragma once
// Where each picture of a join stands: the joined size and, for every
// input, the cell it owns. Cells tile the joined picture; a picture is
// placed at its cell's top-left corner and the rest of its cell is white.
#include <cstdint>
#include <vector>

#include "core/Registry.h"

namespace palimora {

struct Cell {
    int32_t x = 0;       // 0..joined width
    int32_t y = 0;       // 0..joined height
    int32_t width = 0;   // 0 for a picture that adds nothing
    int32_t height = 0;  // 0 for a picture that adds nothing
};

struct JoinLayout {
    int32_t width = 0;   // joined size, 0 x 0 when nothing was recognised
    int32_t height = 0;
    std::vector<Cell> cells;  // one per measured input, in list order
};

// Side by side: pictures left to right, top-aligned, each owning its
// columns over the whole height. One under another: top to bottom,
// left-aligned, each owning its rows over the whole width. Sums beyond
// INT32_MAX raise EOutOfResources.
JoinLayout LayOut(const std::vector<PictureSize>& sizes, bool sideBySide);

}  // namespace palimora

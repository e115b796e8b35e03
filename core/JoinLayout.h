#pragma once
// Where each picture of a join stands. The pictures are laid out in lines
// (rows when side by side, columns when one under another) of WrapAfter
// pictures, or one line when it is 0; each picture owns a cell as long as
// it is along the line and as deep as its line's deepest picture, and is
// aligned across its cell. What no cell covers (margin, spacing, the end
// of a short line) is background, as is the rest of each cell.
#include <cstdint>
#include <vector>

#include "core/Registry.h"
#include "core/Settings.h"

namespace palimora {

struct Cell {
    int32_t x = 0;         // 0..joined width
    int32_t y = 0;         // 0..joined height
    int32_t width = 0;     // 0 for a picture that adds nothing
    int32_t height = 0;    // 0 for a picture that adds nothing
    int32_t pictureX = 0;  // the picture's top-left corner inside the cell, 0..width
    int32_t pictureY = 0;  // 0..height
};

struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;   // >= 1
    int32_t height = 0;  // >= 1
};

// Across the joining axis: top or left, centre, bottom or right.
enum class Align { Start = 0, Centre = 1, End = 2 };

struct LayoutOptions {
    bool sideBySide = true;
    Align align = Align::Start;
    int32_t spacing = 0;    // between neighbouring pictures and lines, >= 0
    int32_t margin = 0;     // around the whole picture, >= 0
    int32_t wrapAfter = 0;  // pictures per line; 0: all in one line
};

struct JoinLayout {
    int32_t width = 0;   // joined size, 0 x 0 when nothing was recognised
    int32_t height = 0;
    std::vector<Cell> cells;       // one per measured input, in list order
    std::vector<Rect> background;  // the areas no cell covers
};

// How the join arranges its pictures for a direction (0 one under another,
// else side by side) and the layout settings, limited to their ranges.
LayoutOptions ArrangementFor(int direction, const LayoutSettings& layout);

// Pictures with a side of 0 add nothing (an empty cell, no place in a
// line). Sizes beyond INT32_MAX raise EOutOfResources.
JoinLayout LayOut(const std::vector<PictureSize>& sizes, const LayoutOptions& options);

}  // namespace palimora

#pragma once
// Turns rows of library output that are not blue, green, red into B, G, R:
// the four-component files (CMYK, and YCCK which the library turns into
// CMYK) and files with an unusual number of components.
#include <cstdint>

namespace palimora::jpeg {

enum class RowForm {
    Direct,        // the library writes the raster's own bytes
    Cmyk,          // 4 bytes C, M, Y, K, 0 = no ink
    InvertedCmyk,  // 4 bytes C, M, Y, K stored inverted (255 = no ink), as Adobe writes them
    Gray,          // first component as gray, the others ignored (2 components)
    FirstThree,    // first three components as R, G, B, the others ignored (5 or more)
};

// Reads width pixels of `components` bytes each from src and writes width
// pixels of 3 bytes (B, G, R) to dst. components is 1..10 and at least what
// the form reads (4 for the CMYK forms, 3 for FirstThree).
void ConvertRowToBgr(RowForm form, const uint8_t* src, int components, uint32_t width, uint8_t* dst);

}  // namespace palimora::jpeg

#pragma once
// Values shared by the PNG reader, writer and graphic object.
#include <array>
#include <cstdint>

namespace palimora {

// A colour number: bits 0-7 red, 8-15 green, 16-23 blue; kPaletteColourFlag
// plus n means palette entry n; kNoColour means none.
using ColourValue = int32_t;
inline constexpr ColourValue kNoColour = -1;
inline constexpr ColourValue kPaletteColourFlag = 0x01000000;

inline constexpr bool IsPaletteColour(ColourValue c) { return c != kNoColour && (c & kPaletteColourFlag) != 0; }
inline constexpr uint8_t ColourRed(ColourValue c) { return static_cast<uint8_t>(c); }
inline constexpr uint8_t ColourGreen(ColourValue c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t ColourBlue(ColourValue c) { return static_cast<uint8_t>(c >> 16); }

// The tIME record: year, month, day, hour, minute, second (UTC).
struct PngTime {
    uint16_t year = 0;
    uint8_t month = 0;   // 1..12 when valid
    uint8_t day = 0;     // 1..31 when valid
    uint8_t hour = 0;    // 0..23 when valid
    uint8_t minute = 0;  // 0..59 when valid
    uint8_t second = 0;  // 0..60 when valid
    bool operator==(const PngTime&) const = default;
};

// The current UTC date and time from the system clock.
PngTime CurrentUtcTime();

// cHRM in file order: white x, white y, red x, red y, green x, green y, blue x, blue y.
using PngChromaticities = std::array<uint32_t, 8>;
// The four bytes of a gIFg chunk.
using PngGifg = std::array<uint8_t, 4>;

// Physical pixel size units (pHYs): 0 unknown, 1 metre; 2 dots per inch is
// an option of the writer only, converted to dots per metre.
inline constexpr int kPhysUnitUnknown = 0;
inline constexpr int kPhysUnitMetre = 1;
inline constexpr int kPhysUnitInch = 2;

}  // namespace palimora

/*
 * Reads the system clock as UTC broken-down time and fills a PngTime with it.
 */
#include <ctime>

#include "codecs/png/PngTypes.h"

namespace palimora {

PngTime CurrentUtcTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    PngTime t;
    // struct tm counts years from 1900 and months from 0.
    t.year = static_cast<uint16_t>(utc.tm_year + 1900);
    t.month = static_cast<uint8_t>(utc.tm_mon + 1);
    t.day = static_cast<uint8_t>(utc.tm_mday);
    t.hour = static_cast<uint8_t>(utc.tm_hour);
    t.minute = static_cast<uint8_t>(utc.tm_min);
    t.second = static_cast<uint8_t>(utc.tm_sec);
    return t;
}

}  // namespace palimora

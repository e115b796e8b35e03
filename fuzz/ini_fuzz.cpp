// Any text as a settings file: parsing keeps every byte, reading never
// fails, and a key written reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/IniFile.h"

namespace {

constexpr const char* kKeys[] = {"Top",     "Left",   "Height",          "Width",  "ListWidth",
                                 "Maximized", "Format", "Alignment",     "Quality", "OutPutDirectory",
                                 "Sorted",  "Prefix", "Suffix"};

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using palimora::IniFile;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    IniFile ini = IniFile::Parse(text);
    Check(ini.Text() == text);
    for (const char* key : kKeys) {
        auto value = ini.ReadString("Main", key);
        Check(!value || value->size() <= palimora::kIniMaxValueBytes);
        ini.ReadInteger("Main", key, 0);
    }
    palimora::ParseIniInteger(text);

    // The input's last line doubles as a value to write into it.
    size_t lastBreak = text.rfind('\n');
    std::string value(lastBreak == std::string_view::npos ? text : text.substr(lastBreak + 1));
    value = value.substr(0, value.find_first_of(std::string_view("\r\n\0", 3)));
    if (value.size() > palimora::kIniMaxValueBytes) value.resize(palimora::kIniMaxValueBytes);
    ini.WriteString("Main", "Prefix", value);
    ini.WriteInteger("Main", "Quality", static_cast<int32_t>(size) - 1000);
    IniFile again = IniFile::Parse(ini.Text());
    Check(again.ReadString("Main", "Prefix") == value);
    Check(again.ReadInteger("Main", "Quality", 0) == static_cast<int32_t>(size) - 1000);
    return 0;
}

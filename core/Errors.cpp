/*
 * Fills message templates, replacing each %s or %d marker in turn with the next given text.
 */
#include "core/Errors.h"

namespace palimora {

std::string FormatMessage(const std::string& fmt, std::initializer_list<std::string> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto arg = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        // Markers beyond the texts given stay in the output as written; surplus texts are dropped.
        if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 's' || fmt[i + 1] == 'd') &&
            arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

}  // namespace palimora

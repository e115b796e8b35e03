#pragma once
// A small editor of the boxes of a HEIF or AVIF file, for tests that break
// one field of a file a tool wrote: find a box by its path from the top,
// then overwrite bytes inside it in place, so no offset moves.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace palimora::testing {

inline constexpr size_t kBoxHeader = 8;        // 32-bit size, four-character type
inline constexpr size_t kFullBoxFields = 4;    // version and flags
inline constexpr size_t kItemCountV0 = 2;      // iinf entry count, version 0

struct FoundBox {
    size_t offset = 0;   // of the size field
    size_t size = 0;     // whole box, header included
    size_t content = 0;  // first byte after the header (and full-box fields)
};

inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

inline void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

// Where a box's children (or fields) start: meta and the item boxes are
// full boxes; iinf counts its entries before them.
inline size_t ContentStart(const std::vector<uint8_t>& b, size_t offset, const std::string& type) {
    size_t at = offset + kBoxHeader;
    if (type == "meta" || type == "pitm" || type == "iloc" || type == "infe" || type == "ispe" ||
        type == "ipma" || type == "hdlr")
        at += kFullBoxFields;
    if (type == "iinf") at += kFullBoxFields + (b[at] == 0 ? kItemCountV0 : 4);
    return at;
}

// The nth box of the given type (0: the first) among the boxes between
// begin and end.
inline std::optional<FoundBox> FindChild(const std::vector<uint8_t>& b, size_t begin, size_t end,
                                         const std::string& type, int nth = 0) {
    for (size_t at = begin; at + kBoxHeader <= end;) {
        const size_t size = Get32(b, at);
        if (size < kBoxHeader || size > end - at) return std::nullopt;
        if (std::memcmp(&b[at + 4], type.data(), 4) == 0 && nth-- == 0)
            return FoundBox{at, size, ContentStart(b, at, type)};
        at += size;
    }
    return std::nullopt;
}

// The box at the path from the top of the file, e.g. {"meta", "iprp",
// "ipco", "ispe"}; the last step may name which of its kind (nth).
inline std::optional<FoundBox> FindBox(const std::vector<uint8_t>& b, std::initializer_list<const char*> path,
                                       int nth = 0) {
    size_t begin = 0, end = b.size();
    std::optional<FoundBox> box;
    size_t step = 0;
    for (const char* type : path) {
        box = FindChild(b, begin, end, type, ++step == path.size() ? nth : 0);
        if (!box) return std::nullopt;
        begin = box->content;
        end = box->offset + box->size;
    }
    return box;
}

}  // namespace palimora::testing

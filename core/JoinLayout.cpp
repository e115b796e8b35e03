#include "core/JoinLayout.h"

#include <algorithm>
#include <limits>

#include "core/Errors.h"

namespace palimora {

namespace {

int32_t CheckedTotal(int64_t total) {
    if (total > std::numeric_limits<int32_t>::max()) throw EOutOfResources(msg::kOutOfResources);
    return static_cast<int32_t>(total);
}

// A picture is empty when either side is 0: it adds nothing, not even to
// the other axis.
bool Empty(const PictureSize& size) { return size.width <= 0 || size.height <= 0; }

}  // namespace

JoinLayout LayOut(const std::vector<PictureSize>& sizes, bool sideBySide) {
    JoinLayout layout;
    int64_t along = 0;
    int32_t across = 0;
    for (const PictureSize& size : sizes) {
        if (Empty(size)) continue;
        along += sideBySide ? size.width : size.height;
        across = std::max(across, sideBySide ? size.height : size.width);
        CheckedTotal(along);
    }
    int64_t offset = 0;
    for (const PictureSize& size : sizes) {
        Cell cell;
        int32_t length = Empty(size) ? 0 : sideBySide ? size.width : size.height;
        if (length > 0) {
            if (sideBySide) {
                cell = {static_cast<int32_t>(offset), 0, length, across};
            } else {
                cell = {0, static_cast<int32_t>(offset), across, length};
            }
        }
        offset += length;
        layout.cells.push_back(cell);
    }
    if (along > 0 && across > 0) {
        layout.width = sideBySide ? static_cast<int32_t>(along) : across;
        layout.height = sideBySide ? across : static_cast<int32_t>(along);
    }
    return layout;
}

}  // namespace palimora

#pragma once
// The result preview in the window: the whole join as it will be written,
// in the preview area, from the core's reduced composition.
#include <string>
#include <vector>

#include "app/gui/PreviewFit.h"
#include "core/PreviewJoin.h"
#include "core/Settings.h"

namespace palimora {

class TImage;

class TResultPreview {
public:
    // Shows the join of paths (direction 0 one under another, else side by
    // side) in image, placed in area by the fitting rule of a single file's
    // preview. Nothing recognised leaves the image empty.
    void Show(TImage& image, const std::vector<std::string>& paths, int direction, const LayoutSettings& layout,
              const PreviewArea& area, const LoadOptions& load = {});

private:
    PreviewCache cache_;
};

}  // namespace palimora

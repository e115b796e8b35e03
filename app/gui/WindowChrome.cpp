/*
 * Pure geometry helpers and the bundled icon for the main window's placement and splitter.
 */
#include "app/gui/WindowChrome.h"

#include <algorithm>

namespace palimora {

QIcon ProductIcon() { return QIcon(QStringLiteral(":/palimora/palimora.svg")); }

QRect FitOnScreen(const QRect& placement, const QRect& available, const QSize& minimum) {
    if (available.isEmpty()) return placement;
    // Example: placement 1200 wide, screen 1000, minimum 800 gives 1000; with a minimum of 1100 it
    // gives 1100, wider than the screen.
    const int width = std::max(std::min(placement.width(), available.width()), minimum.width());
    const int height = std::max(std::min(placement.height(), available.height()), minimum.height());
    // The top left corner in view first, so the title bar can be reached.
    const int left = std::max(std::min(placement.left(), available.right() + 1 - width), available.left());
    const int top = std::max(std::min(placement.top(), available.bottom() + 1 - height), available.top());
    return QRect(left, top, width, height);
}

int MaxListWidth(int windowWidth, int controlsWidth) { return std::max(windowWidth - controlsWidth, 0); }

}  // namespace palimora

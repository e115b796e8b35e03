#pragma once
// What the window needs from the desktop around it: the product's icon,
// a placement that fits the screen, and a list width that leaves the
// controls in view.
#include <QIcon>
#include <QRect>
#include <QSize>

namespace palimora {

// The product's icon (packaging/palimora.svg, built into the module).
QIcon ProductIcon();

// The placement moved, and reduced when it is larger, so that it lies
// within the screen's available area; never below minimum.
QRect FitOnScreen(const QRect& placement, const QRect& available, const QSize& minimum);

// The widest the file list may be in a window of windowWidth whose
// controls take controlsWidth to the list's right; never below zero.
int MaxListWidth(int windowWidth, int controlsWidth);

}  // namespace palimora

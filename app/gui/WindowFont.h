#pragma once
#include <QFont>
#include <QStringList>

namespace palimora {

// The window's designed font family.
inline constexpr const char* kDesignedFontFamily = "ＭＳ Ｐゴシック";
inline constexpr int kDesignedFontPixels = 12;

// The designed font when the machine has it, else the first Japanese
// gothic font present, so the Japanese texts never show as empty boxes.
QFont WindowFont();
// The family WindowFont picks among the installed ones (empty: the
// toolkit's default).
QString ChooseFontFamily(const QStringList& installed);

}  // namespace palimora

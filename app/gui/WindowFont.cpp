/*
 * Picks a font family with Japanese glyphs, trying the designed face, then a fixed list in order,
 * then any installed face that covers Japanese, and builds the window font at a fixed pixel size
 * from it.
 */
#include "app/gui/WindowFont.h"

#include <QFontDatabase>

namespace palimora {

namespace {

// Gothic (sans-serif) faces with Japanese glyphs, most alike first.
const char* const kGothicFallbacks[] = {
    "MS PGothic",        "MS UI Gothic",      "Noto Sans CJK JP", "Noto Sans JP",
    "Source Han Sans JP", "IPAPGothic",       "IPAexGothic",      "IPAGothic",
    "TakaoPGothic",      "VL PGothic",        "Droid Sans Japanese",
};

}  // namespace

QString ChooseFontFamily(const QStringList& installed) {
    // Names are compared ignoring case.
    auto has = [&](const QString& family) { return installed.contains(family, Qt::CaseInsensitive); };
    QString designed = QString::fromUtf8(kDesignedFontFamily);
    if (has(designed)) return designed;
    for (const char* family : kGothicFallbacks) {
        if (has(QString::fromUtf8(family))) return QString::fromUtf8(family);
    }
    // Any face that covers Japanese, preferring one that calls itself sans.
    QString anyJapanese;
    // Walks the installed list in its own order; the first Japanese face whose name has Sans or
    // Gothic wins at once, otherwise the first Japanese face seen is kept.
    for (const QString& family : installed) {
        if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese)) continue;
        if (family.contains(QLatin1String("Sans"), Qt::CaseInsensitive) ||
            family.contains(QLatin1String("Gothic"), Qt::CaseInsensitive))
            return family;
        if (anyJapanese.isEmpty()) anyJapanese = family;
    }
    // Empty when no installed face covers Japanese.
    return anyJapanese;
}

QFont WindowFont() {
    QFont font;
    QString family = ChooseFontFamily(QFontDatabase::families());
    // An empty family leaves the toolkit's default family in place.
    if (!family.isEmpty()) font.setFamily(family);
    // Set in pixels rather than points, so the size does not follow the screen's resolution
    // setting.
    font.setPixelSize(kDesignedFontPixels);
    return font;
}

}  // namespace palimora

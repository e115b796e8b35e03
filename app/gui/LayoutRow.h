#pragma once
// TLayoutRow: the window's second row of controls, which hold how a join
// lays its pictures out: alignment, spacing, margin, background colour and
// pictures per line. Each control has a caption above it whose accelerator
// focuses it.
#include <QCoreApplication>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "core/Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace palimora {

class TDialogs;

class TLayoutRow : public QWidget {
    Q_DECLARE_TR_FUNCTIONS(TLayoutRow)

public:
    // dialogs: answers the colour dialog; not owned, outlives the row.
    TLayoutRow(TDialogs* dialogs, QWidget* parent);

    // The row's fixed height: a line of captions over a line of controls
    // (as the radio groups above), then a line of the list's and the
    // preview's actions.
    static constexpr int kHeight = 66;

    QLabel* AlignLabel = nullptr;
    QComboBox* AlignBox = nullptr;  // 0 top/left, 1 centre, 2 bottom/right
    QLabel* SpacingLabel = nullptr;
    QSpinBox* SpacingEdit = nullptr;
    QLabel* MarginLabel = nullptr;
    QSpinBox* MarginEdit = nullptr;
    QLabel* BackgroundLabel = nullptr;
    QPushButton* BackgroundButton = nullptr;  // shows the colour, opens the colour dialog
    QLabel* WrapLabel = nullptr;
    QSpinBox* WrapEdit = nullptr;  // 0 (shown as "なし"): one line
    QPushButton* AddButton = nullptr;  // adds files to the list through the open dialog
    QCheckBox* PreviewCheck = nullptr;  // the preview area shows the whole join; Ctrl+P toggles it
    QCheckBox* RotateCheck = nullptr;   // photos turned as their EXIF orientation says (AutoRotate)

    // Called after any layout value changed, by the user or by SetLayout,
    // and when RotateCheck is toggled.
    std::function<void()> onLayoutChanged;

    LayoutSettings Layout() const;
    // Values outside the controls' ranges are limited to them.
    void SetLayout(const LayoutSettings& layout);
    uint32_t Background() const { return background_; }
    void SetBackground(uint32_t colour);
    // Opens the colour dialog; a chosen colour becomes the background.
    void ChooseBackground();

    // The controls in their tab order.
    QWidget* FirstControl() const;
    QWidget* LastControl() const;

private:
    // Places captions and controls in columns sized to the window's font.
    void PlaceColumns();

    TDialogs* dialogs_;
    uint32_t background_ = 0xFFFFFF;
};

}  // namespace palimora

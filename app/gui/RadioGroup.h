#pragma once
// TRadioGroup: a captioned frame of radio buttons in columns with one item
// index (-1 when no item is chosen).
#include <QGroupBox>
#include <QStringList>
#include <vector>

class QButtonGroup;
class QRadioButton;

namespace palimora {

class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    // Values outside the items choose nothing (-1).
    void SetItemIndex(int index);
    QRadioButton* Item(int index) const { return buttons_.at(static_cast<size_t>(index)); }
    int Count() const { return static_cast<int>(buttons_.size()); }
    // The width the items need side by side in their columns, so a frame
    // is never narrower than its texts.
    int ItemsWidth() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceItems();
    void UpdateTabStop();

    std::vector<QRadioButton*> buttons_;
    QButtonGroup* group_;
    int columns_;
};

}  // namespace palimora

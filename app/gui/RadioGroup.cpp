#include "app/gui/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>

namespace palimora {

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns < 1 ? 1 : columns) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setCursor(Qt::ArrowCursor);
        group_->addButton(button, i);
        buttons_.push_back(button);
    }
    PlaceItems();
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index) {
    if (index >= 0 && index < Count()) {
        Item(index)->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last button by itself.
    group_->setExclusive(false);
    for (QRadioButton* b : buttons_) b->setChecked(false);
    group_->setExclusive(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

// Items fill the frame below the caption in columns of equal width, one
// row of items per line of text, from the top.
void TRadioGroup::PlaceItems() {
    if (buttons_.empty()) return;
    const int inset = 4;
    int top = QFontMetrics(font()).height() + 2;
    int rows = (Count() + columns_ - 1) / columns_;
    int columnWidth = (width() - 2 * inset) / columns_;
    int rowHeight = rows > 0 ? (height() - top - 2) / rows : 0;
    for (int i = 0; i < Count(); ++i) {
        int column = i / rows;
        int row = i % rows;
        buttons_[static_cast<size_t>(i)]->setGeometry(inset + column * columnWidth, top + row * rowHeight,
                                                      columnWidth, rowHeight);
    }
}

}  // namespace palimora

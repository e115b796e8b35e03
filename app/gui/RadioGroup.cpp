#include "app/gui/RadioGroup.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QRadioButton>
#include <algorithm>

namespace palimora {

namespace {

constexpr int kInset = 4;  // between the frame and its items

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)), columns_(columns < 1 ? 1 : columns) {
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setCursor(Qt::ArrowCursor);
        group_->addButton(button, i);
        buttons_.push_back(button);
    }
    connect(group_, &QButtonGroup::idToggled, this, [this](int, bool) { UpdateTabStop(); });
    PlaceItems();
    UpdateTabStop();
}

// Tab enters the group on its checked item (on the first when none is
// checked); the arrow keys move between the items.
void TRadioGroup::UpdateTabStop() {
    QRadioButton* stop = ItemIndex() >= 0 ? Item(ItemIndex()) : (buttons_.empty() ? nullptr : buttons_.front());
    for (QRadioButton* b : buttons_)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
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
    UpdateTabStop();
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    PlaceItems();
}

int TRadioGroup::ItemsWidth() const {
    int widest = 0;
    for (const QRadioButton* b : buttons_) widest = std::max(widest, b->sizeHint().width());
    return kInset + columns_ * widest;
}

// Items fill the frame below the caption in columns of equal width, one
// row of items per line of text, from the top.
void TRadioGroup::PlaceItems() {
    if (buttons_.empty()) return;
    const int inset = kInset;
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

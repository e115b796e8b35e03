#include "app/gui/LayoutRow.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <algorithm>
#include <initializer_list>

#include "app/gui/Dialogs.h"

namespace palimora {

namespace {

// The caption line, tall enough for a Japanese face's descent and the
// accelerator's underline; the controls follow below it.
constexpr int kCaptionHeight = 18;
constexpr int kControlHeight = 22;
constexpr int kLineGap = 4;  // between the layout's controls and the actions line
constexpr int kActionsTop = kCaptionHeight + kControlHeight + kLineGap;
static_assert(kActionsTop + kControlHeight == TLayoutRow::kHeight);
constexpr int kColumnGap = 8;       // as between the radio groups above
constexpr int kColourButtonWidth = 44;
constexpr QSize kSwatch(28, 12);

constexpr uint32_t kRgbMask = 0xFFFFFF;

QSpinBox* NewSpinBox(int maximum, const QString& suffix, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setRange(0, maximum);
    box->setSuffix(suffix);
    box->setAccelerated(true);  // the ranges are long
    return box;
}

}  // namespace

TLayoutRow::TLayoutRow(TDialogs* dialogs, QWidget* parent) : QWidget(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("LayoutRow1"));

    AlignBox = new QComboBox(this);
    AlignBox->setObjectName(QStringLiteral("AlignBox"));
    AlignBox->addItems({
        tr("上 / 左"),  // "Top / left"
        tr("中央"),     // "Centre"
        tr("下 / 右"),  // "Bottom / right"
    });
    AlignLabel = new QLabel(tr("揃え(&A)"), this);  // "&Align"

    SpacingEdit = NewSpinBox(kMaxLayoutPixels, QStringLiteral(" px"), this);
    SpacingEdit->setObjectName(QStringLiteral("SpacingEdit"));
    SpacingLabel = new QLabel(tr("間隔(&G)"), this);  // "&Gap" (spacing between pictures)

    MarginEdit = NewSpinBox(kMaxLayoutPixels, QStringLiteral(" px"), this);
    MarginEdit->setObjectName(QStringLiteral("MarginEdit"));
    MarginLabel = new QLabel(tr("余白(&M)"), this);  // "&Margin"

    BackgroundButton = new QPushButton(this);
    BackgroundButton->setObjectName(QStringLiteral("BackgroundButton"));
    BackgroundButton->setAutoDefault(false);
    BackgroundButton->setIconSize(kSwatch);
    BackgroundButton->setAccessibleName(tr("背景色"));  // "Background colour"
    BackgroundLabel = new QLabel(tr("背景色(&B)"), this);  // "&Background"

    WrapEdit = NewSpinBox(kMaxWrapAfter, tr(" 枚"), this);  // " pictures"
    WrapEdit->setObjectName(QStringLiteral("WrapEdit"));
    WrapEdit->setSpecialValueText(tr("なし"));  // "None": all pictures in one line
    WrapEdit->setToolTip(tr("1 行 (列) に並べる枚数"));  // "Pictures per row (column)"
    WrapLabel = new QLabel(tr("折り返し(&W)"), this);  // "&Wrap after"

    AddButton = new QPushButton(tr("追加(&D)..."), this);  // "A&dd files..."
    AddButton->setObjectName(QStringLiteral("AddButton"));
    AddButton->setAutoDefault(false);
    AddButton->setToolTip(tr("リストにファイルを追加 (Ctrl+O)"));  // "Add files to the list (Ctrl+O)"

    PreviewCheck = new QCheckBox(tr("結合プレビュー(&P)"), this);  // "&Preview the join"
    PreviewCheck->setObjectName(QStringLiteral("PreviewCheck"));
    PreviewCheck->setToolTip(tr("結合結果をプレビュー (Ctrl+P)"));  // "Preview the joined picture (Ctrl+P)"
    // Anywhere in the window, but not while the row is disabled (a join runs).
    auto* previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    previewKey->setContext(Qt::WindowShortcut);
    connect(previewKey, &QShortcut::activated, this, [this] {
        if (PreviewCheck->isEnabledTo(window())) PreviewCheck->toggle();
    });

    RotateCheck = new QCheckBox(tr("向きを補正(&T)"), this);  // "Auto-ro&tate"
    RotateCheck->setObjectName(QStringLiteral("RotateCheck"));
    // "Turn photos as their EXIF orientation says"
    RotateCheck->setToolTip(tr("写真を EXIF の向きに合わせて回転"));
    connect(RotateCheck, &QCheckBox::toggled, this, [this] {
        if (onLayoutChanged) onLayoutChanged();
    });

    AlignLabel->setBuddy(AlignBox);
    SpacingLabel->setBuddy(SpacingEdit);
    MarginLabel->setBuddy(MarginEdit);
    BackgroundLabel->setBuddy(BackgroundButton);
    WrapLabel->setBuddy(WrapEdit);

    QWidget::setTabOrder(AlignBox, SpacingEdit);
    QWidget::setTabOrder(SpacingEdit, MarginEdit);
    QWidget::setTabOrder(MarginEdit, BackgroundButton);
    QWidget::setTabOrder(BackgroundButton, WrapEdit);
    QWidget::setTabOrder(WrapEdit, AddButton);
    QWidget::setTabOrder(AddButton, PreviewCheck);
    QWidget::setTabOrder(PreviewCheck, RotateCheck);

    for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->setCursor(Qt::ArrowCursor);
    connect(BackgroundButton, &QPushButton::clicked, this, [this] { ChooseBackground(); });
    auto changed = [this] {
        if (onLayoutChanged) onLayoutChanged();
    };
    connect(AlignBox, &QComboBox::currentIndexChanged, this, changed);
    for (QSpinBox* edit : {SpacingEdit, MarginEdit, WrapEdit}) connect(edit, &QSpinBox::valueChanged, this, changed);

    SetBackground(background_);
    PlaceColumns();
}

void TLayoutRow::PlaceColumns() {
    struct Column {
        QLabel* caption;
        QWidget* control;
        int controlWidth;
    };
    const Column columns[] = {
        {AlignLabel, AlignBox, AlignBox->sizeHint().width()},
        {SpacingLabel, SpacingEdit, SpacingEdit->sizeHint().width()},
        {MarginLabel, MarginEdit, MarginEdit->sizeHint().width()},
        {BackgroundLabel, BackgroundButton, kColourButtonWidth},
        {WrapLabel, WrapEdit, WrapEdit->sizeHint().width()},
    };
    const QFontMetrics metrics(font());
    int x = 0;
    for (const Column& c : columns) {
        const int captionWidth = metrics.horizontalAdvance(c.caption->text().remove(QLatin1Char('&')));
        const int width = std::max(captionWidth, c.controlWidth);
        c.caption->setGeometry(x, 0, width, kCaptionHeight);
        c.control->setGeometry(x, kCaptionHeight, c.controlWidth, kControlHeight);
        x += width + kColumnGap;
    }
    const int columnsWidth = x - kColumnGap;
    // A line of its own for what acts on the list and on how the join is
    // shown and read, so the row is no wider than the layout's columns and
    // the list keeps its width in a window of the default size.
    int left = 0;
    for (QWidget* action : std::initializer_list<QWidget*>{AddButton, PreviewCheck, RotateCheck}) {
        action->setGeometry(left, kActionsTop, action->sizeHint().width(), kControlHeight);
        left += action->width() + 2 * kColumnGap;
    }
    resize(std::max(columnsWidth, left - 2 * kColumnGap), kHeight);
}

LayoutSettings TLayoutRow::Layout() const {
    LayoutSettings layout;
    layout.align = std::max(AlignBox->currentIndex(), 0);
    layout.spacing = SpacingEdit->value();
    layout.margin = MarginEdit->value();
    layout.background = background_;
    layout.wrapAfter = WrapEdit->value();
    return layout;
}

void TLayoutRow::SetLayout(const LayoutSettings& layout) {
    AlignBox->setCurrentIndex(std::clamp(layout.align, 0, AlignBox->count() - 1));
    SpacingEdit->setValue(layout.spacing);
    MarginEdit->setValue(layout.margin);
    SetBackground(layout.background);
    WrapEdit->setValue(layout.wrapAfter);
}

void TLayoutRow::SetBackground(uint32_t colour) {
    background_ = colour & kRgbMask;
    const QColor shown = QColor::fromRgb(static_cast<QRgb>(background_));
    QPixmap swatch(kSwatch);
    swatch.fill(shown);
    {
        // A frame, so white shows on a light button too.
        QPainter painter(&swatch);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    BackgroundButton->setIcon(QIcon(swatch));
    BackgroundButton->setToolTip(QLatin1Char('#') + QString::fromStdString(HexColour(background_)));
    if (onLayoutChanged) onLayoutChanged();
}

void TLayoutRow::ChooseBackground() {
    if (!dialogs_) return;
    // "Background colour"
    const std::string title = tr("背景色").toStdString();
    if (std::optional<uint32_t> chosen = dialogs_->ChooseColour(window(), title, background_))
        SetBackground(*chosen);
}

QWidget* TLayoutRow::FirstControl() const { return AlignBox; }
QWidget* TLayoutRow::LastControl() const { return RotateCheck; }

}  // namespace palimora

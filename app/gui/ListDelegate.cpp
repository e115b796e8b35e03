/*
 * Turns the raw path bytes an entry holds under its path role into display text, painted elided in
 * the middle and repeated in full as the tooltip. EscapedPathText walks the bytes, asks
 * Utf8SequenceLength how long a valid sequence starts at each position, decodes those sequences
 * and escapes every other byte. FullText falls back to the display text when an entry holds no
 * bytes. initStyleOption and helpEvent both go through FullText, so the painted and the tooltip
 * text agree.
 */
#include "app/gui/ListDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

namespace palimora {

namespace {

// Length of the valid UTF-8 sequence at bytes[i], or 0 when there is none
// (stray continuation, overlong form, surrogate, past U+10FFFF, cut short).
int Utf8SequenceLength(const QByteArray& bytes, qsizetype i) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    int length = 0;
    // Lead bytes E0, ED, F0 and F4 narrow this range to shut out overlong forms, UTF-16 surrogates
    // and code points past U+10FFFF; the other multi-byte leads allow 80 to BF.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end is invalid: for "a\xE9" at i = 1, 1 + 3 > 2 gives 0.
    if (i + length > bytes.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (int k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

QString EscapedPathText(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int length = Utf8SequenceLength(bytes, i);
        // Control bytes are escaped although they are valid one-byte UTF-8. An invalid lead
        // escapes just that byte and the scan goes on at the next one, so a valid sequence right
        // after it still decodes.
        if (length == 0 || lead < 0x20 || lead == 0x7F) {
            // Two upper-case hex digits, zero-padded: byte 0x09 becomes \x09 and 0xE9 becomes
            // \xE9.
            text += QStringLiteral("\\x") + QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
            continue;
        }
        text += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return text;
}

TListDelegate::TListDelegate(int pathRole, QObject* parent) : QStyledItemDelegate(parent), pathRole_(pathRole) {}

QString TListDelegate::FullText(const QModelIndex& index) const {
    const QVariant bytes = index.data(pathRole_);
    // An entry with no bytes under the path role shows its display text unchanged.
    return bytes.isValid() ? EscapedPathText(bytes.toByteArray()) : index.data(Qt::DisplayRole).toString();
}

void TListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = FullText(index);
    // Eliding in the middle keeps both the start of the path and the file name at its end in view.
    option->textElideMode = Qt::ElideMiddle;
}

QSize TListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // No width of its own: the list gives each entry its visible width and
    // never scrolls sideways, the text is elided instead.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(1);
    return size;
}

bool TListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    // Only tooltip requests for a valid index are answered here; other help events go to the base
    // class.
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip) {
        QToolTip::showText(event->globalPos(), FullText(index), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace palimora

#pragma once
// TListDelegate: draws the file list's entries from their path bytes,
// elided in the middle so the file name stays in view, with bytes that are
// not UTF-8 as \xE9-style escapes; the full text is the entry's tooltip.
#include <QByteArray>
#include <QString>
#include <QStyledItemDelegate>

namespace palimora {

// The bytes as text: valid UTF-8 decoded, every other byte (and control
// characters, which would break the line) written as \xHH.
QString EscapedPathText(const QByteArray& bytes);

class TListDelegate : public QStyledItemDelegate {
public:
    // pathRole: the item data role that holds the entry's bytes.
    TListDelegate(int pathRole, QObject* parent);

    // Public so the shown text and elision can be checked.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The full text of an entry, as its tooltip shows it.
    QString FullText(const QModelIndex& index) const;

private:
    int pathRole_;
};

}  // namespace palimora

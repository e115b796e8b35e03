/*
 * Implements the dialog interface with the toolkit's modal boxes and rewrites the
 * "Description|patterns" filters into the toolkit's form. Texts pass through Text as UTF-8. Paths
 * pass through QFile::encodeName and decodeName, so directories and chosen paths keep their
 * file-system bytes. Each box runs with exec, and its answer is read after it closes.
 */
#include "app/gui/Dialogs.h"

#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cctype>

namespace palimora {

namespace {

// The length is passed explicitly, so the whole string is converted, not just the text up to a
// terminator.
QString Text(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

std::string QtFilterText(const std::string& filter) {
    size_t bar = filter.find('|');
    // Without a bar, the filter is handed on unchanged.
    if (bar == std::string::npos) return filter;
    // File names on this system are case-sensitive: "*.PNG" alone would hide
    // every "x.png", so each pattern is offered in both cases.
    std::string patterns;
    size_t start = bar + 1;
    // The <= also reads the pattern after the last ';'. Empty patterns, from ";;" or a trailing
    // ';', are skipped. Example: "Pictures|*.PNG;*.jpg" becomes "Pictures (*.PNG *.png *.jpg)".
    while (start <= filter.size()) {
        size_t end = filter.find(';', start);
        if (end == std::string::npos) end = filter.size();
        std::string pattern = filter.substr(start, end - start);
        if (!pattern.empty()) {
            std::string lower = pattern;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!patterns.empty()) patterns += ' ';
            patterns += pattern;
            // A twin is added only when lowering changes the pattern, so patterns already in lower
            // case are not listed twice; no upper-case twin is made.
            if (lower != pattern) patterns += ' ' + lower;
        }
        start = end + 1;
    }
    return filter.substr(0, bar) + " (" + patterns + ")";
}

void TQtDialogs::ShowError(QWidget* parent, const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Critical, Text(title), Text(text), QMessageBox::Ok, parent);
    box.exec();
}

bool TQtDialogs::Confirm(QWidget* parent, const std::string& title, const std::string& text,
                         const std::string& yesCaption, const std::string& noCaption) {
    // Starts with no standard buttons so both buttons can carry the caller's captions.
    QMessageBox box(QMessageBox::Question, Text(title), Text(text), QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(Text(yesCaption), QMessageBox::YesRole);
    QPushButton* no = box.addButton(Text(noCaption), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Escape and the close box count as the escape button (No), so they give false.
    return box.clickedButton() == yes;
}

std::optional<std::string> TQtDialogs::ChooseSavePath(QWidget* parent,
                                                      const SaveDialogRequest& request) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The chosen file is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilter(Text(QtFilterText(request.filter)));
    std::string suffix = request.defaultExtension;
    // ".jpg" becomes "jpg" before it is set as the default suffix.
    if (!suffix.empty() && suffix.front() == '.') suffix.erase(0, 1);
    dialog.setDefaultSuffix(Text(suffix));
    dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(request.initialDirectory)));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selection is treated like a cancel.
    if (files.isEmpty()) return std::nullopt;
    return QFile::encodeName(files.front()).toStdString();
}

std::vector<std::string> TQtDialogs::ChooseOpenPaths(QWidget* parent, const OpenDialogRequest& request) {
    QFileDialog dialog(parent, Text(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList filters;
    for (const std::string& filter : request.filters) filters << Text(QtFilterText(filter));
    dialog.setNameFilters(filters);
    // With an empty directory, the dialog opens where the toolkit chooses.
    if (!request.initialDirectory.empty())
        dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(request.initialDirectory)));
    std::vector<std::string> paths;
    if (dialog.exec() != QDialog::Accepted) return paths;
    for (const QString& file : dialog.selectedFiles()) paths.push_back(QFile::encodeName(file).toStdString());
    return paths;
}

std::optional<uint32_t> TQtDialogs::ChooseColour(QWidget* parent, const std::string& title,
                                                 uint32_t current) {
    // Only the low 24 bits are read, so a high byte in current is ignored.
    QColorDialog dialog(QColor::fromRgb(static_cast<QRgb>(current & 0xFFFFFF)), parent);
    dialog.setWindowTitle(Text(title));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // rgb() puts the alpha in the top byte; the mask leaves plain 0xRRGGBB.
    return static_cast<uint32_t>(dialog.selectedColor().rgb() & 0xFFFFFF);
}

}  // namespace palimora

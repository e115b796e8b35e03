#pragma once
// The window's modal boxes behind one interface, so tests answer them
// without a modal loop.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace palimora {

// What the save dialog is given; texts are UTF-8, paths are file-system bytes.
struct SaveDialogRequest {
    std::string filter;            // "Description|*.A;*.B"
    std::string defaultExtension;  // ".jpg" or ".png"
    std::string initialDirectory;
};

// What the open dialog is given; texts are UTF-8, the directory is bytes.
struct OpenDialogRequest {
    std::string title;
    std::vector<std::string> filters;  // each "Description|*.A;*.B", the first one chosen
    std::string initialDirectory;      // empty: the toolkit's choice
};

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // The error box: error icon, one OK button.
    virtual void ShowError(QWidget* parent, const std::string& title, const std::string& text) = 0;
    // The confirmation box: question icon, Yes (default) and No (Escape).
    // True on Yes.
    virtual bool Confirm(QWidget* parent, const std::string& title, const std::string& text,
                         const std::string& yesCaption, const std::string& noCaption) = 0;
    // The save dialog: the chosen path's bytes, or nothing when cancelled.
    virtual std::optional<std::string> ChooseSavePath(QWidget* parent,
                                                      const SaveDialogRequest& request) = 0;
    // The open dialog, several files at once: the chosen paths' bytes in
    // the dialog's order, none when cancelled.
    virtual std::vector<std::string> ChooseOpenPaths(QWidget* parent, const OpenDialogRequest& request) = 0;
    // The colour dialog, opened on current (0xRRGGBB): the chosen colour as
    // 0xRRGGBB, or nothing when cancelled.
    virtual std::optional<uint32_t> ChooseColour(QWidget* parent, const std::string& title,
                                                 uint32_t current) = 0;
};

// The toolkit's own boxes.
class TQtDialogs : public TDialogs {
public:
    void ShowError(QWidget* parent, const std::string& title, const std::string& text) override;
    bool Confirm(QWidget* parent, const std::string& title, const std::string& text,
                 const std::string& yesCaption, const std::string& noCaption) override;
    std::optional<std::string> ChooseSavePath(QWidget* parent,
                                              const SaveDialogRequest& request) override;
    std::vector<std::string> ChooseOpenPaths(QWidget* parent, const OpenDialogRequest& request) override;
    std::optional<uint32_t> ChooseColour(QWidget* parent, const std::string& title,
                                         uint32_t current) override;
};

// "Description|*.A;*.B" as the toolkit writes it, each pattern also in
// lower case: "Description (*.A *.a *.B *.b)".
std::string QtFilterText(const std::string& filter);

}  // namespace palimora

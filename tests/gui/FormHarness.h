#pragma once
// The window the tests drive, over a private folder.
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/MainForm.h"
#include "gui/GuiTestSupport.h"

namespace palimora::testing {

// A window over a private folder that holds its settings file, with the
// dialogs answered by the test.
struct FormHarness {
    TempDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> form;

    explicit FormHarness(std::vector<std::string> parameters = {}, std::string iniPath = {}) {
        FormContext context;
        context.iniPath = iniPath.empty() ? Ini() : iniPath;
        context.executableDirectory = dir.Path().string();
        context.parameters = std::move(parameters);
        context.dialogs = &dialogs;
        form = std::make_unique<TForm1>(std::move(context));
    }
    void Show() {
        form->show();
        QCoreApplication::processEvents();
    }
    std::string Ini() const { return dir.File("palimora.ini"); }
    void DropFiles(const std::vector<std::string>& paths) { QVERIFY(SendFileDrop(form.get(), paths)); }
};

}  // namespace palimora::testing

#pragma once
// The window the tests drive, over a private folder.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/LayoutRow.h"
#include "app/gui/MainForm.h"
#include "app/gui/RadioGroup.h"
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

// Every control of the two rows lies inside the window, right of the list,
// with room for a size caption of four digits a side.
inline void ExpectControlsInView(const TForm1& f) {
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             f.RadioGroup1, f.RadioGroup2, f.CheckBox1, f.Button1, f.LayoutRow1}) {
        QVERIFY2(f.rect().contains(control->geometry()), qPrintable(control->objectName()));
        QVERIFY2(control->x() >= f.ListBox1->width(), qPrintable(control->objectName()));
    }
    const int caption = QFontMetrics(f.Label1->font()).horizontalAdvance(QStringLiteral("0000 * 0000"));
    QVERIFY(f.Label1->x() + caption <= f.width());
}

}  // namespace palimora::testing

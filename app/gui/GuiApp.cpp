#include "app/gui/GuiApp.h"

#include <QApplication>
#include <QFile>

#include "app/Batch.h"
#include "app/gui/MainForm.h"
#include "core/Settings.h"

namespace palimora {

int RunWindow(int& argc, char** argv, const std::vector<std::string>& parameters) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    FormContext context;
    context.iniPath = IniPath();
    context.executableDirectory = QFile::encodeName(QApplication::applicationDirPath()).toStdString();
    context.parameters = parameters;
    TForm1 form(std::move(context));
    form.show();
    return QApplication::exec();
}

}  // namespace palimora

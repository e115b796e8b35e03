/*
 * Starts the windowed program. It sets the application's name, desktop file, icon and language
 * from the environment. It then gathers the settings path, the executable's folder as file-system
 * bytes and the parameters into a FormContext, shows the main form, and runs the event loop.
 */
#include "app/gui/GuiApp.h"

#include <QApplication>
#include <QFile>

#include "app/Batch.h"
#include "app/gui/MainForm.h"
#include "app/gui/Translations.h"
#include "app/gui/WindowChrome.h"
#include "core/Settings.h"

namespace palimora {

int RunWindow(int& argc, char** argv, const std::vector<std::string>& parameters) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kApplicationName));
    // Wayland's task bar finds the icon through the installed desktop file.
    QGuiApplication::setDesktopFileName(QStringLiteral("palimora"));
    QApplication::setWindowIcon(ProductIcon());
    SetUpLanguage(application, LanguageFromEnvironment());
    FormContext context;
    context.iniPath = IniPath();
    // Converted to file-system bytes, like every other path the form handles.
    context.executableDirectory = QFile::encodeName(QApplication::applicationDirPath()).toStdString();
    context.parameters = parameters;
    TForm1 form(std::move(context));
    form.show();
    // The event loop's exit status becomes the program's.
    return QApplication::exec();
}

}  // namespace palimora

// The installed program with a display: started under a virtual X server,
// it opens its window, joins the files named on its command line and ends.
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <filesystem>

#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void joinsTheParametersInTheWindowAndEnds() {
        QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty()) QSKIP("xvfb-run is not installed");
        TempDir dir;
        // A copy of the program, so its settings file lands in the folder.
        std::string program = dir.File("palimora");
        std::filesystem::copy_file(PALIMORA_PROGRAM, program);
        std::filesystem::copy_file(PALIMORA_WINDOW_MODULE, dir.File("palimora-window.so"));
        std::string a = WriteBmp(dir, "a b.bmp", 4, 3, 24, [](int, int) { return Bgr{0, 0, 255}; });
        std::string c = WriteBmp(dir, "c.bmp", 2, 5);
        // Only the window bounds a stray width, so the saved value shows
        // which road ran.
        IniFile settings;
        settings.WriteInteger("Main", "Width", 20000);
        settings.Save(dir.File("palimora.ini"));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The X libraries keep caches until exit; only this program's own
        // memory is the other tests' concern.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.start(xvfbRun, {QStringLiteral("-a"), Utf8(program), Utf8(a), Utf8(c)});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Suffix missing from the file: no decoration but the name itself.
        QVERIFY(FileExists(dir.File("a b.jpg")));
        auto ini = IniFile::Load(dir.File("palimora.ini"));
        QVERIFY(ini.has_value());
        // Bounded, and brought onto the screen at the first show.
        const int width = ini->ReadInteger("Main", "Width", 0);
        QVERIFY2(width > 0 && width <= 8192, qPrintable(QString::number(width)));
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "ProgramTest.moc"

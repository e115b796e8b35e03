// Run, the error box, start-up with file parameters and closing: the
// window's roads that write files.
#include <optional>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/gui/ImageView.h"
#include "app/gui/MainForm.h"
#include "app/gui/RadioGroup.h"
#include "codecs/bmp/BmpReader.h"
#include "codecs/jpeg/JpegPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "gui/FormHarness.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

namespace {

// The override cursor seen while the join measures its inputs (on the
// window's thread).
bool gBusyDuringLoad = false;
// A file made here while the join measures: one made while the join runs.
std::string gTakeDuringLoad;
// Starts empty and is filled by initTestCase with the BMP probe that was registered before the
// recorder replaced it. RecordingBmpProbe forwards every call to it, so it must be set before any
// picture is loaded.
ProbeFn gBmpProbe = nullptr;
// Stands in for the BMP probe while the join measures its inputs. It notes whether the wait cursor
// is up at that moment and, once, creates the file named in gTakeDuringLoad. That file then
// appears after the window has looked at the target name but before it writes. The real probe
// still gives the result.
std::optional<PictureSize> RecordingBmpProbe(const std::string& path) {
    gBusyDuringLoad = QApplication::overrideCursor() &&
                      QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    // The existence check writes the marker only once, so a later probe leaves both the marker and
    // any picture already written as they stand.
    if (!gTakeDuringLoad.empty() && !std::filesystem::exists(gTakeDuringLoad))
        WriteFileBytes(gTakeDuringLoad, {'m', 'i', 'n', 'e'});
    return gBmpProbe(path);
}

using Harness = FormHarness;

// Size caption of a written picture, read back through the loader.
std::string SizeOf(const std::string& path) {
    // LoadImageFile gives the caption text on success. A failed read becomes the text
    // "unreadable", so a missing or broken output shows up as a mismatch instead of an empty
    // optional.
    TBitmap bitmap;
    return LoadImageFile(path, bitmap).value_or("unreadable");
}

// Bgr lists blue, green, red, so {0, 0, 255} is pure red. The picture is 2 wide, 1 high, 24 bits.
std::string Red2x1(const TempDir& dir, const std::string& name) {
    return WriteBmp(dir, name, 2, 1, 24, [](int, int) { return Bgr{0, 0, 255}; });
}
// Pure blue, 1 wide and 2 high, so the two layouts give different sizes: stacked 2 * 3, side by
// side 3 * 2.
std::string Blue1x2(const TempDir& dir, const std::string& name) {
    return WriteBmp(dir, name, 1, 2, 24, [](int, int) { return Bgr{255, 0, 0}; });
}

}  // namespace

class RunTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The codecs must be registered before FindProbe. Otherwise gBmpProbe stays null and every
        // recorded probe would call through it.
        RegisterBmpCodec();
        RegisterJpegCodec();
        gBmpProbe = FindProbe(ImageKind::Bmp);
        RegisterProbe(ImageKind::Bmp, &RecordingBmpProbe);
    }

    void runWritesTheDerivedNameThenCounts() {
        Harness h;
        h.Show();
        // "shot(3).bmp" yields "shot_linked.jpg": the trailing "(3)" is not part of the derived
        // name, only the suffix is added.
        std::string a = Red2x1(h.dir, "shot(3).bmp"), b = Blue1x2(h.dir, "b.bmp");
        h.DropFiles({a, b});
        // Reset so the check below proves that this run's own measuring saw the wait cursor.
        gBusyDuringLoad = false;
        h.form->Button1->click();
        std::string first = h.dir.File("shot_linked.jpg");
        QVERIFY(FileExists(first));
        // Stacked: the width is the larger of 2 and 1, the height is 1 + 2 = 3.
        QCOMPARE(SizeOf(first), std::string("2 * 3"));  // one under another
        QVERIFY(gBusyDuringLoad);
        // The wait cursor is gone again once the run ends.
        QVERIFY(!QApplication::overrideCursor());
        // The caption shows the last file loaded.
        QCOMPARE(h.form->Label1->text(), QStringLiteral("1 * 2"));

        h.form->RadioGroup2->Item(1)->click();  // side by side
        h.form->Button1->click();
        // The first output still exists, so the second run counts up to "(0)" instead of writing
        // over it.
        std::string second = h.dir.File("shot_linked(0).jpg");
        QVERIFY(FileExists(second));
        // Side by side: 2 + 1 = 3 wide, and the larger height, 2, high.
        QCOMPARE(SizeOf(second), std::string("3 * 2"));
        // Running does not touch the list: the same two entries stay, in order.
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{a, b}));
        QVERIFY(h.dialogs.errors.empty());
    }

    void runKeepsADerivedNameTakenMeanwhileButWritesOverAChosenPath() {
        Harness h;
        h.Show();
        std::string a = Red2x1(h.dir, "a.bmp");
        h.DropFiles({a});
        const std::string derived = h.dir.File("a_linked.jpg");
        // The recorder creates a_linked.jpg while the join measures, after the name was first
        // found free.
        gTakeDuringLoad = derived;
        h.form->Button1->click();
        // The marker bytes survive, so the window checked the name again just before writing and
        // moved on to a_linked(0).jpg.
        QCOMPARE(ReadFileBytes(derived), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
        QCOMPARE(SizeOf(h.dir.File("a_linked(0).jpg")), std::string("2 * 1"));

        const std::string chosen = h.dir.File("chosen.jpg");
        gTakeDuringLoad = chosen;
        h.form->CheckBox1->setChecked(true);
        // With the check box set, the path from the fake save dialog is used. The recorder's file
        // there is written over, not avoided.
        h.dialogs.savePath = chosen;
        h.form->Button1->click();
        // Cleared so that later tests do not get a stray file from the recorder.
        gTakeDuringLoad.clear();
        QCOMPARE(SizeOf(chosen), std::string("2 * 1"));
        QVERIFY(!FileExists(h.dir.File("chosen(0).jpg")));
        QVERIFY(h.dialogs.errors.empty());
    }

    void runWithOnlyHelpLinesOrMissingFilesWritesNothing() {
        Harness h;
        h.Show();
        // The first click runs with only the help lines in the list, the second with one missing
        // file.
        h.form->Button1->click();
        h.DropFiles({h.dir.File("gone.bmp")});
        h.form->Button1->click();
        // Not a single entry, the settings file included, appears in the temporary folder after
        // either run.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(h.dir.Path()),
                               std::filesystem::directory_iterator()),
                 0);
        QVERIFY(h.dialogs.errors.empty());
        // An empty list does nothing at all, not even the dialog.
        h.form->ListBox1->clear();
        h.form->CheckBox1->setChecked(true);
        h.form->Button1->click();
        // No dialog is asked for when the list is empty, even with "choose the path" set.
        QVERIFY(h.dialogs.saveRequests.empty());
    }

    void saveDialogChoosesThePath_data() {
        // Each row gives the format radio index and the filter and default extension the save
        // dialog must get for it.
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("extension");
        QTest::newRow("jpg") << 0 << "JPEG files|*.JPE;*.JPEG;*.JPG" << ".jpg";
        QTest::newRow("png") << 1 << "PNG files|*.PNG" << ".png";
    }
    void saveDialogChoosesThePath() {
        QFETCH(int, format);
        QFETCH(QString, filter);
        QFETCH(QString, extension);
        Harness h;
        h.Show();
        std::string a = Red2x1(h.dir, "a.bmp");
        h.DropFiles({a});
        h.form->RadioGroup1->SetItemIndex(format);
        h.form->CheckBox1->setChecked(true);
        // nullopt plays the user cancelling the dialog.
        h.dialogs.savePath = std::nullopt;
        h.form->Button1->click();
        QCOMPARE(h.dialogs.saveRequests.size(), size_t{1});
        const SaveDialogRequest& asked = h.dialogs.saveRequests.front();
        QCOMPARE(Utf8(asked.filter), filter);
        QCOMPARE(Utf8(asked.defaultExtension), extension);
        // The dialog opens in the directory of the first listed file.
        QCOMPARE(asked.initialDirectory, h.dir.Path().string());
        QVERIFY(!FileExists(h.dir.File("a_linked.jpg")));  // cancelled: nothing
        if (format != 0) return;  // the PNG encoder is not part of this test
        // A chosen file that exists is replaced, under its own name.
        std::string chosen = h.dir.File("chosen.jpg");
        // Placeholder bytes, so the check below shows the file was replaced by a real picture.
        WriteFileBytes(chosen, {'o', 'l', 'd'});
        h.dialogs.savePath = chosen;
        h.form->Button1->click();
        QCOMPARE(SizeOf(chosen), std::string("2 * 1"));
        QVERIFY(!FileExists(h.dir.File("chosen(0).jpg")));
    }

    void saveDialogStartsInTheFirstExistingDirectory() {
        Harness h;
        h.Show();
        h.form->CheckBox1->setChecked(true);
        // Help lines name no directory: the executable's.
        h.form->Button1->click();
        QCOMPARE(h.dialogs.saveRequests.back().initialDirectory, h.dir.Path().string());
        std::filesystem::create_directory(h.dir.Path() / "in");
        // x.bmp does not exist but its folder does, and that folder is offered.
        h.DropFiles({h.dir.File("in/x.bmp")});
        h.form->Button1->click();
        QCOMPARE(h.dialogs.saveRequests.back().initialDirectory, h.dir.File("in"));
        h.form->ListBox1->clear();
        // A file at the root gives "/" as the directory.
        h.DropFiles({"/x.bmp"});
        h.form->Button1->click();
        QCOMPARE(h.dialogs.saveRequests.back().initialDirectory, std::string("/"));
    }

    void saveDialogPrefersTheConfiguredDirectory() {
        TempDir out;
        Harness h;
        // h only supplies a settings path. The file is written before `configured` is built, so
        // its constructor reads OutPutDirectory.
        IniFile ini;
        ini.WriteString("Main", "OutPutDirectory", out.Path().string());
        ini.Save(h.Ini());
        Harness configured({}, h.Ini());
        configured.Show();
        configured.DropFiles({h.dir.File("x.bmp")});
        configured.form->CheckBox1->setChecked(true);
        configured.form->Button1->click();
        // The configured folder wins over x.bmp's own directory.
        QCOMPARE(configured.dialogs.saveRequests.back().initialDirectory, out.Path().string());
    }

    void errorBoxShowsTheMessageAndKeepsTheWindow() {
        Harness h;
        h.Show();
        std::string good = Red2x1(h.dir, "good.bmp");
        std::string broken = h.dir.File("broken.bmp");
        // A BMP signature with nothing after it, which the loader cannot read.
        WriteFileBytes(broken, {'B', 'M', 0, 0});
        h.DropFiles({good, broken});
        // The good file is previewed first, so the state the error must keep is known.
        h.form->ListBox1->setCurrentRow(0);
        QCOMPARE(h.form->Label1->text(), QStringLiteral("2 * 1"));
        h.form->ListBox1->setCurrentRow(1);
        QCOMPARE(h.dialogs.errors.size(), size_t{1});
        QCOMPARE(h.dialogs.errors[0].title, std::string("Palimora"));
        // The fake records whether an override cursor was up while the box showed. There was none,
        // so the wait cursor was lifted before the box.
        QVERIFY(!h.dialogs.cursorDuringError);
        QVERIFY(!QApplication::overrideCursor());
        // The message with its "." appended; the preview stays as it was.
        QVERIFY(h.dialogs.errors[0].text.size() > 1);
        QCOMPARE(h.dialogs.errors[0].text.back(), '.');
        QCOMPARE(h.form->Image1->Picture().size(), QSize(2, 1));
        QCOMPARE(h.form->Label1->text(), QStringLiteral("2 * 1"));

        // A join error leaves no file and the list as it was.
        h.form->Button1->click();
        QCOMPARE(h.dialogs.errors.size(), size_t{2});
        QVERIFY(!FileExists(h.dir.File("good_linked.jpg")));
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{good, broken}));
        QVERIFY(!QApplication::overrideCursor());
    }

    void unreadableFileNamesThePath() {
        Harness h;
        h.Show();
        std::string locked = h.dir.File("locked.bmp");
        // A file without read permission; root reads it all the same.
        WriteFileBytes(locked, MakeBmp(1, 1));
        // Removing all permission bits makes opening fail for an ordinary user. The access check
        // skips the test where the process can still read.
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        if (::access(locked.c_str(), R_OK) == 0) QSKIP("running with rights that read any file");
        h.DropFiles({locked});
        h.form->ListBox1->setCurrentRow(0);
        QCOMPARE(h.dialogs.errors.size(), size_t{1});
        // The text is the file-open message with the path filled in, plus the appended ".".
        QCOMPARE(h.dialogs.errors[0].text, FormatMessage(msg::kFOpen, {locked}) + ".");
    }

    void startUpWithParametersJoinsAndCloses() {
        TempDir files;
        std::string a = Red2x1(files, "p.bmp"), b = Blue1x2(files, "q.bmp");
        // The missing file and the bare directory are passed over, and p.bmp and q.bmp are stacked
        // into 2 * 3 named after the first.
        Harness h({a, files.File("missing.bmp"), files.Path().string(), b});
        h.Show();
        // With start-up parameters the window closes by itself once the join is done. QTRY waits
        // through the event loop for that.
        QTRY_VERIFY(!h.form->isVisible());
        QCOMPARE(SizeOf(files.File("p_linked.jpg")), std::string("2 * 3"));
        QVERIFY(h.dialogs.errors.empty());
        auto ini = IniFile::Load(h.Ini());
        QVERIFY(ini.has_value());
        QCOMPARE(ini->ReadString("Main", "Suffix").value_or("?"), std::string("_linked"));
        // Closing wrote the defaults to the settings file: the suffix "_linked" and a list width
        // of 300.
        QCOMPARE(ini->ReadString("Main", "ListWidth").value_or("?"), std::string("300"));
    }

    void startUpWithOnlyMissingFilesEndsSilently() {
        TempDir files;
        Harness h({files.File("none.bmp")});
        h.Show();
        QTRY_VERIFY(!h.form->isVisible());
        QVERIFY(h.dialogs.errors.empty());
        // Even when nothing is written, closing still saves the settings.
        QVERIFY(FileExists(h.Ini()));
    }

    void startUpErrorShowsTheBoxAndStaysOpen() {
        TempDir files;
        std::string broken = files.File("broken.bmp");
        WriteFileBytes(broken, {'B', 'M', 0, 0});
        Harness h({broken});
        h.Show();
        QTRY_COMPARE(h.dialogs.errors.size(), size_t{1});
        // Lets any close still queued behind the error box run before visibility is checked.
        QCoreApplication::processEvents();
        QVERIFY(h.form->isVisible());
        // The failed start-up leaves the three help lines in the list.
        QCOMPARE(h.form->ListBox1->count(), 3);  // the help lines
        QVERIFY(!QApplication::overrideCursor());
    }

    void closeSavesTheWindowsSettings() {
        Harness h;
        h.Show();
        // Every saved value is set to something other than its default, so each key below proves
        // it was written.
        h.form->setGeometry(50, 60, 900, 650);
        h.form->SetListWidth(250);
        h.form->RadioGroup1->SetItemIndex(1);
        h.form->RadioGroup2->SetItemIndex(1);
        QVERIFY(h.form->close());
        auto ini = IniFile::Load(h.Ini());
        QVERIFY(ini.has_value());
        QCOMPARE(ini->ReadInteger("Main", "Left", -9), 50);
        QCOMPARE(ini->ReadInteger("Main", "Top", -9), 60);
        QCOMPARE(ini->ReadInteger("Main", "Width", -9), 900);
        QCOMPARE(ini->ReadInteger("Main", "Height", -9), 650);
        QCOMPARE(ini->ReadInteger("Main", "ListWidth", -9), 250);
        QCOMPARE(ini->ReadInteger("Main", "Format", -9), 1);
        QCOMPARE(ini->ReadInteger("Main", "Alignment", -9), 1);
        QCOMPARE(ini->ReadInteger("Main", "Maximized", -9), 0);

        // The next window opens as this one closed.
        Harness again({}, h.Ini());
        // `again` is never shown, so the saved placement is already applied in its constructor.
        QCOMPARE(again.form->geometry(), QRect(50, 60, 900, 650));
        QCOMPARE(again.form->ListBox1->width(), 250);
        QCOMPARE(again.form->RadioGroup1->ItemIndex(), 1);
        QCOMPARE(again.form->RadioGroup2->ItemIndex(), 1);
    }

    void maximizedWindowSavesItsRestoredPlacement() {
        Harness h;
        IniFile ini;
        ini.WriteInteger("Main", "Left", 20);
        ini.WriteInteger("Main", "Top", 30);
        ini.WriteInteger("Main", "Width", 790);
        ini.WriteInteger("Main", "Height", 450);
        // A stored Maximized value of 2 still opens the window maximized, and it is saved back as
        // 1.
        ini.WriteInteger("Main", "Maximized", 2);
        ini.Save(h.Ini());
        Harness loaded({}, h.Ini());
        loaded.Show();
        QVERIFY(loaded.form->isMaximized());
        QVERIFY(loaded.form->close());
        auto saved = IniFile::Load(h.Ini());
        QVERIFY(saved.has_value());
        QCOMPARE(saved->ReadInteger("Main", "Maximized", -9), 1);
        // The saved placement is the restored one read in, not the maximized size.
        QCOMPARE(saved->ReadInteger("Main", "Left", -9), 20);
        QCOMPARE(saved->ReadInteger("Main", "Top", -9), 30);
        QCOMPARE(saved->ReadInteger("Main", "Width", -9), 790);
        QCOMPARE(saved->ReadInteger("Main", "Height", -9), 450);
    }

    void strayWindowSizeIsBounded() {
        Harness h;
        IniFile ini;
        ini.WriteInteger("Main", "Left", -3000);
        ini.WriteInteger("Main", "Width", 2000000000);
        ini.WriteInteger("Main", "Height", 100000);
        ini.Save(h.Ini());
        Harness loaded({}, h.Ini());
        // Width and height are bounded to 8192. The negative left stays, and the missing top reads
        // as 0.
        QCOMPARE(loaded.form->geometry(), QRect(-3000, 0, 8192, 8192));
    }

    void storedChoicesBelowZeroChooseNothing() {
        Harness h;
        IniFile ini;
        ini.WriteInteger("Main", "Format", -4);
        ini.WriteInteger("Main", "Alignment", 7);
        ini.Save(h.Ini());
        Harness loaded({}, h.Ini());
        // A negative index checks no item at all, not even the first.
        QCOMPARE(loaded.form->RadioGroup1->ItemIndex(), -1);
        QVERIFY(!loaded.form->RadioGroup1->Item(0)->isChecked());
        QVERIFY(!loaded.form->RadioGroup1->Item(1)->isChecked());
        // An index of 7, beyond the two items, ends on the last one, index 1.
        QCOMPARE(loaded.form->RadioGroup2->ItemIndex(), 1);
    }

    void failedSettingsWriteKeepsTheWindowOpen() {
        // A settings path under a plain file: no one can write there.
        TempDir dir;
        WriteFileBytes(dir.File("file"), {'x'});
        // The path passes through a plain file, so creating the settings file always fails.
        const std::string iniPath = dir.File("file/palimora.ini");
        Harness h({}, iniPath);
        h.Show();
        // close() returns false: a failed settings write keeps the window open and shows the
        // ini-write message.
        QVERIFY(!h.form->close());
        QVERIFY(h.form->isVisible());
        QCOMPARE(h.dialogs.errors.size(), size_t{1});
        QCOMPARE(h.dialogs.errors[0].title, std::string("Palimora"));
        QCOMPARE(h.dialogs.errors[0].text, FormatMessage(msg::kIniWrite, {iniPath}) + ".");
    }

    void readOnlySettingsFileIsKeptForRootToo() {
        Harness h;
        IniFile ini;
        ini.WriteInteger("Main", "Left", 20);
        ini.Save(h.Ini());
        // Only the owner's read bit is left.
        std::filesystem::permissions(h.Ini(), std::filesystem::perms::owner_read);
        const auto before = ReadFileBytes(h.Ini());
        Harness loaded({}, h.Ini());
        loaded.Show();
        QVERIFY(!loaded.form->close());
        QVERIFY(loaded.form->isVisible());
        QCOMPARE(loaded.dialogs.errors.size(), size_t{1});
        QCOMPARE(loaded.dialogs.errors[0].text, FormatMessage(msg::kIniWrite, {h.Ini()}) + ".");
        // Root can write through these bits, so the unchanged bytes show that the refusal comes
        // from the window, not only from the file system.
        QCOMPARE(ReadFileBytes(h.Ini()), before);
    }
};

QTEST_MAIN(RunTest)
#include "RunTest.moc"

// Run off the window's thread with its progress box and Cancel, and the
// preview of the whole join.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>
#include <filesystem>
#include <memory>

#include "app/gui/BitmapImage.h"
#include "app/gui/ImageView.h"
#include "app/gui/JoinRunner.h"
#include "app/gui/LayoutRow.h"
#include "app/gui/MainForm.h"
#include "app/gui/RadioGroup.h"
#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "gui/FormHarness.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

namespace {

// Entries lists the file names in the harness folder, which also holds the settings file and the
// dropped pictures, so a test can compare the folder before and after a join.
struct Harness : FormHarness {
    explicit Harness(std::string iniPath = {}) : FormHarness({}, std::move(iniPath)) {}
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        // Sorted because directory_iterator gives no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Squares of 8 pixels in two colours of the picture's own.
std::string Checker(const TempDir& dir, const std::string& name, int width, int height, uint8_t tone) {
    // The parity of x / 8 + y / 8 alternates 8-pixel squares: (0, 0) takes {20, tone, 255 - tone}
    // and (8, 0) takes {tone, 40, 200}, so pictures with different tones differ.
    return WriteBmp(dir, name, width, height, 24, [tone](int x, int y) {
        return ((x / 8 + y / 8) % 2) ? Bgr{tone, 40, 200} : Bgr{20, tone, static_cast<uint8_t>(255 - tone)};
    });
}

// The join as Run writes it (lossless), as the screen shows pictures.
QImage Joined(const TempDir& dir, FileList files, int direction, const LayoutSettings& layout) {
    // The reference comes straight from JoinFiles and is loaded back and converted as the window
    // converts what it shows. The file is removed before and after, so a leftover never feeds a
    // comparison or shows up in Entries.
    const std::string target = dir.File("expected.png");
    std::filesystem::remove(target);
    JoinOptions options;
    options.format = 1;
    options.direction = direction;
    options.layout = layout;
    JoinFiles(target, files, options);
    TBitmap joined;
    LoadImageFile(target, joined);
    std::filesystem::remove(target);
    return ToQImage(joined);
}

}  // namespace

class JoinProgressTest : public QObject {
    Q_OBJECT

private slots:
    // Codecs must be registered before any picture is read or written.
    void initTestCase() { RegisterAllCodecs(); }

    void slowJoinShowsProgressAndStops_data() {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("Cancel") << false;
        QTest::newRow("closing the window") << true;
    }
    // Eight 1-bit pictures of 4000 x 8000 take 504-byte rows on disk, yet they join into 64000
    // rows, which is long enough for the progress box to appear.
    void slowJoinShowsProgressAndStops() {
        QFETCH(bool, byClosing);
        Harness h;
        h.Show();
        // 1-bit pictures: small files, a long join (4000 x 64000 pixels).
        std::vector<std::string> files;
        for (int i = 0; i < 8; ++i)
            files.push_back(WriteBmp(h.dir, "big" + std::to_string(i) + ".bmp", 4000, 8000, 1));
        h.DropFiles(files);
        // Snapshots of the list and the folder, compared once the run has been stopped.
        const std::vector<std::string> listed = h.form->ListPaths();
        const std::vector<std::string> before = h.Entries();

        QElapsedTimer clock;
        qint64 appearedAt = -1;
        bool modal = false, controlsDisabled = false;
        QString cancelCaption, rows, file;
        // The timer fires inside the event loop that the click keeps running while the join works.
        // All observation and the stop happen in this lambda, because the click returns only when
        // the run has ended.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            TJoinProgress* dialog = h.form->Runner().Dialog();
            if (!dialog || !dialog->isVisible()) return;
            // Only the first sighting records the time, the modality, the disabled controls and
            // the Cancel caption.
            if (appearedAt < 0) {
                appearedAt = clock.elapsed();
                modal = dialog->isModal();
                controlsDisabled = !h.form->ListBox1->isEnabled() && !h.form->Button1->isEnabled() &&
                                   !h.form->LayoutRow1->isEnabled() && !h.form->RadioGroup2->isEnabled();
                cancelCaption = dialog->CancelButton->text();
            }
            // Rows reach the box while the join goes on.
            if (dialog->Bar->value() == 0 && clock.elapsed() < 30000) return;
            rows = dialog->RowsLabel->text();
            file = dialog->FileLabel->text();
            poll.stop();
            // Closing goes through the window's close handling, which has to stop the join before
            // the window can go.
            if (byClosing) {
                h.form->close();
            } else {
                dialog->CancelButton->click();
            }
        });
        clock.start();
        poll.start();
        h.form->Button1->click();
        // Also stops the timer in case the box never appeared and the lambda never stopped it.
        poll.stop();

        // Nine tenths of the delay in integer maths: with a delay of 1000 ms, the box must not
        // appear before 900 ms.
        QVERIFY2(appearedAt >= TJoinRunner::kDialogDelayMs * 9 / 10, qPrintable(QString::number(appearedAt)));
        QVERIFY(modal);
        QVERIFY(controlsDisabled);
        QCOMPARE(cancelCaption, QStringLiteral("キャンセル"));
        // The written count must be strictly between 0 and 64000, which shows the run was stopped
        // part way.
        const QRegularExpressionMatch counts =
            QRegularExpression(QStringLiteral("^(\\d+) / 64000 行を書き込みました$")).match(rows);
        QVERIFY2(counts.hasMatch(), qPrintable(rows));
        QVERIFY(counts.captured(1).toLongLong() > 0 && counts.captured(1).toLongLong() < 64000);
        QVERIFY2(file.startsWith(QStringLiteral("big")) && file.endsWith(QStringLiteral(".bmp")), qPrintable(file));

        // Stopped: no file, not even a temporary one; nothing reported.
        QCOMPARE(h.Entries(), before);
        QVERIFY(h.dialogs.errors.empty());
        QCOMPARE(h.form->ListPaths(), listed);
        // Once stopped, the runner is idle, has dropped its dialog and has taken away the override
        // cursor.
        QVERIFY(!h.form->Runner().Running());
        QVERIFY(!h.form->Runner().Dialog());
        QVERIFY(!QApplication::overrideCursor());
        if (byClosing) {
            // The window closes once the join has stopped, saving its settings.
            QTRY_VERIFY(!h.form->isVisible());
            // The settings file exists only because closing saved it; nothing wrote it earlier in
            // this test.
            QVERIFY(FileExists(h.dir.File("palimora.ini")));
        } else {
            QVERIFY(h.form->isVisible());
            QVERIFY(h.form->ListBox1->isEnabled() && h.form->Button1->isEnabled() && h.form->LayoutRow1->isEnabled());
        }
    }

    // The timer starts before Show, so it is already polling when the start-up join begins.
    void startUpJoinShowsProgressAndCanBeStopped() {
        TempDir inputs;
        std::vector<std::string> files;
        for (int i = 0; i < 8; ++i)
            files.push_back(WriteBmp(inputs, "big" + std::to_string(i) + ".bmp", 4000, 8000, 1));
        // Files passed as parameters join at start-up; they sit in a folder of their own, so a
        // count of exactly 8 there shows no output was left beside them.
        FormHarness h(files);
        QString rows;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            TJoinProgress* dialog = h.form->Runner().Dialog();
            if (!dialog || !dialog->isVisible() || dialog->Bar->value() == 0) return;
            rows = dialog->RowsLabel->text();
            poll.stop();
            dialog->CancelButton->click();
        });
        poll.start();
        h.Show();
        // Waits up to 60 s for both the captured row text and the end of the run.
        QTRY_VERIFY_WITH_TIMEOUT(!rows.isEmpty() && !h.form->Runner().Running(), 60000);
        QVERIFY2(rows.endsWith(QStringLiteral(" / 64000 行を書き込みました")), qPrintable(rows));
        // Stopped: no picture beside the inputs, no error, and the window
        // stays open for the user.
        QCOMPARE(std::distance(std::filesystem::directory_iterator(inputs.Path()), {}), 8);
        QVERIFY(h.dialogs.errors.empty());
        QVERIFY(h.form->isVisible());
        QVERIFY(h.form->Button1->isEnabled());
    }

    // A 16 x 8 picture joins well within the dialog delay, so the 5 ms poll should never see a
    // box.
    void quickJoinShowsNoBoxAndReportsErrorsAsBefore() {
        Harness h;
        h.Show();
        const std::string a = Checker(h.dir, "a.bmp", 16, 8, 10);
        h.DropFiles({a});
        bool boxSeen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { boxSeen = boxSeen || h.form->Runner().Dialog(); });
        poll.start(5);
        h.form->Button1->click();
        // With no settings file, the result is written beside the input as a_linked.jpg.
        QVERIFY(FileExists(h.dir.File("a_linked.jpg")));
        QVERIFY(!boxSeen);
        // A bitmap with a broken header fails the join on the worker: the
        // same box as ever.
        std::vector<uint8_t> broken(64, 0xEE);
        // Only the signature is valid, and the 0xEE bytes fill the rest of the header.
        broken[0] = 'B';
        broken[1] = 'M';
        WriteFileBytes(h.dir.File("broken.bmp"), broken);
        h.DropFiles({h.dir.File("broken.bmp")});
        h.form->Button1->click();
        // Exactly one error, shown after the override cursor was removed, and the button is
        // enabled again afterwards.
        QCOMPARE(h.dialogs.errors.size(), size_t{1});
        QVERIFY(!h.dialogs.cursorDuringError);
        QVERIFY(h.form->Button1->isEnabled());
    }

    // After each change (direction, layout, reorder, delete, drop and Ctrl+P), the preview is
    // compared with a separate JoinFiles result.
    void resultPreviewShowsTheJoinAndFollowsEveryChange() {
        Harness h;
        h.form->resize(900, 700);
        h.Show();
        const std::string a = Checker(h.dir, "a.bmp", 40, 24, 10);
        const std::string b = Checker(h.dir, "b.bmp", 24, 32, 90);
        const std::string c = Checker(h.dir, "c.bmp", 32, 16, 170);
        h.DropFiles({a, b, c});

        TLayoutRow* row = h.form->LayoutRow1;
        row->PreviewCheck->setChecked(true);
        // Small enough to fit: shown at its natural size, pixel for pixel.
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {a, b, c}, 0, {}));
        // Joined one under another: the widest picture is 40 wide, and the heights add up to 24 +
        // 32 + 16 = 72.
        QCOMPARE(h.form->Image1->NaturalSize(), QSize(40, 72));

        h.form->RadioGroup2->Item(1)->click();
        QCoreApplication::processEvents();
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {a, b, c}, 1, {}));

        row->SpacingEdit->setValue(6);
        row->MarginEdit->setValue(3);
        row->AlignBox->setCurrentIndex(1);
        row->SetBackground(0x123456);
        QCoreApplication::processEvents();
        // The row's values in order: alignment index 1, spacing 6, margin 3, the background, and 0
        // in the last field.
        const LayoutSettings layout{1, 6, 3, 0x123456, 0};
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {a, b, c}, 1, layout));

        h.form->ListBox1->setCurrentRow(0);
        h.form->ListBox1KeyDown(Qt::Key_Down, Qt::ShiftModifier, Qt::NoButton);  // a after b
        QCoreApplication::processEvents();
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {b, a, c}, 1, layout));

        h.form->ListBox1->setCurrentRow(2);
        // Removes row 2, which is c after the earlier move.
        h.form->ListBox1KeyDown(Qt::Key_Delete, Qt::NoModifier, Qt::NoButton);
        QCoreApplication::processEvents();
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {b, a}, 1, layout));

        const std::string d = Checker(h.dir, "d.bmp", 8, 8, 250);
        h.DropFiles({d});
        QCoreApplication::processEvents();
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {b, a, d}, 1, layout));

        // Ctrl+P turns it off: with nothing selected, no picture, as before.
        h.form->ListBox1->clearSelection();
        // The shortcut reaches the window only while it is active, hence the activation and the
        // wait.
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        QTest::keyClick(h.form->windowHandle(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(!row->PreviewCheck->isChecked());
        QVERIFY(h.form->Image1->Picture().isNull());
        QTest::keyClick(h.form->windowHandle(), Qt::Key_P, Qt::ControlModifier);
        QVERIFY(row->PreviewCheck->isChecked());
        QCOMPARE(h.form->Image1->Picture(), Joined(h.dir, {b, a, d}, 1, layout));
    }

    // A join larger than the area is reduced by the rule of a single file's
    // preview; each picture keeps its place and colours.
    void resultPreviewIsFittedLikeASingleFile() {
        Harness h;
        h.form->resize(700, 500);
        h.Show();
        auto solid = [&](const std::string& name, Bgr colour) {
            return WriteBmp(h.dir, name, 800, 600, 24, [colour](int, int) { return colour; });
        };
        // Bgr is blue, green, red, so {0, 0, 255} is red and {255, 0, 0} is blue.
        const std::string red = solid("red.bmp", {0, 0, 255}), blue = solid("blue.bmp", {255, 0, 0});
        // A single file of the joined size (margin 40 around 1600 x 600).
        const std::string single = WriteBmp(h.dir, "single.bmp", 1680, 680, 24, [](int, int) { return Bgr{0, 255, 0}; });
        h.DropFiles({single});
        h.form->ListBox1->setCurrentRow(0);
        h.form->ShowPreview();
        // The preview of a single 1680 x 680 file sets the geometry that the join preview must
        // match.
        const QRect singleRect = h.form->Image1->geometry();
        // Less than 1680 shows that the 700 x 500 window forced a reduction.
        QVERIFY(singleRect.width() < 1680);

        h.form->ListBox1->clear();
        h.DropFiles({red, blue});
        h.form->RadioGroup2->Item(1)->click();
        h.form->LayoutRow1->MarginEdit->setValue(40);
        h.form->LayoutRow1->SetBackground(0x000000);
        h.form->LayoutRow1->PreviewCheck->setChecked(true);
        QCoreApplication::processEvents();
        QCOMPARE(h.form->Image1->geometry(), singleRect);
        QCOMPARE(h.form->Image1->NaturalSize(), QSize(1680, 680));
        const QImage shown = h.form->Image1->Picture();
        QCOMPARE(shown.size(), singleRect.size());
        // Scales a point of the 1680 x 680 join in proportion to the shown picture and drops
        // alpha.
        auto at = [&](double x, double y) {  // a point of the joined picture
            return shown.pixelColor(int(x * shown.width() / 1680), int(y * shown.height() / 680)).rgb() & 0xFFFFFF;
        };
        // (440, 340) is the middle of the red picture at 40 + 400, (1240, 340) is the middle of
        // the blue one at 40 + 800 + 400, and (10, 340) and (840, 10) fall in the black margin.
        QCOMPARE(at(440, 340), QRgb(0xFF0000));
        QCOMPARE(at(1240, 340), QRgb(0x0000FF));
        QCOMPARE(at(10, 340), QRgb(0x000000));
        QCOMPARE(at(840, 10), QRgb(0x000000));
    }

    void joinPreviewIsSavedAndRestored() {
        TempDir dir;
        const std::string ini = dir.File("p.ini");
        {
            Harness h(ini);
            QVERIFY(!h.form->LayoutRow1->PreviewCheck->isChecked());  // off by default
            h.Show();
            h.form->LayoutRow1->PreviewCheck->setChecked(true);
            QVERIFY(h.form->close());
        }
        // The default of -1 makes a missing key fail the comparison.
        QCOMPARE(IniFile::Load(ini)->ReadInteger("Main", "JoinPreview", -1), 1);
        Harness again(ini);
        QVERIFY(again.form->LayoutRow1->PreviewCheck->isChecked());
        again.Show();
        const std::string a = Checker(again.dir, "a.bmp", 16, 8, 10);
        again.DropFiles({a});
        QCoreApplication::processEvents();
        // With the switch restored on, a single dropped file shows the join of that one file, one
        // under another.
        QCOMPARE(again.form->Image1->Picture(), Joined(again.dir, {a}, 0, {}));
    }
};

QTEST_MAIN(JoinProgressTest)
#include "JoinProgressTest.moc"

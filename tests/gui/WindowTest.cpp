// The main window driven as a user drives it: its controls as designed,
// drops, the list's keys, the right-click clear, the splitter and the
// preview's placement.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>

#include "app/gui/BitmapImage.h"
#include "app/gui/Dialogs.h"
#include "app/gui/ImageView.h"
#include "app/gui/LayoutRow.h"
#include "app/gui/MainForm.h"
#include "app/gui/PreviewFit.h"
#include "app/gui/RadioGroup.h"
#include "app/gui/WindowFont.h"
#include "codecs/bmp/BmpReader.h"
#include "core/Bitmap.h"
#include "gui/FormHarness.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

namespace {

// The members are destroyed in reverse order, so the form goes first, before the dialogs and
// folder it was given.
struct Harness {
    TempDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> form;

    // width: the shown window's width, wide enough for the list at 300
    // and every control right of it.
    explicit Harness(bool show = true, int width = 1004) {
        FormContext context;
        // The settings path and executable directory both point at the temporary folder, so
        // nothing outside it is read or written.
        context.iniPath = dir.File("palimora.ini");
        context.executableDirectory = dir.Path().string();
        context.dialogs = &dialogs;
        form = std::make_unique<TForm1>(std::move(context));
        if (show) {
            // Processing events after show lets the first-show arrangement run before the resize
            // below.
            form->show();
            QCoreApplication::processEvents();
        }
        // Resizing before the show would come before the first-show arrangement and be overridden
        // by it.
        if (show) form->resize(width, form->height());
    }
    // Item texts as displayed, help lines and replacement characters included, where ListPaths
    // gives the stored path bytes.
    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < form->ListBox1->count(); ++i) texts << form->ListBox1->item(i)->text();
        return texts;
    }
    // QVERIFY in a helper only returns from the helper. The failure is recorded, but the calling
    // test keeps running.
    void Drop(const QList<QUrl>& urls) { QVERIFY(SendDrop(form.get(), urls)); }
    void DropFiles(const std::vector<std::string>& paths) { QVERIFY(SendFileDrop(form.get(), paths)); }
};


}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterBmpCodec(); }

    void controlsAsDesigned() {
        // Never shown, so the geometry below is the designed one, before the first show moves
        // anything.
        Harness h(false);
        TForm1& f = *h.form;
        QCOMPARE(f.objectName(), QStringLiteral("Form1"));
        QCOMPARE(f.windowTitle(), QStringLiteral("Palimora 1.1.0"));
        QCOMPARE(f.geometry(), QRect(192, 133, 768, 576));
        QCOMPARE(h.Texts(), (QStringList{QStringLiteral("Shift + ↑↓で順番入れ替え。"),
                                         QStringLiteral("選択して Delete で削除。"),
                                         QStringLiteral("右クリックでオールクリア。")}));
        QCOMPARE(f.ListBox1->objectName(), QStringLiteral("ListBox1"));
        // 300 wide, or narrower when the controls need the room.
        QVERIFY(f.ListBox1->width() <= 300 && f.ListBox1->width() > 0);

        QCOMPARE(f.RadioGroup1->objectName(), QStringLiteral("RadioGroup1"));
        QCOMPARE(f.RadioGroup1->title(), QStringLiteral("フォーマット(&F)"));
        // These designed positions differ from the ones after the first show (304, 432, 516…),
        // which firstShowArrangesTheTopRow checks.
        QCOMPARE(f.RadioGroup1->geometry(), QRect(308, 8, 120, 40));
        QCOMPARE(f.RadioGroup1->Item(0)->text(), QStringLiteral("jpg"));
        QCOMPARE(f.RadioGroup1->Item(1)->text(), QStringLiteral("png"));
        QCOMPARE(f.RadioGroup1->ItemIndex(), 0);
        // Two columns: the items stand side by side.
        QCOMPARE(f.RadioGroup1->Item(0)->y(), f.RadioGroup1->Item(1)->y());
        QVERIFY(f.RadioGroup1->Item(0)->x() < f.RadioGroup1->Item(1)->x());

        QCOMPARE(f.RadioGroup2->objectName(), QStringLiteral("RadioGroup2"));
        QCOMPARE(f.RadioGroup2->title(), QStringLiteral("向き(&O)"));
        QCOMPARE(f.RadioGroup2->geometry(), QRect(436, 8, 80, 40));
        QCOMPARE(f.RadioGroup2->Item(0)->text(), QStringLiteral("縦"));
        QCOMPARE(f.RadioGroup2->Item(1)->text(), QStringLiteral("横"));
        QCOMPARE(f.RadioGroup2->ItemIndex(), 0);

        QCOMPARE(f.CheckBox1->objectName(), QStringLiteral("CheckBox1"));
        QCOMPARE(f.CheckBox1->text(), QStringLiteral("保存先を指定(&S)"));
        QCOMPARE(f.CheckBox1->geometry(), QRect(524, 24, 104, 17));
        QVERIFY(!f.CheckBox1->isChecked());

        QCOMPARE(f.Button1->objectName(), QStringLiteral("Button1"));
        QCOMPARE(f.Button1->text(), QStringLiteral("実行(&R)"));
        QCOMPARE(f.Button1->geometry(), QRect(630, 20, 75, 25));

        QCOMPARE(f.Label1->objectName(), QStringLiteral("Label1"));
        QCOMPARE(f.Label1->pos(), QPoint(640, 26));
        QVERIFY(f.Label1->text().isEmpty());

        QCOMPARE(f.Image1->objectName(), QStringLiteral("Image1"));
        QCOMPARE(f.Image1->geometry(), QRect(408, 240, 105, 105));
        // No picture yet, and ClearOnNextDrop is set: the first drop replaces the three help
        // lines.
        QVERIFY(!f.Image1->HasPicture());
        QVERIFY(f.ClearOnNextDrop());
    }

    void tabOrderRunsFromTheFormatToTheList() {
        Harness h;
        TForm1& f = *h.form;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // Focus starts on the format group's checked item. Only one item of each group appears in
        // the chain.
        f.RadioGroup1->Item(0)->setFocus();
        const TLayoutRow& row = *f.LayoutRow1;
        std::vector<QWidget*> order{f.RadioGroup2->Item(0), f.CheckBox1,  f.Button1,
                                    row.AlignBox,           row.SpacingEdit, row.MarginEdit,
                                    row.BackgroundButton,   row.WrapEdit,    row.AddButton,
                                    row.PreviewCheck,       row.RotateCheck};
        // After the list, Tab wraps around to the format group, closing the loop.
        order.insert(order.end(), {f.ListBox1, f.RadioGroup1->Item(0)});
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    void accelerators() {
        Harness h;
        TForm1& f = *h.form;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // Through the window, as the platform delivers keys.
        f.ListBox1->setFocus();
        // Sent to the window handle, so the keys go through the normal shortcut path, not straight
        // into one widget.
        QTest::keyClick(f.windowHandle(), Qt::Key_S, Qt::AltModifier);
        QTRY_VERIFY(f.CheckBox1->isChecked());  // a mnemonic clicks after a short flash
        QCOMPARE(f.Button1->shortcut(), QKeySequence(Qt::ALT | Qt::Key_R));
        QTest::keyClick(f.windowHandle(), Qt::Key_O, Qt::AltModifier);
        // Alt+O and Alt+F move focus into their groups rather than clicking an item.
        QVERIFY(f.RadioGroup2->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(f.windowHandle(), Qt::Key_F, Qt::AltModifier);
        QVERIFY(f.RadioGroup1->isAncestorOf(QApplication::focusWidget()));
    }

    void fontShowsTheJapaneseTexts() {
        Harness h(false);
        QFont font = h.form->font();
        QCOMPARE(font.pixelSize(), 12);
        QFontMetrics metrics(font);
        // Each character must be in the chosen font. On failure the message names the family that
        // was actually used.
        for (QChar c : QStringLiteral("縦横向き保存先を指定実行確認空にしますか"))
            QVERIFY2(metrics.inFont(c), qPrintable(QFontInfo(font).family()));
    }

    void fontFamilyChoice_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("chosen");
        // The designed face wins even when listed after a fallback.
        QTest::newRow("designed face present")
            << QStringList{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("ＭＳ Ｐゴシック")}
            << QStringLiteral("ＭＳ Ｐゴシック");
        // Without the designed face, an installed Japanese gothic face is chosen.
        QTest::newRow("gothic fallback")
            << QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")}
            << QStringLiteral("Noto Sans CJK JP");
        // No usable face gives an empty family name.
        QTest::newRow("nothing Japanese") << QStringList{QStringLiteral("NoSuchFace")} << QString();
    }
    void fontFamilyChoice() {
        QFETCH(QStringList, installed);
        QFETCH(QString, chosen);
        QCOMPARE(ChooseFontFamily(installed), chosen);
    }

    void firstShowArrangesTheTopRow() {
        Harness h;
        TForm1& f = *h.form;
        QCOMPARE(f.ListBox1->geometry(), QRect(0, 0, 300, f.height()));
        // Each step: format group 304 + 120 wide + 8 = 432. Orientation group 432 + 80 + 4 = 516
        // for the check box.
        QCOMPARE(f.RadioGroup1->pos(), QPoint(304, 8));
        QCOMPARE(f.RadioGroup2->pos(), QPoint(432, 8));
        QCOMPARE(f.CheckBox1->pos(), QPoint(516, 24));
        int textWidth = QFontMetrics(f.font()).horizontalAdvance(QStringLiteral("保存先を指定(&S)"));
        // The check box is sized to its caption plus 12 pixels instead of keeping its designed
        // width.
        QCOMPARE(f.CheckBox1->width(), textWidth + 12);
        QCOMPARE(f.Button1->pos(), QPoint(516 + textWidth + 12 + 4, 20));
        // The button starts 4 past the check box. The label starts 4 past the button's 75 width,
        // at a y of 26.
        QCOMPARE(f.Label1->pos(), QPoint(f.Button1->x() + 75 + 4, 26));
        // The check box's caption is not cut: its indicator and text fit.
        QVERIFY(f.CheckBox1->sizeHint().width() <= f.CheckBox1->width() + 8);
    }

    void dropsReplaceTheHelpLinesThenAppend() {
        Harness h;
        // None of these files exist. Drops accept paths without checking them.
        std::string a = h.dir.File("a.jpg"), b = h.dir.File("b.jpg"), c = h.dir.File("c.jpg");
        h.DropFiles({a, b});
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{a, b}));
        QVERIFY(!h.form->ClearOnNextDrop());
        // The first drop makes row 0 current and previews it, even though the file is missing.
        QCOMPARE(h.form->SelectedIndex(), 0);  // the current row, selected and previewed
        QVERIFY(h.form->Image1->HasPicture());
        h.DropFiles({c});
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{a, b, c}));
        // A later drop appends and leaves the selection where it was.
        QCOMPARE(h.form->SelectedIndex(), 0);
    }

    void dropOntoTheListReachesTheWindow() {
        Harness h;
        std::string a = h.dir.File("a.png");
        // A drop on the list's viewport is handled by the window, like a drop on the window
        // itself.
        QVERIFY(SendFileDrop(h.form->ListBox1->viewport(), {a}));
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{a}));
    }

    void dropKeepsNameBytesThatAreNotUtf8() {
        Harness h;
        QMimeData probe;
        // The list holds a lone %E9 byte, which is not UTF-8, an http URL, a path holding %00, and
        // a valid UTF-8 sequence.
        probe.setData(QStringLiteral("text/uri-list"),
                      "file:///tmp/caf%E9.bmp\r\nhttp://example.invalid/x.bmp\r\nfile:///tmp/nul%00.bmp\r\n"
                      "file:///tmp/%E7%B8%A6.bmp\r\n");
        QList<QUrl> urls = probe.urls();
        h.Drop(urls);
        // The non-UTF-8 byte is kept as is in the path. The http entry and the path with a NUL
        // byte are left out.
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{"/tmp/caf\xE9.bmp", "/tmp/縦.bmp"}));
        // Only the displayed text replaces the bad byte with U+FFFD.
        QCOMPARE(h.Texts(), (QStringList{QStringLiteral("/tmp/caf\uFFFD.bmp"), QStringLiteral("/tmp/縦.bmp")}));
    }

    void dropOfNoLocalFileIsRefused() {
        Harness h;
        QMimeData mime;
        mime.setUrls({QUrl(QStringLiteral("http://example.invalid/x.bmp"))});
        // The entering drag carries no local file, so it is not accepted and the help lines stay.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(h.form.get(), &enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(h.form->ClearOnNextDrop());
        QCOMPARE(h.Texts().size(), 3);
    }

    // Entries a, b, c are pictures 1x1, 2x2 and 3x3, so the size caption
    // tells which entry was previewed last.
    void listKeys_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("selectedAfter");
        QTest::addColumn<QString>("caption");  // "-": no preview at all
        // Modifiers are stored as plain ints so that combinations fit one column.
        const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier, none = Qt::NoModifier;
        // The exchanged entry stays selected and is previewed, so b's 2 * 2 shows.
        QTest::newRow("Shift+Up exchanges with the entry above") << 1 << int(Qt::Key_Up) << shift << "bac" << 0 << "2 * 2";
        QTest::newRow("Shift+Down exchanges with the entry below") << 1 << int(Qt::Key_Down) << shift << "acb" << 2 << "2 * 2";
        // At either end no move happens, nothing is previewed, and the "-" stays.
        QTest::newRow("Shift+Up on the first entry") << 0 << int(Qt::Key_Up) << shift << "abc" << 0 << "-";
        QTest::newRow("Shift+Down on the last entry") << 2 << int(Qt::Key_Down) << shift << "abc" << 2 << "-";
        // Plain Up and Ctrl+Up both move the selection and preview the new row.
        QTest::newRow("plain Up previews and moves") << 1 << int(Qt::Key_Up) << none << "abc" << 0 << "1 * 1";
        QTest::newRow("plain Up on the first entry previews it") << 0 << int(Qt::Key_Up) << none << "abc" << 0 << "1 * 1";
        QTest::newRow("Ctrl+Up previews like Up") << 1 << int(Qt::Key_Up) << ctrl << "abc" << 0 << "1 * 1";
        // Shift with Ctrl is not Shift alone: the selection moves like plain Down, and c's 3 * 3
        // shows.
        QTest::newRow("Shift+Ctrl+Down exchanges nothing") << 1 << int(Qt::Key_Down) << (shift | ctrl) << "abc" << 2 << "3 * 3";
        // Delete, with or without Shift, removes the selected entry and leaves no selection or
        // preview.
        QTest::newRow("Delete removes the selected entry") << 1 << int(Qt::Key_Delete) << none << "ac" << -1 << "-";
        QTest::newRow("Shift+Delete removes it too") << 2 << int(Qt::Key_Delete) << shift << "ab" << -1 << "-";
        QTest::newRow("Delete without a selection") << -1 << int(Qt::Key_Delete) << none << "abc" << -1 << "-";
        // An unhandled key changes nothing, the preview included.
        QTest::newRow("another key does nothing") << 1 << int(Qt::Key_A) << none << "abc" << 1 << "-";
    }
    void listKeys() {
        QFETCH(int, selected);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, order);
        QFETCH(int, selectedAfter);
        QFETCH(QString, caption);
        Harness h;
        std::map<char, std::string> paths;
        for (char name : {'a', 'b', 'c'}) {
            // a, b, c become square pictures of side 1, 2, 3, so a caption names the entry.
            int size = name - 'a' + 1;
            paths[name] = WriteBmp(h.dir, std::string(1, name) + ".bmp", size, size);
        }
        h.DropFiles({paths['a'], paths['b'], paths['c']});
        h.form->ListBox1->setCurrentRow(selected);
        // The "-" marks that nothing was previewed. Any preview writes over it.
        h.form->Label1->setText(QStringLiteral("-"));
        h.form->ListBox1->setFocus();
        QTest::keyClick(h.form->ListBox1, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
        std::vector<std::string> expected;
        for (QChar c : order) expected.push_back(paths[c.toLatin1()]);
        QCOMPARE(h.form->ListPaths(), expected);
        QCOMPARE(h.form->SelectedIndex(), selectedAfter);
        QCOMPARE(h.form->Label1->text(), caption);
    }

    void rightClickAsksBeforeClearing() {
        Harness h;
        h.DropFiles({h.dir.File("a.jpg")});
        h.form->ListBox1->setCurrentRow(-1);
        h.dialogs.confirmAnswer = false;
        QWidget* viewport = h.form->ListBox1->viewport();
        // Over the first row. With the answer "no" the single entry stays.
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
        QCOMPARE(h.dialogs.confirmations.size(), size_t{1});
        const auto& asked = h.dialogs.confirmations.front();
        QCOMPARE(asked.title, std::string("確認"));
        QCOMPARE(asked.text, std::string("リストを空にしますか？"));
        QCOMPARE(asked.yes, std::string("はい(&Y)"));
        QCOMPARE(asked.no, std::string("いいえ(&N)"));
        QCOMPARE(h.form->ListBox1->count(), 1);
        // A right press does not select.
        QCOMPARE(h.form->SelectedIndex(), -1);

        h.dialogs.confirmAnswer = true;
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
        // With the answer "yes" the list is emptied.
        QCOMPARE(h.form->ListBox1->count(), 0);
        // The next drop appends to the empty list.
        h.DropFiles({h.dir.File("b.jpg")});
        // After a confirmed clear the drop appends to the empty list. Help lines are not assumed.
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{h.dir.File("b.jpg")}));
        // The left button asks nothing.
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
        // The count stays at the two right clicks: a left click asks nothing.
        QCOMPARE(h.dialogs.confirmations.size(), size_t{2});
    }

    void rightClickOnTheFreshWindowClearsTheHelpLinesOnly() {
        Harness h;
        QTest::mouseClick(h.form->ListBox1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
        QCOMPARE(h.form->ListBox1->count(), 0);
        // Clearing the help lines leaves ClearOnNextDrop set.
        QVERIFY(h.form->ClearOnNextDrop());
    }

    void splitCursor_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("split");
        // The splitter zone runs from x 300 to 304. At 299 the list gets the move, not the window.
        QTest::newRow("299") << 299 << false;  // over the list: not the window's event
        QTest::newRow("300") << 300 << true;
        QTest::newRow("302") << 302 << true;
        QTest::newRow("304") << 304 << true;
        QTest::newRow("305") << 305 << false;
    }
    void splitCursor() {
        QFETCH(int, x);
        QFETCH(bool, split);
        Harness h;
        // At y 500 no control of the top rows lies under the mouse.
        SendMouse(h.form.get(), QEvent::MouseMove, QPoint(x, 500), Qt::NoButton, Qt::NoButton);
        QCOMPARE(h.form->cursor().shape() == Qt::SplitHCursor, split);
    }

    void splitterDragFollowsTheMouse() {
        // 1200 wide leaves room to drag the list out to 400 with every control still in view.
        Harness h(true, 1200);
        TForm1& f = *h.form;
        SendMouse(&f, QEvent::MouseMove, QPoint(302, 500), Qt::NoButton, Qt::NoButton);
        SendMouse(&f, QEvent::MouseButtonPress, QPoint(302, 500), Qt::LeftButton, Qt::LeftButton);
        // The press inside the zone records its x as the drag start. -1 means no drag.
        QCOMPARE(f.SplitDragStartX(), 302);
        // Live, and the split cursor stays though the mouse left the zone.
        SendMouse(&f, QEvent::MouseMove, QPoint(350, 500), Qt::NoButton, Qt::LeftButton);
        // While dragging, the list width is the mouse x, and the controls follow 4 pixels right of
        // it.
        QCOMPARE(f.ListBox1->width(), 350);
        QCOMPARE(f.RadioGroup1->x(), 354);
        QCOMPARE(f.cursor().shape(), Qt::SplitHCursor);
        SendMouse(&f, QEvent::MouseMove, QPoint(100, 500), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(f.ListBox1->width(), 100);
        QCOMPARE(f.cursor().shape(), Qt::SplitHCursor);
        // On release the list ends at x 400. Group 1 moves to 404, and group 2 to 404 + 120 + 8 =
        // 532.
        SendMouse(&f, QEvent::MouseButtonRelease, QPoint(400, 500), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.ListBox1->width(), 400);
        QCOMPARE(f.RadioGroup1->x(), 404);
        QCOMPARE(f.RadioGroup2->x(), 532);
        QCOMPARE(f.SplitDragStartX(), -1);

        // A press outside the zone moves nothing.
        SendMouse(&f, QEvent::MouseMove, QPoint(600, 500), Qt::NoButton, Qt::NoButton);
        SendMouse(&f, QEvent::MouseButtonPress, QPoint(600, 500), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(f.SplitDragStartX(), -1);
        // No drag had started, so releasing at 200 leaves the width at 400.
        SendMouse(&f, QEvent::MouseButtonRelease, QPoint(200, 500), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.ListBox1->width(), 400);

        // Dragged past the right edge, the list stops where the controls
        // begin to be cut off.
        SendMouse(&f, QEvent::MouseMove, QPoint(401, 500), Qt::NoButton, Qt::NoButton);
        // The right button drags the splitter too. 401 is inside the new zone, 400 to 404.
        SendMouse(&f, QEvent::MouseButtonPress, QPoint(401, 500), Qt::RightButton, Qt::RightButton);
        SendMouse(&f, QEvent::MouseMove, QPoint(f.width() + 300, 500), Qt::NoButton, Qt::RightButton);
        SendMouse(&f, QEvent::MouseButtonRelease, QPoint(f.width() + 300, 500), Qt::RightButton, Qt::NoButton);
        QVERIFY(f.ListBox1->width() > 300);
        ExpectControlsInView(f);
        f.SetListWidth(300);
        SendMouse(&f, QEvent::MouseMove, QPoint(301, 500), Qt::NoButton, Qt::NoButton);
        SendMouse(&f, QEvent::MouseButtonPress, QPoint(301, 500), Qt::LeftButton, Qt::LeftButton);
        // A drag to the left of the window ends at width 0, not a negative width.
        SendMouse(&f, QEvent::MouseButtonRelease, QPoint(-50, 500), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(f.ListBox1->width(), 0);
    }

    void pressOnAControlIsNotTheWindows() {
        Harness h;
        TForm1& f = *h.form;
        // x = 304 lies in the zone but inside the format group.
        SendMouse(&f, QEvent::MouseMove, QPoint(303, 500), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.cursor().shape(), Qt::SplitHCursor);
        // The group under the mouse takes the move, so the window keeps the split cursor from
        // before.
        SendMouse(&f, QEvent::MouseMove, QPoint(304, 20), Qt::NoButton, Qt::NoButton);
        QCOMPARE(f.cursor().shape(), Qt::SplitHCursor);  // the group took the move
        QCOMPARE(f.RadioGroup1->cursor().shape(), Qt::ArrowCursor);
    }

    // The free area is 700 x 474 at (304, 122), below the second row of
    // controls, in a 1004 x 596 client area.
    void previewPlacement_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRect>("placed");
        // Centred: left 304 + (700 − 350) / 2 = 479, top 122 + (474 − 250) / 2 = 234.
        QTest::newRow("fits: natural size, centred") << 350 << 250 << QRect(479, 234, 350, 250);
        QTest::newRow("too wide") << 1400 << 500 << QRect(304, 234, 700, 250);
        // Height bound: 700 · 474 / 1000 = 331.8 gives a width of 331. The left is 304 + 369 / 2 =
        // 488, rounded down.
        QTest::newRow("too high") << 700 << 1000 << QRect(488, 122, 331, 474);
        // 700/2000 is below 474/1000, so the width decides: 700 × 350, top 122 + 124 / 2 = 184.
        QTest::newRow("both, by width") << 2000 << 1000 << QRect(304, 184, 700, 350);
        // 3 · 700 / 701 is under 3, so the height is 2. The top is 122 + 472 / 2 = 358.
        QTest::newRow("height rounds down") << 701 << 3 << QRect(304, 358, 700, 2);
    }
    void previewPlacement() {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRect, placed);
        Harness harness;
        TForm1& f = *harness.form;
        f.resize(1004, 596);
        QCOMPARE(f.size(), QSize(1004, 596));
        // 1 bit per pixel keeps large pictures small on disk.
        std::string path = WriteBmp(harness.dir, "p.bmp", w, h, 1);
        harness.DropFiles({path});
        f.ListBox1->setCurrentRow(0);
        QCOMPARE(f.Label1->text(), QStringLiteral("%1 * %2").arg(w).arg(h));
        QCOMPARE(f.Image1->geometry(), placed);
        // The preview is stretched into the fitted box, and its natural size is still the
        // picture's own.
        QVERIFY(f.Image1->Stretch());
        QCOMPARE(f.Image1->NaturalSize(), QSize(w, h));
        // A resize re-fits the same picture.
        f.resize(1004 + 700, 596 + 500);
        // The area after the resize is (1704 − 304) × (1096 − 122) = 1400 × 974.
        PreviewRect r = FitPictureInto({304, 122, 1400, 974}, w, h);
        QCOMPARE(f.Image1->geometry(), QRect(r.left, r.top, r.width, r.height));
    }

    void fitArithmetic_data() {
        QTest::addColumn<QRect>("area");  // left0, top0, aw, ah
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("placed");
        QRect area(304, 52, 700, 500);
        // Fits: left 304 + 350 / 2 = 479, top 52 + 250 / 2 = 177.
        QTest::newRow("fits") << area << QSize(350, 250) << QRect(479, 177, 350, 250);
        QTest::newRow("too wide") << area << QSize(1400, 500) << QRect(304, 177, 700, 250);
        QTest::newRow("too high") << area << QSize(700, 1000) << QRect(479, 52, 350, 500);
        QTest::newRow("both") << area << QSize(2000, 1000) << QRect(304, 127, 700, 350);
        // 700/1000 is above 500/1000, so the height decides: 500 × 500, left 304 + 200 / 2 = 404.
        QTest::newRow("both, by height") << area << QSize(1000, 1000) << QRect(404, 52, 500, 500);
        QTest::newRow("exactly the area") << area << QSize(700, 500) << QRect(304, 52, 700, 500);
        // An empty picture is placed at the area's centre: 304 + 350, 52 + 250.
        QTest::newRow("empty picture") << area << QSize(0, 0) << QRect(654, 302, 0, 0);
        // Products past 32 bits: 2e9 x 500 and 1e9 x 700.
        QTest::newRow("huge picture") << area << QSize(2000000000, 1000000000) << QRect(304, 127, 700, 350);
        // Zero width or height in a window smaller than its controls: no
        // division by zero, the picture stays unscaled.
        QTest::newRow("zero wide, area too low") << QRect(304, 52, 100, -20) << QSize(0, 10) << QRect(354, 37, 0, 10);
        // Left 304 + (−30 − 10) / 2 = 284, top 52 + (100 − 0) / 2 = 102.
        QTest::newRow("zero high, area too narrow") << QRect(304, 52, -30, 100) << QSize(10, 0) << QRect(284, 102, 10, 0);
    }
    void fitArithmetic() {
        QFETCH(QRect, area);
        QFETCH(QSize, picture);
        QFETCH(QRect, placed);
        // The area is passed as left, top, width, height, followed by the picture's width and
        // height.
        PreviewRect r = FitPictureInto({area.x(), area.y(), area.width(), area.height()}, picture.width(),
                                       picture.height());
        QCOMPARE(QRect(r.left, r.top, r.width, r.height), placed);
    }

    void shiftWithAMouseButtonHeldIsNotShiftAlone() {
        Harness h;
        std::string a = WriteBmp(h.dir, "a.bmp", 1, 1), b = WriteBmp(h.dir, "b.bmp", 2, 2);
        h.DropFiles({a, b});
        h.form->ListBox1->setCurrentRow(1);
        h.form->Label1->clear();
        // Called directly with the left button held, this does not go through the list widget's
        // own key handling.
        h.form->ListBox1KeyDown(Qt::Key_Up, Qt::ShiftModifier, Qt::LeftButton);
        QCOMPARE(h.form->ListPaths(), (std::vector<std::string>{a, b}));
        // The order is kept, and the current entry, b at 2 * 2, is previewed: with a button down
        // Shift+Up is no exchange.
        QCOMPARE(h.form->Label1->text(), QStringLiteral("2 * 2"));
    }

    void saveDialogFilterInToolkitForm() {
        QCOMPARE(QtFilterText("JPEG files|*.JPE;*.JPEG;*.JPG"),
                 std::string("JPEG files (*.JPE *.jpe *.JPEG *.jpeg *.JPG *.jpg)"));
        QCOMPARE(QtFilterText("PNG files|*.PNG"), std::string("PNG files (*.PNG *.png)"));
    }

    void previewOfAHugePictureIsReducedButPlacedByItsSize() {
        Harness h;
        TForm1& f = *h.form;
        f.resize(1004, 596);
        h.DropFiles({WriteBmp(h.dir, "big.bmp", 5000, 4000, 1)});
        f.ListBox1->setCurrentRow(0);
        QCOMPARE(f.Label1->text(), QStringLiteral("5000 * 4000"));
        QCOMPARE(f.Image1->NaturalSize(), QSize(5000, 4000));
        // The screen copy takes every second row and column.
        QCOMPARE(f.Image1->Picture().size(), QSize(2500, 2000));
        // Placement uses the natural size: 5000 · 474 / 4000 = 592 wide, left 304 + 108 / 2 = 358.
        QCOMPARE(f.Image1->geometry(), QRect(358, 122, 592, 474));
    }

    void screenCopyTakesEveryNthRowAndColumn() {
        TBitmap bitmap;
        // 5 × 3 at 8 bits, each pixel holding its palette index 5y + x.
        bitmap.AllocateStorage(5, 3, PixelLayout::Bits8, true, TBitmap::Fill::Zero);
        std::vector<PaletteEntry> palette(15);
        // A palette entry holds blue, green, red and a fourth zero byte.
        for (uint8_t i = 0; i < 15; ++i) palette[i] = PaletteEntry{i, uint8_t(2 * i), uint8_t(3 * i), 0};
        bitmap.SetPalette(palette);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) bitmap.RowBytes(y)[x] = static_cast<uint8_t>(5 * y + x);
        QImage full = ToQImage(bitmap);
        QCOMPARE(full.size(), QSize(5, 3));
        // Pixel (4, 2) holds index 14, entry {14, 28, 42}, and reads back as red 42, green 28,
        // blue 14.
        QCOMPARE(full.pixel(4, 2), qRgb(42, 28, 14));
        // At most 4 pixels: every third row and column.
        QImage reduced = ToQImage(bitmap, 4);
        QCOMPARE(reduced.size(), QSize(2, 1));
        QCOMPARE(reduced.pixel(0, 0), qRgb(0, 0, 0));
        // Column 3 holds index 3, entry {3, 6, 9}.
        QCOMPARE(reduced.pixel(1, 0), qRgb(9, 6, 3));
        // An empty bitmap gives a null image.
        QVERIFY(ToQImage(TBitmap()).isNull());
    }

    void previewShowsThePixels() {
        Harness h;
        std::string path = WriteBmp(h.dir, "c.bmp", 3, 2, 24, [](int x, int y) {
            return Bgr{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), 200};
        });
        h.DropFiles({path});
        h.form->ListBox1->setCurrentRow(0);
        const QImage& image = h.form->Image1->Picture();
        QCOMPARE(image.size(), QSize(3, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) QCOMPARE(image.pixel(x, y), qRgb(200, 100 + y, 10 * x));
    }

    void previewOfWhatIsNoPicture() {
        Harness h;
        TForm1& f = *h.form;
        f.resize(1004, 596);
        std::string picture = WriteBmp(h.dir, "p.bmp", 4, 3);
        std::string text = h.dir.File("notes.txt");
        WriteFileBytes(text, {'h', 'e', 'l', 'l', 'o'});
        h.DropFiles({picture, text, h.dir.File("missing.bmp")});
        f.ListBox1->setCurrentRow(0);
        QCOMPARE(f.Label1->text(), QStringLiteral("4 * 3"));
        // A text file: empty picture at the centre of the area, caption 0 * 0.
        f.ListBox1->setCurrentRow(1);
        QCOMPARE(f.Label1->text(), QStringLiteral("0 * 0"));
        QVERIFY(f.Image1->HasPicture());
        QVERIFY(f.Image1->Picture().isNull());
        // A text file gives an empty picture at the area's centre: 304 + 350, 122 + 237.
        QCOMPARE(f.Image1->geometry(), QRect(654, 359, 0, 0));
        // A missing file: empty picture, the caption keeps its text.
        f.ListBox1->setCurrentRow(0);
        f.ListBox1->setCurrentRow(2);
        QCOMPARE(f.Label1->text(), QStringLiteral("4 * 3"));
        QVERIFY(f.Image1->Picture().isNull());
        // A missing file shows no error box.
        QVERIFY(h.dialogs.errors.empty());
    }

    void resizeBeforeAnyPreviewOnlyArranges() {
        Harness h;
        h.form->resize(900, 700);
        // With no preview yet, a resize leaves the designed image geometry, and the list takes the
        // full new height.
        QCOMPARE(h.form->Image1->geometry(), QRect(408, 240, 105, 105));
        QCOMPARE(h.form->ListBox1->height(), 700);
    }
};

QTEST_MAIN(WindowTest)
#include "WindowTest.moc"

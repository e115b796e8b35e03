// The window as a desktop user meets it: its size and the splitter's
// bounds, its icon, its languages, the list's drawing and selection, Tab
// into the radio groups, adding files without a file manager, and high
// pixel densities.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolTip>
#include <QTranslator>
#include <QtTest>
#include <memory>
#include <set>

#include "app/gui/ImageView.h"
#include "app/gui/LayoutRow.h"
#include "app/gui/ListDelegate.h"
#include "app/gui/MainForm.h"
#include "app/gui/RadioGroup.h"
#include "app/gui/Translations.h"
#include "app/gui/WindowChrome.h"
#include "codecs/bmp/BmpReader.h"
#include "core/IniFile.h"
#include "gui/FormHarness.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

namespace {

constexpr int kPathRole = Qt::UserRole;

// Bundles what each test needs: a temporary folder for the settings file, fake dialogs that record
// requests and return set answers, and the window built on both. The window is declared last, so
// it is destroyed first, while the folder and dialogs it points to still exist.
struct Harness {
    TempDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> form;

    // main: keys of the settings file's [Main] section.
    explicit Harness(const std::vector<std::pair<std::string, int>>& main = {}) {
        // With no keys given, the test writes no settings file before the window is built.
        if (!main.empty()) {
            IniFile ini;
            // Each pair becomes an integer entry under [Main], e.g. {"Width", 900} and
            // {"ListWidth", 5000} in the first size row.
            for (const auto& [key, value] : main) ini.WriteInteger("Main", key, value);
            ini.Save(Ini());
        }
        // The window reads its settings at Ini() and asks the fake dialogs instead of real ones.
        FormContext context;
        context.iniPath = Ini();
        context.executableDirectory = dir.Path().string();
        context.dialogs = &dialogs;
        form = std::make_unique<TForm1>(std::move(context));
    }
    // The path is derived from the folder on every call, so the window and the test's later reads
    // use the same file.
    std::string Ini() const { return dir.File("palimora.ini"); }
    void Show() {
        form->show();
        // Handles the events queued by showing, so layout and geometry are settled before a test
        // measures them.
        QCoreApplication::processEvents();
    }
};


// Every text the window shows: captions, items, entries, suffixes, tips.
QStringList WindowTexts(const TForm1& f) {
    // The casts are checked independently, so a widget of several kinds adds each of its texts;
    // every widget also adds its tip and accessible name.
    QStringList texts;
    for (const QWidget* w : f.findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<const QAbstractButton*>(w)) texts << b->text();
        if (auto* l = qobject_cast<const QLabel*>(w)) texts << l->text();
        if (auto* g = qobject_cast<const QGroupBox*>(w)) texts << g->title();
        if (auto* s = qobject_cast<const QSpinBox*>(w)) texts << s->suffix() << s->specialValueText();
        if (auto* c = qobject_cast<const QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i) texts << c->itemText(i);
        texts << w->toolTip() << w->accessibleName();
    }
    // List entries are items, not child widgets, so the loop above does not see them.
    for (int i = 0; i < f.ListBox1->count(); ++i) texts << f.ListBox1->item(i)->text();
    // QString compares null and empty strings as equal, so this drops every empty text, such as a
    // missing tip.
    texts.removeAll(QString());
    return texts;
}

// Any UTF-16 unit from 0x3000 to 0xFEFF counts, covering kana and CJK ideographs but also
// surrogate units, so any character outside the Basic Multilingual Plane counts too.
bool HasJapanese(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x3000 && c.unicode() < 0xFF00) return true;
    return false;
}

// Undoes SetUpLanguage, so each test starts from the program's own texts.
void RemoveTranslations() {
    // Only translators that are children of the application object are found; each is uninstalled
    // before it is deleted.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

}  // namespace

class DesktopTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests; they write, drop and preview BMP files, which needs the BMP
    // reader registered.
    void initTestCase() { RegisterBmpCodec(); }
    // Runs after every test function and data row, so a language installed by one test does not
    // change the texts the next one sees.
    void cleanup() { RemoveTranslations(); }

    // ---- size, splitter ----

    void listWidthFromTheSettingsLeavesTheControlsInView_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("listWidth");
        QTest::newRow("list wider than the window") << 900 << 5000;
        QTest::newRow("list as wide as the window") << 1000 << 1000;
        QTest::newRow("list fits") << 768 << 100;
    }
    void listWidthFromTheSettingsLeavesTheControlsInView() {
        QFETCH(int, width);
        QFETCH(int, listWidth);
        // Both values are in the settings file before the window is built, so they apply at
        // construction.
        Harness h({{"Width", width}, {"ListWidth", listWidth}});
        h.Show();
        ExpectControlsInView(*h.form);
        // Only the fitting row must keep its stored width exactly; in the others the list is cut
        // down to keep the controls in view.
        if (listWidth == 100) QCOMPARE(h.form->ListBox1->width(), 100);
        QVERIFY(h.form->close());
        // The next start is not trapped either.
        const int saved = IniFile::Load(h.Ini())->ReadInteger("Main", "ListWidth", -1);
        // The default -1 means the key was never written, which fails like an out-of-range width.
        QVERIFY(saved >= 0 && saved <= width);
        // A second window on the same settings file, this time without an executable directory,
        // must load the saved width without hiding the controls.
        FormContext context;
        context.iniPath = h.Ini();
        context.dialogs = &h.dialogs;
        TForm1 again(std::move(context));
        again.show();
        QCoreApplication::processEvents();
        ExpectControlsInView(again);
    }

    void narrowingTheWindowMakesTheListGiveWay() {
        Harness h;
        h.Show();
        h.form->resize(1400, 600);
        h.form->SetListWidth(700);
        QCOMPARE(h.form->ListBox1->width(), 700);
        // Narrowing to 900 leaves too little room beside a 700-pixel list, so the list must shrink
        // instead of pushing the controls out.
        h.form->resize(900, 600);
        ExpectControlsInView(*h.form);
    }

    void minimumSizeShowsEveryControl() {
        Harness h;
        h.Show();
        // Qt does not resize a window below its minimum size, so asking for 200 by 100 leaves
        // exactly the minimum.
        h.form->resize(200, 100);
        QCOMPARE(h.form->size(), h.form->minimumSize());
        ExpectControlsInView(*h.form);
        QVERIFY(h.form->ListBox1->width() >= 100);
        // The preview keeps some room below the second row.
        QVERIFY(h.form->height() > h.form->LayoutRow1->geometry().bottom() + 100);
    }

    void placementComesOntoTheScreen_data() {
        // FitOnScreen takes the stored placement, the available screen area and the minimum size;
        // every row uses a 1280 by 720 screen and a 700 by 300 minimum.
        QTest::addColumn<QRect>("placement");
        QTest::addColumn<QRect>("fitted");
        const QRect screen(0, 0, 1280, 720);
        QTest::newRow("fits") << QRect(192, 133, 768, 576) << QRect(192, 133, 768, 576);
        // Moved back until its far edges meet the screen's: x = 1280 - 768 = 512 and y = 720 - 576
        // = 144, size unchanged.
        QTest::newRow("past the bottom right") << QRect(900, 500, 768, 576) << QRect(512, 144, 768, 576);
        QTest::newRow("left of the screen") << QRect(-3000, -40, 768, 576) << QRect(0, 0, 768, 576);
        // A placement larger than the screen is cut to the screen's full size at its origin.
        QTest::newRow("larger than the screen") << QRect(10, 10, 3000, 2000) << QRect(0, 0, 1280, 720);
    }
    void placementComesOntoTheScreen() {
        QFETCH(QRect, placement);
        QFETCH(QRect, fitted);
        QCOMPARE(FitOnScreen(placement, QRect(0, 0, 1280, 720), QSize(700, 300)), fitted);
        // Never below the minimum, even on a smaller screen.
        QCOMPARE(FitOnScreen(placement, QRect(0, 0, 640, 480), QSize(700, 300)).width(), 700);
    }

    void firstShowBringsTheWindowOntoTheScreen() {
        Harness h({{"Left", -5000}, {"Top", 4000}});
        h.Show();
        const QRect available = h.form->screen()->availableGeometry();
        // Only the top-left corner has to land inside the available area.
        QVERIFY(available.contains(h.form->geometry().topLeft()));
    }

    // ---- icon ----

    void windowShowsTheProductIcon() {
        Harness h;
        // The icon is read from Qt's resource system, so the SVG must be compiled into the
        // program.
        QVERIFY(QFile::exists(QStringLiteral(":/palimora/palimora.svg")));
        const QIcon icon = h.form->windowIcon();
        QVERIFY(!icon.isNull());
        const QImage drawn = icon.pixmap(64, 64).toImage();
        QVERIFY(!drawn.isNull());
        QCOMPARE(drawn.size(), QSize(64, 64));
        // The window icon must draw the same pixels as ProductIcon at 64 by 64, so any other icon
        // fails.
        QCOMPARE(drawn, ProductIcon().pixmap(64, 64).toImage());
    }

    // ---- languages ----

    void languageFollowsTheLocale_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lcMessages");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<bool>("english");
        // The rows follow POSIX precedence: a non-empty LC_ALL beats LC_MESSAGES, which beats
        // LANG; only an English locale gives English, while no locale, C, POSIX and C.UTF-8 do
        // not.
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
        QTest::newRow("Japanese") << QByteArray() << QByteArray() << QByteArray("ja_JP.UTF-8") << false;
        QTest::newRow("C") << QByteArray() << QByteArray() << QByteArray("C") << false;
        QTest::newRow("POSIX") << QByteArray("POSIX") << QByteArray() << QByteArray("en_US.UTF-8") << false;
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << false;
        QTest::newRow("English") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << true;
        QTest::newRow("British") << QByteArray() << QByteArray() << QByteArray("en_GB") << true;
        QTest::newRow("LC_MESSAGES before LANG") << QByteArray() << QByteArray("en_US.UTF-8") << QByteArray("ja_JP.UTF-8") << true;
        QTest::newRow("LC_ALL before all") << QByteArray("ja_JP.UTF-8") << QByteArray("en_US") << QByteArray("en_US") << false;
        QTest::newRow("empty LC_ALL is unset") << QByteArray("") << QByteArray() << QByteArray("en_US") << true;
    }
    void languageFollowsTheLocale() {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lcMessages);
        QFETCH(QByteArray, lang);
        QFETCH(bool, english);
        // A null QByteArray becomes a null pointer, an unset variable, while QByteArray("") is not
        // null and passes an empty string; the last row depends on this difference.
        auto arg = [](const QByteArray& v) { return v.isNull() ? nullptr : v.constData(); };
        QCOMPARE(LanguageForLocale(arg(lcAll), arg(lcMessages), arg(lang)) == UiLanguage::English, english);
    }

    void englishWindowHasNoJapaneseText() {
        // The translator must be installed before the harness builds the window whose texts are
        // read.
        QVERIFY(SetUpLanguage(*qApp, UiLanguage::English));
        Harness h;
        TForm1& f = *h.form;
        QCOMPARE(f.Button1->text(), QStringLiteral("&Run"));
        QCOMPARE(f.LayoutRow1->AddButton->text(), QStringLiteral("A&dd..."));
        const QStringList texts = WindowTexts(f);
        for (const QString& text : texts) QVERIFY2(!HasJapanese(text), qPrintable(text));
        // The confirmation and the add dialog speak English too.
        QTest::mouseClick(f.ListBox1->viewport(), Qt::RightButton, Qt::NoModifier, QPoint(20, 5));
        // A right-click on the list asks the fake dialogs for a confirmation, recorded here
        // instead of shown.
        QCOMPARE(h.dialogs.confirmations.front().text, std::string("Clear the list?"));
        // Opens the fake open dialog, which records the file filters it was given.
        f.AddFilesClick();
        for (const std::string& filter : h.dialogs.openRequests.front().filters)
            QVERIFY2(!HasJapanese(Utf8(filter)), filter.c_str());
        // English items are not cut: each radio group is as wide as they need.
        for (TRadioGroup* group : {f.RadioGroup1, f.RadioGroup2})
            QVERIFY(group->width() >= group->ItemsWidth());
        // Shown only now, with English texts in place, so the layout is checked at their widths.
        h.Show();
        ExpectControlsInView(f);
    }

    void japaneseWindowKeepsItsTextsAndQtSpeaksJapanese() {
        // The inner scope destroys the first window before any translator is installed; cleanup
        // has already removed earlier ones, so these are the program's own texts.
        QStringList before;
        {
            Harness plain;
            before = WindowTexts(*plain.form);
        }
        const QString qtJa = QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ja.qm");
        // Skips rather than fails when the system has no Japanese translation file for Qt.
        if (!QFile::exists(qtJa)) QSKIP("Qt's Japanese translations are not installed (qt6-translations-l10n)");
        QVERIFY(SetUpLanguage(*qApp, UiLanguage::Japanese));
        Harness h;
        // The Japanese translation leaves every text unchanged, so the program's own texts are
        // already Japanese.
        QCOMPARE(WindowTexts(*h.form), before);
        QCOMPARE(h.form->Button1->text(), QStringLiteral("実行(&R)"));
        // Qt's standard buttons and dialogs.
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("キャンセル"));
        QVERIFY(HasJapanese(QCoreApplication::translate("QFileDialog", "Save As")));
        // In the window's font size.
        QCOMPARE(QApplication::font().pixelSize(), h.form->font().pixelSize());
        // A standalone Qt widget gets the same 12-pixel font as the window.
        QCOMPARE(QApplication::font(&box).pixelSize(), 12);
    }

    // ---- the list ----

    void escapedPathText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8") << QByteArray("/tmp/\xE7\xB8\xA6.bmp") << QStringLiteral("/tmp/縦.bmp");
        // 0xE9 starts a three-byte sequence but '.' is no continuation byte, so only 0xE9 is
        // escaped and decoding resumes.
        QTest::newRow("Latin-1 byte") << QByteArray("/tmp/caf\xE9.bmp") << QStringLiteral("/tmp/caf\\xE9.bmp");
        // C0 AF is an overlong form of '/', which is rejected, so both bytes are escaped one by
        // one.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b") << QStringLiteral("a\\xC0\\xAFb");
        QTest::newRow("cut short") << QByteArray("x\xE7\xB8") << QStringLiteral("x\\xE7\\xB8");
        // ED A0 80 would encode the surrogate U+D800, so all three bytes are escaped.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\\xED\\xA0\\x80");
        QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\\xF4\\x90\\x80\\x80");
        // A valid four-byte sequence becomes a surrogate pair in the QString and shows as its
        // character.
        QTest::newRow("four bytes") << QByteArray("\xF0\x9F\x98\x80") << QString::fromUtf8("\xF0\x9F\x98\x80");
        // The line feed is escaped with its byte value, so an entry stays on one line.
        QTest::newRow("line break") << QByteArray("a\nb") << QStringLiteral("a\\x0Ab");
    }
    void escapedPathText() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(EscapedPathText(bytes), shown);
    }

    void longEntriesAreElidedInTheMiddleWithTheFullPathAsTip() {
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        const std::string path = "/home/someone/Pictures/" + std::string(30, 'd') + "/holiday/caf\xE9-final.bmp";
        QMimeData mime;
        // Percent-encoding every byte but '/' lets the raw 0xE9 byte pass through the URI
        // unchanged.
        mime.setData(QStringLiteral("text/uri-list"),
                     "file://" + QByteArray::fromStdString(path).toPercentEncoding("/") + "\r\n");
        QVERIFY(SendDrop(&f, mime.urls()));
        QCOMPARE(f.ListPaths().size(), size_t{1});
        QCOMPARE(QByteArray::fromStdString(f.ListPaths().front()), QByteArray::fromStdString(path));  // the bytes kept for the join
        QListWidgetItem* item = f.ListBox1->item(0);
        const QModelIndex index = f.ListBox1->model()->index(0, 0);
        // Within the list's width: no sideways scrolling that hides the name.
        QVERIFY(f.ListBox1->visualItemRect(item).width() <= f.ListBox1->viewport()->width());
        auto* delegate = dynamic_cast<TListDelegate*>(f.ListBox1->itemDelegate());
        QVERIFY(delegate);
        QStyleOptionViewItem option;
        option.initFrom(f.ListBox1);
        // Fills the text and elide mode the delegate would paint with.
        delegate->initStyleOption(&option, index);
        // Everything before "caf" is ASCII, so Latin-1 conversion gives the same text; only the
        // file name carries an escape.
        const QString full = QString::fromLatin1(path.substr(0, path.find("caf")).c_str()) + QStringLiteral("caf\\xE9-final.bmp");
        QCOMPARE(option.text, full);
        QCOMPARE(option.textElideMode, Qt::ElideMiddle);
        // Middle elision keeps the end, so at 280 pixels the file name stays readable.
        const QString elided = option.fontMetrics.elidedText(option.text, Qt::ElideMiddle, 280);
        QVERIFY2(elided.endsWith(QStringLiteral("caf\\xE9-final.bmp")), qPrintable(elided));

        const QPoint at = f.ListBox1->visualItemRect(item).center();
        QHelpEvent tip(QEvent::ToolTip, at, f.ListBox1->viewport()->mapToGlobal(at));
        QApplication::sendEvent(f.ListBox1->viewport(), &tip);
        // QTRY_COMPARE polls, since the tip may appear after the event returns.
        QTRY_COMPARE(QToolTip::text(), full);
        // Hiding the tip keeps it from lingering into later tests.
        QToolTip::hideText();
    }

    void afterADropTheRowThatLooksSelectedIs() {
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        std::vector<std::string> paths;
        // Pictures of 1 by 1, 2 by 2 and 3 by 3 pixels; Label1 shows the chosen one's size as "W *
        // H".
        for (int i = 1; i <= 3; ++i) paths.push_back(WriteBmp(h.dir, std::to_string(i) + ".bmp", i, i));
        QVERIFY(SendFileDrop(&f, paths));
        f.ListBox1->setFocus();
        QCOMPARE(f.SelectedIndex(), f.ListBox1->currentRow());
        QTest::keyClick(f.ListBox1, Qt::Key_Delete);
        QCOMPARE(f.ListPaths(), (std::vector<std::string>{paths[1], paths[2]}));
        // Appending keeps the user's selection.
        QTest::keyClick(f.ListBox1, Qt::Key_Down);
        QCOMPARE(f.SelectedIndex(), 0);
        QCOMPARE(f.Label1->text(), QStringLiteral("2 * 2"));
        // The drop appends 1.bmp after 3.bmp, giving 2, 3, 1, while the first row stays selected.
        QVERIFY(SendFileDrop(&f, {paths[0]}));
        QCOMPARE(f.SelectedIndex(), 0);
        QTest::keyClick(f.ListBox1, Qt::Key_Down);
        QCOMPARE(f.SelectedIndex(), 1);
        QCOMPARE(f.Label1->text(), QStringLiteral("3 * 3"));
    }

    // ---- keyboard ----

    void tabEntersARadioGroupOnItsCheckedItem_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("direction");
        // Columns: the checked index of RadioGroup1 and of RadioGroup2; -1 leaves the first group
        // unchecked.
        QTest::newRow("second items") << 1 << 1;
        QTest::newRow("first and second") << 0 << 1;
        QTest::newRow("none checked: the first") << -1 << 1;
    }
    void tabEntersARadioGroupOnItsCheckedItem() {
        QFETCH(int, format);
        QFETCH(int, direction);
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        f.activateWindow();
        // Key clicks move focus only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&f));
        f.RadioGroup1->SetItemIndex(format);
        f.RadioGroup2->SetItemIndex(direction);
        f.ListBox1->setFocus();
        QTest::keyClick(f.ListBox1, Qt::Key_Tab);
        // Tab lands on the checked item, or on the first item when none is checked, hence
        // std::max(format, 0).
        QCOMPARE(QApplication::focusWidget(), f.RadioGroup1->Item(std::max(format, 0)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.RadioGroup2->Item(direction));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Each group takes one Tab stop: the next Tab leaves it for the check box.
        QCOMPARE(QApplication::focusWidget(), f.CheckBox1);
        QTest::keyClick(f.CheckBox1, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), f.RadioGroup2->Item(direction));
        // The arrow keys still reach the other item, which then takes Tab.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        // Left moves the check from item 1 to item 0 in the second group.
        QCOMPARE(f.RadioGroup2->ItemIndex(), 0);
        QTest::keyClick(f.CheckBox1, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    }

    void addingFilesThroughTheOpenDialog() {
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        const std::string a = WriteBmp(h.dir, "a.bmp", 1, 1), b = WriteBmp(h.dir, "b.bmp", 2, 2);
        // Cancelled: nothing changes, the help lines stay.
        QTest::keyClick(f.windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(h.dialogs.openRequests.size(), size_t{1});
        // The three rows are the help lines shown while no file has been added.
        QCOMPARE(f.ListBox1->count(), 3);
        QVERIFY(f.ClearOnNextDrop());
        const OpenDialogRequest& asked = h.dialogs.openRequests.front();
        const std::string all = asked.filters.front();
        for (const char* pattern : {"*.BMP", "*.GIF", "*.PNG", "*.JPG", "*.JPEG", "*.WEBP", "*.TIF", "*.TIFF", "*.HEIC",
                                    "*.HEIF", "*.AVIF", "*.JXL"})
            QVERIFY2(all.find(pattern) != std::string::npos, pattern);
        // The last filter's pattern, after its first '|', is "*", matching every file.
        QCOMPARE(asked.filters.back().substr(asked.filters.back().find('|')), std::string("|*"));
        QVERIFY(asked.initialDirectory.empty());

        // Chosen: they replace the help lines as a drop does, then append.
        h.dialogs.openPaths = {a, b};
        QTest::keyClick(f.windowHandle(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.ListPaths(), (std::vector<std::string>{a, b}));
        h.dialogs.openPaths = {a};
        QTest::mouseClick(f.LayoutRow1->AddButton, Qt::LeftButton);
        QCOMPARE(f.ListPaths(), (std::vector<std::string>{a, b, a}));
        // The later request opens in the temporary folder, which holds the added files and is also
        // the context's executable directory.
        QCOMPARE(h.dialogs.openRequests.back().initialDirectory, h.dir.Path().string());
        // Its accelerator.
        h.dialogs.openPaths = {b};
        // Alt+D is the accelerator of "A&dd...", so it presses the add button; QTRY waits for the
        // shortcut to be handled.
        QTest::keyClick(f.windowHandle(), Qt::Key_D, Qt::AltModifier);
        QTRY_COMPARE(f.ListPaths().size(), size_t{4});
    }

    void acceleratorsAreUnique() {
        Harness h;
        std::multiset<QChar> keys;
        for (const QString& text : WindowTexts(*h.form)) {
            // Only the first '&' of each text counts, and its next character is upper-cased, so
            // "A&dd..." adds 'D'.
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (amp >= 0 && amp + 1 < text.size()) keys.insert(text.at(amp + 1).toUpper());
        }
        // A multiset keeps duplicates, so a key used by two texts counts 2 and fails, naming the
        // key.
        for (QChar key : keys) QVERIFY2(keys.count(key) == 1, qPrintable(QString(key)));
        QVERIFY(keys.count(QLatin1Char('D')) == 1);
    }

    // ---- pixel density ----

    void previewPixelsAtTheDeviceRatio() {
        // Enlarged: whole device pixels per picture pixel, no blending.
        QImage two(2, 1, QImage::Format_RGB32);
        two.setPixel(0, 0, qRgb(255, 0, 0));
        two.setPixel(1, 0, qRgb(0, 0, 255));
        // A 2 by 1 picture shown at 2 by 1 logical pixels on ratio 2 becomes 4 by 2 device pixels.
        QImage up = PreviewPixels(two, QSize(2, 1), 2.0);
        QCOMPARE(up.size(), QSize(4, 2));
        QCOMPARE(up.devicePixelRatio(), 2.0);
        for (int y = 0; y < 2; ++y) {
            // Columns 1 and 2 sit on either side of the red-blue boundary, where blending would
            // mix them.
            QCOMPARE(up.pixel(1, y), qRgb(255, 0, 0));
            QCOMPARE(up.pixel(2, y), qRgb(0, 0, 255));
        }
        // Reduced: from the picture to device pixels, not to logical ones.
        QImage stripes(400, 400, QImage::Format_RGB32);
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 400; ++y) stripes.setPixel(x, y, (x / 100) % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        QImage down = PreviewPixels(stripes, QSize(100, 100), 2.0);
        // At ratio 2, 100 by 100 logical pixels are 200 by 200 device pixels, so each 100-pixel
        // stripe becomes 50: x=10 falls in the first, white stripe and x=60 in the second, black
        // one.
        QCOMPARE(down.size(), QSize(200, 200));
        QCOMPARE(down.pixel(10, 10), qRgb(255, 255, 255));
        QCOMPARE(down.pixel(60, 10), qRgb(0, 0, 0));
        // An empty picture gives a null image.
        QVERIFY(PreviewPixels(QImage(), QSize(10, 10), 2.0).isNull());
    }

    // Under a real scale factor (its own CTest run sets QT_SCALE_FACTOR=2):
    // a picture of one-pixel stripes fitted to half its width keeps every
    // stripe on the screen's pixels, where a logical-size preview enlarged
    // by the ratio would show each stripe twice as wide.
    void previewKeepsDetailUnderAScaleFactor() {
        Harness h;
        TForm1& f = *h.form;
        // The ratio is read from the window, so a run without the scale factor skips this test.
        if (f.devicePixelRatioF() != 2.0) QSKIP("needs QT_SCALE_FACTOR=2 (the scaled CTest run)");
        h.Show();
        // A picture far wider than the preview area tells the area's width.
        QVERIFY(SendFileDrop(&f, {WriteBmp(h.dir, "wide.bmp", 8000, 8)}));
        f.ListBox1->setCurrentRow(0);
        const int area = f.Image1->width();
        QVERIFY(area > 100);
        // Twice as wide as the area: one picture pixel on each screen pixel.
        const std::string path = WriteBmp(h.dir, "stripes.bmp", 2 * area, 40, 24, [](int x, int) {
            return x % 2 ? Bgr{0, 0, 0} : Bgr{255, 255, 255};
        });
        QVERIFY(SendFileDrop(&f, {path}));
        f.ListBox1->setCurrentRow(f.ListBox1->count() - 1);
        const QRect view = f.Image1->geometry();
        QCOMPARE(view.width(), area);
        const QImage screen = f.grab().toImage();
        QCOMPARE(screen.devicePixelRatio(), 2.0);
        // grab() returns device pixels, so logical coordinates are doubled.
        const int y = 2 * view.center().y();
        int changes = 0;
        // Compares each device pixel with its right neighbour across the view: 2 * area columns
        // give 2 * area - 1 pairs, and every pair must differ.
        for (int x = 2 * view.left(); x < 2 * (view.left() + view.width()) - 1; ++x)
            if (screen.pixel(x, y) != screen.pixel(x + 1, y)) ++changes;
        QCOMPARE(changes, 2 * area - 1);
    }

    void previewIsPaintedAtTheDeviceRatio() {
        TImage view;
        QImage four(4, 4, QImage::Format_RGB32);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) four.setPixel(x, y, x % 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        view.SetPicture(four);
        view.SetStretch(true);
        view.resize(2, 2);
        // A 2 x 2 logical view on a screen of ratio 2: all four columns.
        QPixmap target(4, 4);
        target.setDevicePixelRatio(2.0);
        // Rendering through the pixmap's ratio of 2 spreads the 2 by 2 logical view over all 4 by
        // 4 pixels.
        view.render(&target);
        const QImage drawn = target.toImage();
        QCOMPARE(drawn.pixel(0, 0), qRgb(255, 255, 255));
        // White then black shows each picture column on its own device pixel, not averaged.
        QCOMPARE(drawn.pixel(1, 0), qRgb(0, 0, 0));
    }
};

// QTEST_MAIN supplies main, creating the application object that qApp refers to, then runs every
// private slot.
QTEST_MAIN(DesktopTest)
#include "DesktopTest.moc"

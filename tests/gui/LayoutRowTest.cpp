// The window's second row of controls: the layout of the join (alignment,
// spacing, margin, background, pictures per line), its accelerators and
// tab order, its place between the top row and the preview, the settings
// file and the pictures the window writes with it.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>
#include <map>
#include <memory>

#include "app/gui/BitmapImage.h"
#include "app/gui/ImageView.h"
#include "app/gui/LayoutRow.h"
#include "app/gui/MainForm.h"
#include "app/gui/RadioGroup.h"
#include "codecs/bmp/BmpReader.h"
#include "codecs/png/PngPicture.h"
#include "core/Bitmap.h"
#include "core/FileSystem.h"
#include "core/IniFile.h"
#include "core/Loader.h"
#include "gui/FormHarness.h"
#include "gui/GuiTestSupport.h"
#include "png/PngTestBuilder.h"
#include "support/ExifBuilder.h"

using namespace palimora;
using namespace palimora::testing;

namespace {

struct Harness : FormHarness {
    using FormHarness::FormHarness;
    TLayoutRow& Row() const { return *form->LayoutRow1; }
};

// The letter after a single "&", upper case; none when the text has none.
std::optional<QChar> Accelerator(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return std::nullopt;
}

// Every text of the window that can carry an accelerator, by the widget
// that shows it.
std::vector<std::pair<QString, QWidget*>> AcceleratorTexts(TForm1& form) {
    std::vector<std::pair<QString, QWidget*>> texts;
    for (QWidget* w : form.findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) texts.emplace_back(label->text(), w);
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.emplace_back(button->text(), w);
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts.emplace_back(group->title(), w);
    }
    return texts;
}

constexpr QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

// A red 2 x 1 and a blue 1 x 2 picture.
std::vector<std::string> RedAndBlue(const TempDir& dir) {
    return {WriteBmp(dir, "a.bmp", 2, 1, 24, [](int, int) { return Bgr{0, 0, 255}; }),
            WriteBmp(dir, "b.bmp", 1, 2, 24, [](int, int) { return Bgr{255, 0, 0}; })};
}

// The picture at path, row by row: r red, b blue, g green.
void ComparePicture(const std::string& path, const QStringList& rows) {
    TBitmap bitmap;
    QVERIFY2(LoadImageFile(path, bitmap).has_value(), path.c_str());
    const QImage image = ToQImage(bitmap);
    QCOMPARE(image.size(), QSize(static_cast<int>(rows.front().size()), static_cast<int>(rows.size())));
    const std::map<QChar, QRgb> colours{{QLatin1Char('r'), kRed}, {QLatin1Char('b'), kBlue},
                                        {QLatin1Char('g'), kGreen}};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            QVERIFY2(image.pixel(x, y) == colours.at(rows[y][x]),
                     qPrintable(QStringLiteral("pixel (%1, %2)").arg(x).arg(y)));
}

// A red 2 x 1 PNG whose EXIF asks for a clockwise turn: shown, a red 1 x 2.
std::string TurnedPhoto(const TempDir& dir) {
    const Bytes raw{0, 255, 0, 0, 255, 0, 0};
    PngBuilder png;
    png.Ihdr(2, 1, 8, 2).Chunk("eXIf", ExifWithOrientation(6)).Idat(Zlib(raw)).Iend();
    WriteFileBytes(dir.File("photo.png"), png.Data());
    return dir.File("photo.png");
}

// One under another, aligned right, 3 apart, with a margin of 1 on green.
const QStringList kColumnAlignedRight{
    QStringLiteral("gggg"), QStringLiteral("grrg"), QStringLiteral("gggg"), QStringLiteral("gggg"),
    QStringLiteral("gggg"), QStringLiteral("ggbg"), QStringLiteral("ggbg"), QStringLiteral("gggg")};

}  // namespace

class LayoutRowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        RegisterBmpCodec();
        RegisterPngCodec();
    }

    void controlsWithTheirRangesAndDefaults() {
        Harness h;
        TLayoutRow& row = h.Row();
        QCOMPARE(row.AlignBox->count(), 3);
        QCOMPARE(row.AlignBox->itemText(0), QStringLiteral("上 / 左"));
        QCOMPARE(row.AlignBox->itemText(1), QStringLiteral("中央"));
        QCOMPARE(row.AlignBox->itemText(2), QStringLiteral("下 / 右"));
        for (QSpinBox* box : {row.SpacingEdit, row.MarginEdit}) {
            QCOMPARE(box->minimum(), 0);
            QCOMPARE(box->maximum(), 10000);
        }
        QCOMPARE(row.WrapEdit->minimum(), 0);
        QCOMPARE(row.WrapEdit->maximum(), 1000000);
        // Without a settings file: the join as before the row existed.
        QCOMPARE(row.Layout(), LayoutSettings{});
        QCOMPARE(row.WrapEdit->text(), QStringLiteral("なし"));
        row.WrapEdit->setValue(3);
        QVERIFY(row.WrapEdit->text().startsWith(QLatin1Char('3')));

        const std::pair<QLabel*, QWidget*> captions[] = {
            {row.AlignLabel, row.AlignBox},     {row.SpacingLabel, row.SpacingEdit},
            {row.MarginLabel, row.MarginEdit},  {row.BackgroundLabel, row.BackgroundButton},
            {row.WrapLabel, row.WrapEdit}};
        for (auto [label, control] : captions) QCOMPARE(label->buddy(), control);
    }

    void everyAcceleratorIsDistinct() {
        Harness h;
        std::map<QChar, QString> seen;
        for (const auto& [text, widget] : AcceleratorTexts(*h.form)) {
            std::optional<QChar> letter = Accelerator(text);
            if (!letter) continue;
            QVERIFY2(!seen.count(*letter),
                     qPrintable(QStringLiteral("%1 and %2").arg(seen[*letter], text)));
            seen[*letter] = text;
        }
        // The four of the top row, the five captions of the second, its add
        // button and its two switches.
        QCOMPARE(seen.size(), size_t{12});
    }

    void acceleratorFocusesItsControl_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("control");
        QTest::newRow("align") << int(Qt::Key_A) << "AlignBox";
        QTest::newRow("spacing") << int(Qt::Key_G) << "SpacingEdit";
        QTest::newRow("margin") << int(Qt::Key_M) << "MarginEdit";
        QTest::newRow("background") << int(Qt::Key_B) << "BackgroundButton";
        QTest::newRow("wrap") << int(Qt::Key_W) << "WrapEdit";
    }
    void acceleratorFocusesItsControl() {
        QFETCH(int, key);
        QFETCH(QString, control);
        Harness h;
        h.Show();
        h.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.form.get()));
        h.form->ListBox1->setFocus();
        QTest::keyClick(h.form->windowHandle(), static_cast<Qt::Key>(key), Qt::AltModifier);
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), control);
        // Focus only: the colour dialog opens on a click.
        QVERIFY(h.dialogs.colourRequests.empty());
    }

    // Between the top row and the preview, over nothing, inside the window
    // as designed, and following the splitter.
    void rowStandsBetweenTheTopRowAndThePreview() {
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        f.resize(1400, f.height());  // room for the list at 300 and every control
        f.Label1->setText(QStringLiteral("65500 * 65500"));
        f.Label1->adjustSize();
        std::string picture = WriteBmp(h.dir, "tall.bmp", 10, 5000, 1);
        QVERIFY(SendFileDrop(&f, {picture}));
        f.ListBox1->setCurrentRow(0);
        QVERIFY(f.Image1->HasPicture());
        for (int listWidth : {300, 120}) {
            f.SetListWidth(listWidth);
            f.ArrangeControls();
            f.FitPreview();
            const QRect row = f.LayoutRow1->geometry();
            QCOMPARE(row.left(), listWidth + 4);
            QVERIFY(row.top() >= f.RadioGroup1->geometry().bottom());
            QVERIFY(row.right() < f.width());
            for (QWidget* other : std::initializer_list<QWidget*>{f.ListBox1, f.RadioGroup1, f.RadioGroup2,
                                                                  f.CheckBox1, f.Button1, f.Label1, f.Image1})
                QVERIFY2(!row.intersects(other->geometry()), qPrintable(other->objectName()));
            for (QWidget* child : f.LayoutRow1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                QVERIFY2(f.LayoutRow1->rect().contains(child->geometry()), qPrintable(child->objectName()));
            QCOMPARE(f.Image1->geometry().bottom(), f.height() - 1);  // the preview still reaches the bottom
        }
    }

    void restoredFromTheSettingsFileAndSavedOnClose() {
        Harness first;
        IniFile ini;
        ini.WriteInteger("Main", "Align", 2);
        ini.WriteInteger("Main", "Spacing", 7);
        ini.WriteInteger("Main", "Margin", 10000);
        ini.WriteString("Main", "Background", "12abEF");
        ini.WriteInteger("Main", "WrapAfter", 1000000);
        ini.Save(first.Ini());
        Harness h({}, first.Ini());
        TLayoutRow& row = h.Row();
        QCOMPARE(row.AlignBox->currentIndex(), 2);
        QCOMPARE(row.SpacingEdit->value(), 7);
        QCOMPARE(row.MarginEdit->value(), 10000);
        QCOMPARE(row.Background(), uint32_t{0x12ABEF});
        QCOMPARE(row.WrapEdit->value(), 1000000);

        h.Show();
        row.AlignBox->setCurrentIndex(1);
        row.SpacingEdit->setValue(0);
        row.MarginEdit->setValue(25);
        h.dialogs.colour = 0x00FF00;
        row.BackgroundButton->click();
        row.WrapEdit->setValue(0);
        QVERIFY(h.form->close());
        auto saved = IniFile::Load(first.Ini());
        QVERIFY(saved.has_value());
        QCOMPARE(saved->ReadInteger("Main", "Align", -9), 1);
        QCOMPARE(saved->ReadInteger("Main", "Spacing", -9), 0);
        QCOMPARE(saved->ReadInteger("Main", "Margin", -9), 25);
        QCOMPARE(saved->ReadString("Main", "Background").value_or("?"), std::string("00FF00"));
        QCOMPARE(saved->ReadInteger("Main", "WrapAfter", -9), 0);
    }

    // The red 2 x 1 picture, then the blue 1 x 2 one; 3 apart, a margin of
    // 1, aligned bottom or right, on the green chosen in the colour dialog.
    void runJoinsWithTheRowsLayout_data() {
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("wrapAfter");
        QTest::addColumn<QStringList>("picture");
        QTest::newRow("one under another") << 0 << 0 << kColumnAlignedRight;
        QTest::newRow("side by side") << 1 << 0
            << QStringList{QStringLiteral("gggggggg"), QStringLiteral("ggggggbg"), QStringLiteral("grrgggbg"),
                           QStringLiteral("gggggggg")};
        // Lines of one: rows, each as long as its picture, the short one
        // ending in background.
        QTest::newRow("side by side, one per line") << 1 << 1
            << QStringList{QStringLiteral("gggg"), QStringLiteral("grrg"), QStringLiteral("gggg"),
                           QStringLiteral("gggg"), QStringLiteral("gggg"), QStringLiteral("gbgg"),
                           QStringLiteral("gbgg"), QStringLiteral("gggg")};
    }
    void runJoinsWithTheRowsLayout() {
        QFETCH(int, direction);
        QFETCH(int, wrapAfter);
        QFETCH(QStringList, picture);
        Harness h;
        h.Show();
        TForm1& f = *h.form;
        TLayoutRow& row = h.Row();
        QVERIFY(SendFileDrop(&f, RedAndBlue(h.dir)));
        f.RadioGroup1->SetItemIndex(1);  // png: every pixel as written
        f.RadioGroup2->SetItemIndex(direction);
        row.AlignBox->setCurrentIndex(2);
        row.SpacingEdit->setValue(3);
        row.MarginEdit->setValue(1);
        row.WrapEdit->setValue(wrapAfter);

        // A cancelled dialog keeps the colour it was opened on.
        h.dialogs.colour = std::nullopt;
        row.BackgroundButton->click();
        QCOMPARE(h.dialogs.colourRequests.size(), size_t{1});
        QCOMPARE(h.dialogs.colourRequests[0].current, uint32_t{0xFFFFFF});
        QCOMPARE(h.dialogs.colourRequests[0].title, std::string("背景色"));
        QCOMPARE(row.Background(), uint32_t{0xFFFFFF});
        h.dialogs.colour = 0x00FF00;
        row.BackgroundButton->click();
        QCOMPARE(row.Background(), uint32_t{0x00FF00});

        f.Button1->click();
        QVERIFY(h.dialogs.errors.empty());
        ComparePicture(h.dir.File("a_linked.png"), picture);
    }

    void rotateSwitchTurnsThePreviewAndTheJoinAndIsSaved() {
        Harness first;
        IniFile ini;
        ini.WriteInteger("Main", "AutoRotate", 1);
        ini.Save(first.Ini());
        {
            Harness h;
            QVERIFY(!h.Row().RotateCheck->isChecked());  // off without a settings file
        }
        Harness h({}, first.Ini());
        TForm1& f = *h.form;
        QVERIFY(h.Row().RotateCheck->isChecked());
        h.Show();
        const std::string photo = TurnedPhoto(h.dir);
        QVERIFY(SendFileDrop(&f, {photo, RedAndBlue(h.dir)[1]}));
        f.ListBox1->setCurrentRow(0);
        QCOMPARE(f.Label1->text(), QStringLiteral("1 * 2"));
        QCOMPARE(f.Image1->NaturalSize(), QSize(1, 2));
        h.Row().RotateCheck->click();
        QCOMPARE(f.Label1->text(), QStringLiteral("2 * 1"));
        QCOMPARE(f.Image1->NaturalSize(), QSize(2, 1));
        h.Row().RotateCheck->click();

        f.RadioGroup1->SetItemIndex(1);
        f.RadioGroup2->SetItemIndex(1);
        f.Button1->click();
        QVERIFY(h.dialogs.errors.empty());
        // The settings file names no suffix: the first free name after the photo's.
        ComparePicture(h.dir.File("photo(0).png"), {QStringLiteral("rb"), QStringLiteral("rb")});
        // The result preview reads the files the same way.
        h.Row().PreviewCheck->setChecked(true);
        QCoreApplication::processEvents();
        QCOMPARE(f.Image1->NaturalSize(), QSize(2, 2));
        h.Row().RotateCheck->click();
        QCoreApplication::processEvents();
        QCOMPARE(f.Image1->NaturalSize(), QSize(3, 2));
        QVERIFY(f.close());
        QCOMPARE(IniFile::Load(first.Ini())->ReadInteger("Main", "AutoRotate", -1), 0);
    }

    void startUpJoinTakesTheLayoutFromTheSettingsFile() {
        TempDir files;
        std::vector<std::string> inputs = RedAndBlue(files);
        Harness h;
        IniFile ini;
        ini.WriteString("Main", "Suffix", "_linked");
        ini.WriteInteger("Main", "Format", 1);
        ini.WriteInteger("Main", "Alignment", 0);
        ini.WriteInteger("Main", "Align", 2);
        ini.WriteInteger("Main", "Spacing", 3);
        ini.WriteInteger("Main", "Margin", 1);
        ini.WriteString("Main", "Background", "00FF00");
        ini.Save(h.Ini());
        Harness loaded(inputs, h.Ini());
        loaded.Show();
        QTRY_VERIFY(!loaded.form->isVisible());
        QVERIFY(loaded.dialogs.errors.empty());
        ComparePicture(files.File("a_linked.png"), kColumnAlignedRight);
    }
};

QTEST_MAIN(LayoutRowTest)
#include "LayoutRowTest.moc"

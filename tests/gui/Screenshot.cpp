// Renders the window as a user sees it after dropping three pictures,
// selecting the second one and choosing a layout, into the PNG file named
// by the first argument, in the language of the locale (LANG and the
// other locale variables), as the program chooses it.
#include <QApplication>
#include <QListWidget>
#include <QPixmap>
#include <cmath>
#include <cstdio>

#include "app/gui/LayoutRow.h"
#include "app/gui/MainForm.h"
#include "app/gui/Translations.h"
#include "codecs/bmp/BmpReader.h"
#include "gui/GuiTestSupport.h"

using namespace palimora;
using namespace palimora::testing;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    RegisterBmpCodec();
    SetUpLanguage(application, LanguageFromEnvironment());
    TempDir dir;
    FakeDialogs dialogs;
    FormContext context;
    context.iniPath = dir.File("palimora.ini");
    context.executableDirectory = dir.Path().string();
    context.dialogs = &dialogs;
    TForm1 form(std::move(context));
    form.show();
    QCoreApplication::processEvents();

    std::string sky = WriteBmp(dir, "空の写真.bmp", 320, 200, 24, [](int x, int y) {
        return Bgr{255, static_cast<uint8_t>(120 + y / 2), static_cast<uint8_t>(x / 3)};
    });
    std::string rings = WriteBmp(dir, "rings.bmp", 640, 480, 24, [](int x, int y) {
        double d = std::hypot(x - 320.0, y - 240.0);
        auto band = static_cast<uint8_t>(127 + 127 * std::sin(d / 12.0));
        return Bgr{band, static_cast<uint8_t>(x * 255 / 640), static_cast<uint8_t>(y * 255 / 480)};
    });
    std::string stripe = WriteBmp(dir, "stripe.bmp", 120, 40, 24, [](int x, int) {
        return Bgr{0, static_cast<uint8_t>(x * 2), 200};
    });
    if (!SendFileDrop(&form, {sky, rings, stripe})) return 1;
    form.ListBox1->setCurrentRow(1);
    // Values in every control of the second row, the widest ones included.
    form.LayoutRow1->SetLayout({1, 8, 10000, 0x336699, 1000000});
    QCoreApplication::processEvents();
    if (!dialogs.errors.empty()) {
        std::fprintf(stderr, "error box: %s\n", dialogs.errors.front().text.c_str());
        return 1;
    }
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) return 1;
    std::printf("%s: %dx%d\n", argv[1], form.width(), form.height());
    return 0;
}

// The thirteen keys of section "Main": defaults with and without a file,
// corrections on loading, and the file that saving leaves.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Errors.h"
#include "core/FileSystem.h"
#include "core/Settings.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;

std::string ReadText(const std::string& path) {
    auto bytes = testing::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
    testing::WriteFileBytes(path, {text.begin(), text.end()});
}

// Writes the text to a fresh settings file in its own folder and loads it, for cases that only
// need the loaded values.
AppSettings LoadFrom(const std::string& text) {
    TempDir dir;
    WriteText(dir.File("p.ini"), text);
    return LoadSettings(dir.File("p.ini"));
}

// Only the last extension of the file name is replaced: "a.b.c" becomes "a.b.ini". A dot in a
// folder name ("app.d") is left alone, and a name without a dot ("palimora") gains ".ini".
TEST(IniPath, ReplacesOrAddsTheExtension) {
    EXPECT_EQ(IniPathFor("/opt/app/palimora"), "/opt/app/palimora.ini");
    EXPECT_EQ(IniPathFor("/opt/app/palimora.bin"), "/opt/app/palimora.ini");
    EXPECT_EQ(IniPathFor("/opt/app.d/palimora"), "/opt/app.d/palimora.ini");
    EXPECT_EQ(IniPathFor("/opt/a.b.c"), "/opt/a.b.ini");
    EXPECT_EQ(IniPathFor("palimora"), "palimora.ini");
    // The test program's own settings file lies beside it.
    EXPECT_EQ(IniPath(), IniPathFor(std::filesystem::canonical("/proc/self/exe").string()));
}

// A copy installed where the user cannot write keeps its settings in the
// user's configuration folder; otherwise closing could never save them.
TEST(IniPath, ReadOnlyExecutableFolderUsesTheUserConfigFolder) {
    // Per row: with a writable executable folder the file stays beside the executable. Otherwise
    // an absolute XDG folder is used, a relative one is passed over for HOME/.config, and with
    // neither the path beside the executable is the fallback.
    struct Case {
        bool writable;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {true, "/x", "/h", "/usr/bin/palimora.ini"},
        {false, "/x", "/h", "/x/palimora/palimora.ini"},
        {false, nullptr, "/h", "/h/.config/palimora/palimora.ini"},
        {false, "relative", "/h", "/h/.config/palimora/palimora.ini"},
        {false, nullptr, nullptr, "/usr/bin/palimora.ini"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsPathFor("/usr/bin/palimora", c.writable, c.xdg, c.home), c.expected)
            << c.writable << " " << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
}

// SaveSettings makes the missing "config/palimora" folders before writing.
TEST(SaveSettings, CreatesTheMissingSettingsFolder) {
    TempDir dir;
    std::string path = dir.File("config/palimora/palimora.ini");
    SaveSettings(path, AppSettings{});
    EXPECT_TRUE(FileExists(path));
}

// With no file the designed window values apply: left 192, top 133 and a size of 768 by 576.
TEST(LoadSettings, NoFileGivesTheDesignedValues) {
    TempDir dir;
    AppSettings s = LoadSettings(dir.File("none.ini"));
    EXPECT_EQ(s.window.left, 192);
    EXPECT_EQ(s.window.top, 133);
    EXPECT_EQ(s.window.width, 768);
    EXPECT_EQ(s.window.height, 576);
    EXPECT_EQ(s.window.listWidth, 300);
    EXPECT_FALSE(s.window.maximized);
    EXPECT_EQ(s.window.format, 0);
    EXPECT_EQ(s.window.alignment, 0);
    EXPECT_EQ(s.settings.quality, 70);
    EXPECT_EQ(s.settings.suffix, "_linked");
    EXPECT_EQ(s.settings.prefix, "");
    EXPECT_EQ(s.settings.outPutDirectory, "");
    EXPECT_FALSE(s.settings.sorted);
    // A directory in the file's place is no file either.
    std::filesystem::create_directory(dir.Path() / "dir.ini");
    EXPECT_EQ(LoadSettings(dir.File("dir.ini")).settings.suffix, "_linked");
}

// A file that exists but lacks the keys gets each key's own default instead: 0, 0, 800 by 600 and
// an empty suffix. So the designed values above apply only when there is no settings file to read.
TEST(LoadSettings, EmptySectionGivesTheKeyDefaults) {
    AppSettings s = LoadFrom("[Main]\n");
    EXPECT_EQ(s.window.left, 0);
    EXPECT_EQ(s.window.top, 0);
    EXPECT_EQ(s.window.width, 800);
    EXPECT_EQ(s.window.height, 600);
    EXPECT_EQ(s.window.listWidth, 300);
    EXPECT_EQ(s.settings.quality, 70);
    EXPECT_EQ(s.settings.suffix, "");
    // So does a file without that section.
    EXPECT_EQ(LoadFrom("[Other]\nSuffix=x\n").settings.suffix, "");
}

// field picks the loaded value to compare as an int32_t, so bool fields compare as 0 or 1.
struct LoadCase {
    const char* name;
    const char* line;
    std::function<int32_t(const AppSettings&)> field;
    int32_t expected;
};

class LoadedValue : public ::testing::TestWithParam<LoadCase> {};

// Each row's line is placed under "[Main]" in a file of its own.
TEST_P(LoadedValue, IsReadAndCorrected) {
    EXPECT_EQ(GetParam().field(LoadFrom(std::string("[Main]\n") + GetParam().line + "\n")),
              GetParam().expected);
}

// These accessors widen bool fields to 0 or 1 for the table.
int32_t Quality(const AppSettings& s) { return s.settings.quality; }
int32_t Maximized(const AppSettings& s) { return s.window.maximized; }
int32_t Format(const AppSettings& s) { return s.window.format; }
int32_t Alignment(const AppSettings& s) { return s.window.alignment; }
int32_t Sorted(const AppSettings& s) { return s.settings.sorted; }
int32_t Top(const AppSettings& s) { return s.window.top; }

// Quality 100, -1 and "abc" fall back to 70, while 0 and 99 are kept and "0x32" reads as 50.
// Maximized 2 reads as 1. Format 7 gives 1 and -4 gives -1. Keys match without regard to case, and
// "$10" is 16.
INSTANTIATE_TEST_SUITE_P(
    Keys, LoadedValue,
    ::testing::Values(LoadCase{"Quality100", "Quality=100", Quality, 70},
                      LoadCase{"QualityMinus1", "Quality=-1", Quality, 70},
                      LoadCase{"QualityText", "Quality=abc", Quality, 70},
                      LoadCase{"QualityZero", "Quality=0", Quality, 0},
                      LoadCase{"Quality99", "Quality=99", Quality, 99},
                      LoadCase{"QualityHex", "Quality=0x32", Quality, 50},
                      LoadCase{"MaximizedTwo", "Maximized=2", Maximized, 1},
                      LoadCase{"MaximizedNo", "Maximized=no", Maximized, 0},
                      LoadCase{"FormatSeven", "Format=7", Format, 1},
                      LoadCase{"FormatMinusFour", "Format=-4", Format, -1},
                      LoadCase{"AlignmentOne", "Alignment=1", Alignment, 1},
                      LoadCase{"AlignmentText", "Alignment=x", Alignment, 0},
                      LoadCase{"SortedOne", "Sorted=1", Sorted, 1},
                      LoadCase{"NegativeTop", "Top=-20", Top, -20},
                      LoadCase{"KeyCase", "top=$10", Top, 16}),
    [](const auto& info) { return std::string(info.param.name); });

// Loading a missing file and saving it writes the thirteen "Main" keys in this order, then the
// seven keys from Align to AutoRotate, each with its designed default.
TEST(SaveSettings, FirstSaveWritesTheThirteenKeysThenTheLayoutsInOrder) {
    TempDir dir;
    const std::string path = dir.File("p.ini");
    SaveSettings(path, LoadSettings(path));
    EXPECT_EQ(ReadText(path),
              "[Main]\nMaximized=0\nTop=133\nLeft=192\nHeight=576\nWidth=768\nListWidth=300\n"
              "Format=0\nAlignment=0\nQuality=70\nOutPutDirectory=\nSorted=0\nPrefix=\n"
              "Suffix=_linked\nAlign=0\nSpacing=0\nMargin=0\nBackground=FFFFFF\nWrapAfter=0\n"
              "JoinPreview=0\nAutoRotate=0\n");
}

// expected holds align, spacing, margin, background and wrap-after, in the order of the file keys
// shown in EveryKeySet.
struct LayoutKeysCase {
    const char* name;
    const char* text;  // the [Main] lines of the file
    LayoutSettings expected;
};

class LayoutKeys : public ::testing::TestWithParam<LayoutKeysCase> {};

// The second comparison, after a save and a reload, shows that clamped or defaulted values are
// written back in their corrected form.
TEST_P(LayoutKeys, ReadClampedWithDefaultsAndRoundTrip) {
    TempDir dir;
    const std::string path = dir.File("p.ini");
    WriteText(path, std::string("[Main]\n") + GetParam().text);
    AppSettings s = LoadSettings(path);
    EXPECT_TRUE(s.layout == GetParam().expected);
    SaveSettings(path, s);
    EXPECT_TRUE(LoadSettings(path).layout == GetParam().expected);
}

// Out-of-range numbers are clamped to the nearest bound: Align 7 becomes 2, Spacing -5 becomes 0,
// Margin 99999 becomes 10000 and WrapAfter 2000000 becomes 1000000. Align -1 reads as 0. A
// background must be six hex digits without "#": "#000000", "FFF" and "GG0000" all give white,
// 0xFFFFFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutKeys,
    ::testing::Values(
        LayoutKeysCase{"AbsentKeysReadTheDefaults", "Quality=80\n", {0, 0, 0, 0xFFFFFF, 0}},
        LayoutKeysCase{"EveryKeySet", "Align=1\nSpacing=12\nMargin=3\nBackground=1a2B3c\nWrapAfter=4\n",
                       {1, 12, 3, 0x1A2B3C, 4}},
        LayoutKeysCase{"OutOfRangeNumbersAreClamped",
                       "Align=7\nSpacing=-5\nMargin=99999\nWrapAfter=2000000\n",
                       {2, 0, 10000, 0xFFFFFF, 1000000}},
        LayoutKeysCase{"NegativeAlignIsTheStart", "Align=-1\n", {0, 0, 0, 0xFFFFFF, 0}},
        LayoutKeysCase{"BackgroundThatDoesNotParseIsWhite", "Background=#000000\n", {0, 0, 0, 0xFFFFFF, 0}},
        LayoutKeysCase{"ShortBackgroundIsWhite", "Background=FFF\n", {0, 0, 0, 0xFFFFFF, 0}},
        LayoutKeysCase{"NonHexBackgroundIsWhite", "Background=GG0000\n", {0, 0, 0, 0xFFFFFF, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveSettings, SwitchesReadOffWhenAbsentOrUnreadableAndRoundTrip) {
    // field returns a reference, so one accessor both reads a switch and flips it.
    const struct {
        const char* key;
        bool& (*field)(AppSettings&);
    } switches[] = {{"JoinPreview", [](AppSettings& s) -> bool& { return s.window.joinPreview; }},
                    {"AutoRotate", [](AppSettings& s) -> bool& { return s.settings.autoRotate; }}};
    const struct {
        const char* value;  // nullptr: the key is absent
        bool expected;
    } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"yes", false}, {"2", true}};
    for (const auto& sw : switches) {
        for (const auto& c : cases) {
            const std::string line = c.value ? std::string(sw.key) + "=" + c.value + "\n" : "Quality=80\n";
            SCOPED_TRACE(line);
            TempDir dir;
            const std::string path = dir.File("p.ini");
            WriteText(path, "[Main]\n" + line);
            AppSettings s = LoadSettings(path);
            EXPECT_EQ(sw.field(s), c.expected);
            // Flipping the switch before saving shows that the value read back comes from the
            // save, not from the file's old text.
            sw.field(s) = !sw.field(s);
            SaveSettings(path, s);
            AppSettings again = LoadSettings(path);
            EXPECT_EQ(sw.field(again), !c.expected);
        }
    }
}

// Saving keeps lines it does not own: the comment, "Colour=blue" and the [Recent] section stay.
// Quality=100 is rewritten in place as the corrected 70, and the new keys follow Colour within
// [Main].
TEST(SaveSettings, RoundTripsEveryFieldAndKeepsTheRestOfTheFile) {
    TempDir dir;
    const std::string path = dir.File("p.ini");
    WriteText(path, "# mine\n[Main]\nQuality=100\nColour=blue\n\n[Recent]\nFile=/x\n");
    AppSettings s = LoadSettings(path);
    EXPECT_EQ(s.settings.quality, 70);
    // Per the checks below, the window fields in brace order are top, left, height, width,
    // listWidth, maximized, format and alignment.
    s.window = {-5, 7, 500, 640, 250, true, -1, 1};
    s.settings.outPutDirectory = "/tmp/out dir";
    s.settings.prefix = " p ";
    s.settings.suffix = "";
    s.settings.sorted = true;
    SaveSettings(path, s);
    AppSettings back = LoadSettings(path);
    EXPECT_EQ(back.window.top, -5);
    EXPECT_EQ(back.window.left, 7);
    EXPECT_EQ(back.window.height, 500);
    EXPECT_EQ(back.window.width, 640);
    EXPECT_EQ(back.window.listWidth, 250);
    EXPECT_TRUE(back.window.maximized);
    EXPECT_EQ(back.window.format, -1);
    EXPECT_EQ(back.window.alignment, 1);
    EXPECT_EQ(back.settings.quality, 70);
    EXPECT_EQ(back.settings.outPutDirectory, "/tmp/out dir");
    EXPECT_EQ(back.settings.prefix, " p ");
    EXPECT_EQ(back.settings.suffix, "");
    EXPECT_TRUE(back.settings.sorted);
    const std::string text = ReadText(path);
    // rfind from position 0 checks that the text begins with this exact prefix.
    EXPECT_EQ(text.rfind("# mine\n[Main]\nQuality=70\nColour=blue\nMaximized=1\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n\n[Recent]\nFile=/x\n"), std::string::npos) << text;
}

TEST(SaveSettings, RefusedWriteRaisesWithThePath) {
    TempDir dir;
    // A plain file where the folder should be: no folder can be made there.
    testing::WriteFileBytes(dir.File("plain"), {1});
    const std::string path = dir.File("plain/p.ini");
    try {
        SaveSettings(path, AppSettings{});
        FAIL() << "no error";
    } catch (const EIniWriteError& e) {
        // The message carries the full path as given, followed by the fixed Japanese text.
        EXPECT_EQ(e.Message(), path + " に書き込めません");
    }
}

// The missing write bits keep the file, also for root, whom access()
// would let through.
TEST(SaveSettings, AFileWithoutWriteBitsIsKeptForEveryone) {
    // Three modes with no write bit for anyone, the last with no bits at all; after each refused
    // save the file's text and its mode must be unchanged.
    for (std::filesystem::perms mode : {std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
                                        std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                        std::filesystem::perms::none}) {
        // Names the mode in the failure output, since every pass of the loop runs the same checks.
        SCOPED_TRACE(static_cast<int>(mode));
        TempDir dir;
        const std::string path = dir.File("p.ini");
        testing::WriteFileBytes(path, {'[', 'M', 'a', 'i', 'n', ']', '\n'});
        std::filesystem::permissions(path, mode);
        try {
            SaveSettings(path, AppSettings{});
            ADD_FAILURE() << "no error";
        } catch (const EIniWriteError& e) {
            EXPECT_EQ(e.Message(), path + " に書き込めません");
        }
        EXPECT_EQ(ReadText(path), "[Main]\n");
        EXPECT_EQ(std::filesystem::status(path).permissions(), mode);
    }
    // A write bit for anyone is the owner's leave to write.
    TempDir dir;
    const std::string path = dir.File("p.ini");
    testing::WriteFileBytes(path, {'[', 'M', 'a', 'i', 'n', ']', '\n'});
    // The owner's write bit alone is enough; the save then writes the defaults, "Suffix=_linked"
    // among them.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    SaveSettings(path, AppSettings{});
    EXPECT_NE(ReadText(path).find("Suffix=_linked"), std::string::npos);
}

TEST(SaveSettings, AFileItCannotReadIsNotReplaced) {
    TempDir dir;
    const std::string path = dir.File("p.ini");
    {
        std::ofstream out(path, std::ios::binary);
        // 20u << 20 is 20 MiB; the byte written after the seek makes the file 20971521 bytes long
        // without writing what comes before it.
        out.seekp(static_cast<std::streamoff>(20u << 20));
        out << 'x';
    }
    // Saving over a file that the settings code cannot read must throw, and the unchanged size
    // shows the file was not replaced.
    EXPECT_THROW(SaveSettings(path, AppSettings{}), EIniWriteError);
    EXPECT_EQ(std::filesystem::file_size(path), (20u << 20) + 1);
}

}  // namespace
}  // namespace palimora

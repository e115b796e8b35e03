// Runs of the built program, copied into a private folder so that its
// settings file lies there too, without any display.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "app/SolidBmp.h"
#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Loader.h"
#include "png/PngTestBuilder.h"
#include "support/ExifBuilder.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::Colour;
using testing::kBlue;
using testing::kRed;
using testing::SolidBmp;
using testing::TempDir;

// Allowed difference per channel, out of 255, between a decoded pixel and the colour that was
// written. It absorbs JPEG loss and is applied to every format.
constexpr int kJpegTolerance = 48;

std::string ReadText(const std::string& path) {
    auto bytes = testing::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
    testing::WriteFileBytes(path, {text.begin(), text.end()});
}

// status stays -1 when the child did not exit normally, for example when a signal killed it, or
// when it could not be started or waited for.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

class BatchProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }

    void SetUp() override {
        // copy_file keeps the source's permissions, so the next line sets owner read, write and
        // execute and clears every other bit. This lets the copy run from the private folder.
        fs::copy_file(PALIMORA_EXE, dir_.Path() / "palimora");
        fs::permissions(dir_.Path() / "palimora", fs::perms::owner_all);
    }

    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Ini() const { return File("palimora.ini"); }

    void Picture(const std::string& name, int width, int height, Colour c) const {
        testing::WriteFileBytes(File(name), SolidBmp(width, height, c));
    }

    // Runs the copy in the private folder with no display, no terminal
    // input and a UTF-8 locale.
    Outcome Run(const std::vector<std::string>& parameters) const { return Wait(Start(parameters)); }

    struct Started {
        pid_t pid = -1;
        std::string outPath, errPath;
    };
    // Starts a run without waiting; `tag` keeps the captures of runs that
    // overlap apart.
    Started Start(const std::vector<std::string>& parameters, const std::string& tag = "") const {
        // Captures go to their own TempDir so that Entries on dir_ never lists them. Overlapping
        // runs need different tags or they would truncate each other's files.
        Started started{-1, captures_.File("out" + tag), captures_.File("err" + tag)};
        std::vector<std::string> args = {File("palimora")};
        args.insert(args.end(), parameters.begin(), parameters.end());
        std::vector<char*> argv;
        // execve takes non-const pointers. The strings in args and env stay alive in the child
        // until execve replaces it.
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The environment is replaced rather than inherited. Only the locale, the offscreen
        // platform and, when set, ASAN_OPTIONS reach the program, so no DISPLAY or WAYLAND_DISPLAY
        // is passed on.
        std::vector<std::string> env = {"LC_ALL=C.UTF-8", "QT_QPA_PLATFORM=offscreen"};
        if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        // If fork fails, pid is -1 and Wait skips waitpid, so the outcome keeps status -1.
        started.pid = ::fork();
        if (started.pid == 0) {
            int in = ::open("/dev/null", O_RDONLY);
            int out = ::open(started.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = ::open(started.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // 126 means the child could not set up its streams or folder, and 127 below means
            // execve failed. Neither code is used by the program, whose exits are 0, 1 and 2.
            if (in < 0 || out < 0 || err < 0 || ::chdir(dir_.Path().c_str()) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return started;
    }

    static Outcome Wait(const Started& started) {
        Outcome outcome;
        int wstatus = 0;
        // WEXITSTATUS is read only after a normal exit. A death by signal leaves status at -1.
        if (started.pid > 0 && ::waitpid(started.pid, &wstatus, 0) == started.pid && WIFEXITED(wstatus))
            outcome.status = WEXITSTATUS(wstatus);
        outcome.out = ReadText(started.outPath);
        outcome.err = ReadText(started.errPath);
        return outcome;
    }

    std::set<std::string> Entries(const std::string& sub = "") const {
        std::set<std::string> names;
        // Lists dir_, or a folder inside it, by file name and drops the program copy, so expected
        // sets name only the inputs, the outputs and the settings file.
        for (const auto& e : fs::directory_iterator(dir_.Path() / sub)) names.insert(e.path().filename());
        names.erase("palimora");
        return names;
    }

    static TBitmap Decode(const std::string& path) {
        TBitmap picture;
        // EXPECT rather than ASSERT records a failed load and still returns a picture.
        // ConvertTo24Bit gives the 3 bytes per pixel that ExpectColour indexes.
        EXPECT_TRUE(LoadImageFile(path, picture).has_value()) << path;
        picture.ConvertTo24Bit();
        return picture;
    }

    static void ExpectColour(const TBitmap& image, int x, int y, Colour c) {
        // Pixels are stored blue, green, red, so p[0] is compared with c.b.
        const uint8_t* p = image.RowBytes(y) + 3 * x;
        EXPECT_NEAR(p[0], c.b, kJpegTolerance) << x << "," << y;
        EXPECT_NEAR(p[1], c.g, kJpegTolerance) << x << "," << y;
        EXPECT_NEAR(p[2], c.r, kJpegTolerance) << x << "," << y;
    }

    TempDir dir_;
    TempDir captures_;
};

TEST_F(BatchProgram, FirstRunWritesTheLinkedJpegAndAllSettingsThenCounts) {
    // Blocks of 8 and 16 pixels keep the JPEG's colour smearing off the
    // sampled points.
    Picture("p.bmp", 16, 8, kRed);
    Picture("q.bmp", 8, 16, kBlue);
    Outcome first = Run({File("p.bmp"), File("q.bmp")});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err, "");
    // One under another by default: the wider width, the summed heights.
    TBitmap joined = Decode(File("p_linked.jpg"));
    EXPECT_EQ(joined.Width(), 16);
    EXPECT_EQ(joined.Height(), 24);
    ExpectColour(joined, 4, 4, kRed);
    ExpectColour(joined, 4, 20, kBlue);
    // The first run writes every setting with its default value, even though no settings file
    // existed.
    EXPECT_EQ(ReadText(Ini()),
              "[Main]\nMaximized=0\nTop=133\nLeft=192\nHeight=576\nWidth=768\nListWidth=300\n"
              "Format=0\nAlignment=0\nQuality=70\nOutPutDirectory=\nSorted=0\nPrefix=\n"
              "Suffix=_linked\nAlign=0\nSpacing=0\nMargin=0\nBackground=FFFFFF\nWrapAfter=0\n"
              "JoinPreview=0\nAutoRotate=0\n");

    // p_linked.jpg is now taken, so the second run writes p_linked(0).jpg and leaves the first
    // output alone.
    Outcome second = Run({File("p.bmp"), File("q.bmp")});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(Entries(), (std::set<std::string>{"p.bmp", "q.bmp", "palimora.ini", "p_linked.jpg",
                                                "p_linked(0).jpg"}));
}

TEST_F(BatchProgram, SortedSettingOrdersWithoutRegardToCase) {
    Picture("b.bmp", 16, 8, kBlue);
    Picture("A.bmp", 24, 8, kRed);
    // Alignment=1 puts the pictures side by side: width 24 + 16 = 40, height 8. Sorting puts A
    // before b, and the output is named after the first picture, A_j.jpg.
    WriteText(Ini(), "[Main]\nAlignment=1\nSuffix=_j\nSorted=1\n");
    EXPECT_EQ(Run({File("b.bmp"), File("A.bmp")}).status, 0);
    TBitmap sorted = Decode(File("A_j.jpg"));
    EXPECT_EQ(sorted.Width(), 40);
    EXPECT_EQ(sorted.Height(), 8);
    ExpectColour(sorted, 12, 4, kRed);
    ExpectColour(sorted, 32, 4, kBlue);
    EXPECT_FALSE(fs::exists(File("b_j.jpg")));

    std::string unsorted = ReadText(Ini());
    // Only the 8 bytes of "Sorted=1" change; the rest of the settings the first run wrote stay as
    // they were.
    unsorted.replace(unsorted.find("Sorted=1"), 8, "Sorted=0");
    WriteText(Ini(), unsorted);
    EXPECT_EQ(Run({File("b.bmp"), File("A.bmp")}).status, 0);
    // Unsorted, b comes first and is 16 wide, so x = 8 is blue and x = 28 (16 + 12) is red.
    TBitmap kept = Decode(File("b_j.jpg"));
    ExpectColour(kept, 8, 4, kBlue);
    ExpectColour(kept, 28, 4, kRed);
}

TEST_F(BatchProgram, OnlyMissingFilesWriteNothingButTheSettings) {
    fs::create_directory(File("dir.bmp"));
    // A missing absolute path, a folder whose name ends in .bmp and a missing relative name: none
    // of them is a picture. The run still succeeds and writes only the settings.
    Outcome run = Run({File("missing.bmp"), File("dir.bmp"), "relative-missing.bmp"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Entries(), (std::set<std::string>{"dir.bmp", "palimora.ini"}));
}

TEST_F(BatchProgram, CorruptInputFailsWithTheMessageAndWritesNoPicture) {
    Picture("p.bmp", 4, 3, kRed);
    // Start of image, then end of image: a stream without any picture.
    testing::WriteFileBytes(File("bad.jpg"), {0xFF, 0xD8, 0xFF, 0xD9});
    Outcome run = Run({File("p.bmp"), File("bad.jpg")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The message carries libjpeg's error code for a stream without an image, then the full stop
    // that error texts get.
    EXPECT_EQ(run.err, "JPEG エラー #" + std::to_string(JERR_NO_IMAGE) + ".\n");
    // The valid p.bmp alone does not produce an output once the run fails.
    EXPECT_EQ(Entries(), (std::set<std::string>{"p.bmp", "bad.jpg", "palimora.ini"}));
}

TEST_F(BatchProgram, AwkwardNamesArePassedAsBytes) {
    // The name starts with a dash and holds spaces, both kinds of quote and two bytes that are not
    // valid UTF-8. execve passes it without a shell, and it resolves relative to the private
    // folder.
    const std::string odd = "-x y \"q\" '\xff\xfe";
    Picture(odd + ".bmp", 2, 2, kRed);
    Outcome run = Run({odd + ".bmp"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(File(odd + "_linked.jpg")));

    // A name the file system cannot hold once decorated: an error, no crash.
    const std::string longName(250, 'n');
    Picture(longName + ".bmp", 2, 2, kRed);
    Outcome tooLong = Run({File(longName + ".bmp")});
    EXPECT_EQ(tooLong.status, 1);
    EXPECT_EQ(tooLong.err, "ファイル " + File(longName + "_linked.jpg") + " を作成できません.\n");
}

TEST_F(BatchProgram, InformationOptionsUnlessAFileHasThatName) {
    Outcome version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "Palimora 1.1.0\n");
    Outcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Settings file: " + Ini() + "\n"), std::string::npos) << help.out;
    // --help names the settings path but does not create the file.
    EXPECT_FALSE(fs::exists(Ini()));

    // With a file called "--help" in the working folder, the same parameter becomes an input and
    // is joined.
    Picture("--help", 2, 2, kRed);
    Outcome file = Run({"--help"});
    EXPECT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "");
    EXPECT_TRUE(fs::is_regular_file(File("--help_linked.jpg")));
}

TEST_F(BatchProgram, UnknownOptionJoinsNothingAndDoubleDashEndsOptions) {
    Picture("p.bmp", 2, 2, kRed);
    // "-h" is not taken as help. Any unknown option exits with 2 before anything is written, not
    // even the settings.
    for (const std::string option : {"-h", "--frobnicate"}) {
        Outcome run = Run({File("p.bmp"), option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "palimora: 不明なオプションです: " + option + " (--help で使い方を表示します)\n");
        EXPECT_EQ(Entries(), (std::set<std::string>{"p.bmp"})) << "nothing joined, no settings written";
    }
    // Run in the private folder: "-x" is a relative file name there.
    Picture("-x", 2, 2, kBlue);
    // "--" ends option parsing, so "-x" after it is read as a file name.
    Outcome named = Run({"--", "-x"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::is_regular_file(File("-x_linked.jpg")));
}

TEST_F(BatchProgram, OptionsOverrideTheSettingsForOneRunOnly) {
    Picture("p.bmp", 4, 2, kRed);
    Picture("q.bmp", 2, 2, kBlue);
    WriteText(Ini(), "[Main]\nFormat=0\nAlignment=0\nSuffix=_s\n");
    // Side by side with margin 1 and spacing 3 gives width 1 + 4 + 3 + 2 + 1 = 11 and height 1 + 2
    // + 1 = 4. Red fills x 1..4, spacing fills x 5..7 and blue fills x 8..9.
    Outcome run = Run({"-d", "side", "--format=png", "--suffix=_x", "--spacing=3", "--margin=1", "--background=black",
                       "--align=end", "-v", File("p.bmp"), File("q.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, File("p_x.png") + " に書き込みました (11 x 4)\n");
    TBitmap out = Decode(File("p_x.png"));
    ASSERT_EQ(out.Width(), 11);
    ASSERT_EQ(out.Height(), 4);
    ExpectColour(out, 0, 0, {0, 0, 0});  // margin
    ExpectColour(out, 1, 1, kRed);
    ExpectColour(out, 6, 1, {0, 0, 0});  // spacing
    ExpectColour(out, 8, 1, kBlue);      // 2 high in a row of 2: no slack
    // The settings file keeps its own values.
    std::string ini = ReadText(Ini());
    EXPECT_NE(ini.find("Format=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Suffix=_s\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Spacing=0\n"), std::string::npos) << ini;
}

TEST_F(BatchProgram, AutoRotateFromTheSettingsOrTheOptionTurnsPhotos) {
    // A 4 x 2 truecolour picture whose EXIF asks for a clockwise turn.
    testing::Bytes raw;
    // Each PNG row is a filter byte 0 followed by R, G, B per pixel. Red is 60x, green is 100
    // times the row, and blue is 7.
    for (int row = 0; row < 2; ++row) {
        raw.push_back(0);
        for (int x = 0; x < 4; ++x) raw.insert(raw.end(), {uint8_t(60 * x), uint8_t(100 * row), 7});
    }
    testing::PngBuilder png;
    // IHDR gives 4 by 2 at 8 bits with colour type 2, truecolour. EXIF orientation 6 asks for a
    // clockwise quarter turn when shown.
    png.Ihdr(4, 2, 8, 2).Chunk("eXIf", testing::ExifWithOrientation(6)).Idat(testing::Zlib(raw)).Iend();
    testing::WriteFileBytes(File("photo.png"), png.Data());
    const struct {
        const char* ini;
        std::vector<std::string> options;
        int width;
    } cases[] = {{"", {}, 4},
                 {"AutoRotate=1\n", {}, 2},
                 {"AutoRotate=1\n", {"--no-auto-rotate"}, 4},
                 {"AutoRotate=0\n", {"--auto-rotate"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + (c.options.empty() ? "" : c.options[0]));
        WriteText(Ini(), std::string("[Main]\n") + c.ini);
        // A fixed output path with --overwrite lets each case replace the previous result.
        std::vector<std::string> parameters = {"-f", "png", "-o", File("out.png"), "--overwrite"};
        parameters.insert(parameters.end(), c.options.begin(), c.options.end());
        parameters.push_back(File("photo.png"));
        Outcome run = Run(parameters);
        ASSERT_EQ(run.status, 0) << run.err;
        TBitmap out = Decode(File("out.png"));
        ASSERT_EQ(out.Width(), c.width);
        // The height is 6 minus the width: 2 when unturned and 4 when turned.
        ASSERT_EQ(out.Height(), 6 - c.width);
        // Turned clockwise, the stored bottom-left pixel is shown top-left.
        EXPECT_EQ(out.RowBytes(0)[1], c.width == 2 ? 100 : 0);
        // The option holds for its run only.
        const bool saved = std::string(c.ini) == "AutoRotate=1\n";
        EXPECT_NE(ReadText(Ini()).find(saved ? "AutoRotate=1\n" : "AutoRotate=0\n"), std::string::npos);
    }
}

TEST_F(BatchProgram, OutputGoesExactlyWhereAskedAndReplacesOnlyWithOverwrite) {
    Picture("p.bmp", 2, 2, kRed);
    Outcome first = Run({"-o", File("exact.jpg"), File("p.bmp")});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(fs::is_regular_file(File("exact.jpg")));
    // With -o the derived name is not used at all.
    EXPECT_FALSE(fs::exists(File("p_linked.jpg")));

    Outcome again = Run({"--output=" + File("exact.jpg"), File("p.bmp")});
    // The name is taken and --overwrite is missing, so the run fails with 1.
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "ファイル " + File("exact.jpg") + " は既にあります (--overwrite で置き換えます)\n");

    Picture("wide.bmp", 6, 2, kBlue);
    Outcome replaced = Run({"-o", File("exact.jpg"), "--overwrite", File("wide.bmp")});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // A width of 6 shows the new picture replaced the old one.
    EXPECT_EQ(Decode(File("exact.jpg")).Width(), 6);
}

TEST_F(BatchProgram, OutputDashWritesThePictureAloneToStandardOutput) {
    Picture("p.bmp", 3, 2, kRed);
    Outcome run = Run({"-o", "-", "-f", "png", "-v", File("p.bmp")});
    ASSERT_EQ(run.status, 0) << run.err;
    // With -o -, stdout carries only the PNG bytes, and the -v report moves to stderr. The bytes
    // are saved as got.png only so they can be decoded, which is why got.png appears among the
    // entries.
    testing::WriteFileBytes(File("got.png"), std::vector<uint8_t>(run.out.begin(), run.out.end()));
    TBitmap out = Decode(File("got.png"));
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(run.err, "標準出力 に書き込みました (3 x 2)\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"p.bmp", "got.png", "palimora.ini"}));
}

TEST_F(BatchProgram, BadOptionValueWritesNothing) {
    Picture("p.bmp", 2, 2, kRed);
    // 500 is outside 0..100. The usage error exits with 2 and writes nothing, not even the
    // settings.
    Outcome run = Run({"--quality=500", File("p.bmp")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "palimora: オプション --quality の値 \"500\" は使えません (使える値: 0..100)\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"p.bmp"}));
}

TEST_F(BatchProgram, DecorationsNeverLeaveTheDirectory) {
    fs::create_directory(File("in"));
    Picture("in/p.bmp", 2, 2, kRed);
    WriteText(Ini(), "[Main]\nPrefix=a/../\nSuffix=/../x\n");
    Outcome run = Run({File("in/p.bmp")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries(), (std::set<std::string>{"in", "palimora.ini"}));
    // Slashes in the prefix and suffix do not reach the path. The output stays beside its input in
    // "in", and nothing is created in the parent folder.
    EXPECT_EQ(Entries("in"), (std::set<std::string>{"p.bmp", "a_._.._x.jpg"}));
}

TEST_F(BatchProgram, ConfiguredDirectoryTakesTheOutput) {
    fs::create_directory(File("out"));
    Picture("p.bmp", 2, 2, kRed);
    // The configured folder ends in two slashes and still receives the output.
    WriteText(Ini(), "[Main]\nOutPutDirectory=" + File("out") + "//\nSuffix=_s\n");
    Outcome run = Run({File("p.bmp")});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Entries("out"), std::set<std::string>{"p_s.jpg"});
}

TEST_F(BatchProgram, SettingsThatCannotBeWrittenFailAfterTheJoin) {
    // A folder at the settings path makes the settings write fail. The run exits 1, but only after
    // the picture was written.
    fs::create_directory(Ini());
    Picture("p.bmp", 2, 2, kRed);
    Outcome run = Run({File("p.bmp")});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, Ini() + " に書き込めません.\n");
    EXPECT_TRUE(fs::is_regular_file(File("p_linked.jpg")));
}

// Inputs large enough that a join takes a while, so that two runs overlap
// and a signal finds one in the middle of its work.
class SlowBatchProgram : public BatchProgram {
protected:
    // Two 3000 by 2000 inputs join into a 3000 by 4000 picture, enough work for the runs to
    // overlap.
    static constexpr int kWidth = 3000, kHeight = 2000;
    void SetUp() override {
        BatchProgram::SetUp();
        Picture("x.bmp", kWidth, kHeight, kRed);
        Picture("y.bmp", kWidth, kHeight, kBlue);
    }
};

TEST_F(SlowBatchProgram, TwoRunsStartedTogetherLeaveTwoOutputs) {
    // Distinct tags keep the captures apart. Each run must end up with its own name, x_linked.jpg
    // or x_linked(0).jpg, without either being overwritten.
    Started first = Start({File("x.bmp"), File("y.bmp")}, "1");
    Started second = Start({File("x.bmp"), File("y.bmp")}, "2");
    Outcome a = Wait(first), b = Wait(second);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    EXPECT_EQ(Entries(), (std::set<std::string>{"x.bmp", "y.bmp", "palimora.ini", "x_linked.jpg",
                                                "x_linked(0).jpg"}));
    for (const char* name : {"x_linked.jpg", "x_linked(0).jpg"}) {
        TBitmap joined = Decode(File(name));
        EXPECT_EQ(joined.Width(), kWidth) << name;
        EXPECT_EQ(joined.Height(), 2 * kHeight) << name;
    }
}

// Whether the process holds a file in the private folder open for writing
// that is none of the inputs: the output being written.
bool WritingOutput(pid_t pid, const std::string& folder) {
    std::error_code ec;
    // Lists the process's open descriptors under /proc. The error_code overloads make a finished
    // process end the loop instead of throwing.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::string target = fs::read_symlink(fd.path(), ec).string();
        // Only descriptors whose targets lie inside the folder are considered. The inputs and the
        // program copy are skipped, so any other file there counts as output.
        if (ec || target.rfind(folder + "/", 0) != 0) continue;
        std::string name = target.substr(folder.size() + 1);
        if (name != "x.bmp" && name != "y.bmp" && name != "palimora") return true;
    }
    return false;
}

TEST_F(SlowBatchProgram, InterruptOrTerminationWhileWritingLeavesNothing) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        Started run = Start({File("x.bmp"), File("y.bmp")});
        bool caught = false;
        // Polls up to 20000 times with 500 µs sleeps and gives up as soon as the child has already
        // exited.
        for (int i = 0; i < 20000 && !caught; ++i) {
            caught = WritingOutput(run.pid, dir_.Path().string());
            if (!caught) ::usleep(500);
            int wstatus = 0;
            // WNOHANG reaps a child that has finished. caught then stays false and the assertion
            // below fails.
            if (!caught && ::waitpid(run.pid, &wstatus, WNOHANG) == run.pid) break;
        }
        ASSERT_TRUE(caught) << "the join ended before it could be interrupted";
        ::kill(run.pid, signal);
        int wstatus = 0;
        ASSERT_EQ(::waitpid(run.pid, &wstatus, 0), run.pid);
        // The child must die from the signal itself, not exit, and leave only the two inputs: no
        // output and no settings file.
        EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << wstatus;
        EXPECT_EQ(Entries(), (std::set<std::string>{"x.bmp", "y.bmp"}));
    }
}

}  // namespace
}  // namespace palimora

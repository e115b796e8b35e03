/*
 * Tests ParseCommandLine, its localized error messages and OptionsHelp. Table-driven cases pass
 * argument lists through ParseCommandLine and check three things: which arguments come back as
 * files, which RunOverrides the options set, and the exact error text in Japanese and in English.
 * The Locale guard sets LC_ALL around each parse and puts it back afterwards. The last two tests
 * scan the help text and check that each long option in it also appears in the hand-written shell
 * completion and manual kept in the source tree.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CommandLine.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

// Runs with the messages in the language asked, restoring LC_ALL after.
class Locale {
public:
    // Keeps any current LC_ALL before overwriting it, so the destructor can tell "was unset"
    // (empty optional) apart from "was set to some value".
    explicit Locale(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) saved_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    // Restores the kept value, or removes the variable if there was none, so a failing assertion
    // inside the scope does not leave the locale changed for later tests.
    ~Locale() {
        if (saved_) {
            ::setenv("LC_ALL", saved_->c_str(), 1);
        } else {
            ::unsetenv("LC_ALL");
        }
    }

private:
    // Empty when LC_ALL was not set at construction.
    std::optional<std::string> saved_;
};

struct ParseCase {
    const char* name;
    std::vector<std::string> parameters;  // "@x" names a file x made in the test folder
    // The arguments expected back as files, in order, with the same "@" rule as the parameters.
    std::vector<std::string> files;
    // Checks the options parsed.
    bool (*check)(const RunOverrides&);
};

class ParseCommandLineCases : public ::testing::TestWithParam<ParseCase> {
protected:
    // Maps "@x" to the path of x inside this test's folder and leaves other arguments as they are;
    // on an empty string p[0] reads the terminating null, so an empty argument comes back
    // unchanged.
    std::string Resolve(const std::string& p) { return p[0] == '@' ? dir.File(p.substr(1)) : p; }
    testing::TempDir dir;
};

TEST_P(ParseCommandLineCases, SplitsOptionsFromFiles) {
    const ParseCase& c = GetParam();
    // Creates the file that the "@-x" case names, so that argument refers to a file that exists.
    testing::WriteFileBytes(dir.File("-x"), {1});
    std::vector<std::string> parameters, files;
    for (const auto& p : c.parameters) parameters.push_back(Resolve(p));
    for (const auto& f : c.files) files.push_back(Resolve(f));
    CommandLine line = ParseCommandLine(parameters);
    // gtest evaluates the streamed message only when the expectation fails, so *line.error is read
    // only when an error is present.
    EXPECT_FALSE(line.error) << *line.error;
    EXPECT_EQ(line.files, files);
    EXPECT_TRUE(c.check(line.overrides));
}

// The rows fix these mappings: direction under is 0 and side is 1; format jpg is 0 and png is 1;
// align centre or center is 1 and end is 2. When an option repeats, the last one wins, and after
// "--" every argument is a file, even a second "--".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineCases,
    ::testing::Values(
        ParseCase{"NoOptions", {"a.png", "b.jpg"}, {"a.png", "b.jpg"}, [](const RunOverrides& o) { return !o.Any(); }},
        ParseCase{"LongWithEquals", {"--direction=under", "a", "--format=png", "--quality=100"}, {"a"},
                  [](const RunOverrides& o) { return o.direction == 0 && o.format == 1 && o.quality == 100; }},
        ParseCase{"LongWithSeparateValue", {"--align", "centre", "a", "--spacing", "7", "--margin", "0"}, {"a"},
                  [](const RunOverrides& o) { return o.align == 1 && o.spacing == 7 && o.margin == 0; }},
        ParseCase{"ShortSeparateAttachedAndBundled", {"-d", "side", "-fjpg", "-vq80", "a"}, {"a"},
                  [](const RunOverrides& o) {
                      // "-vq80" is a bundle: v is a switch, then q takes the rest of the word,
                      // "80", as its value.
                      return o.direction == 1 && o.format == 0 && o.quality == 80 && o.verbose;
                  }},
        ParseCase{"AmericanCentreAndEnd", {"--align=center", "--align=end"}, {},
                  [](const RunOverrides& o) { return o.align == 2; }},
        ParseCase{"ColourForms", {"--background=#00ff7F"}, {},
                  [](const RunOverrides& o) { return o.background == 0x00FF7Fu; }},
        ParseCase{"ColourNames", {"--background=Gray"}, {}, [](const RunOverrides& o) { return o.background == 0x808080u; }},
        ParseCase{"NamingAndOutput", {"-o", "-", "--overwrite", "--output-dir=/d", "--prefix=", "--suffix=_s", "--no-sorted"},
                  {},
                  [](const RunOverrides& o) {
                      // An empty value is accepted for --prefix, and "-" given to -o is kept as
                      // the output text rather than read as an option.
                      return o.output == "-" && o.overwrite && o.outputDirectory == "/d" && o.prefix == "" &&
                             o.suffix == "_s" && o.sorted == false;
                  }},
        ParseCase{"WrapAndSorted", {"--wrap=3", "--sorted"}, {},
                  [](const RunOverrides& o) { return o.wrapAfter == 3 && o.sorted == true; }},
        ParseCase{"AutoRotateLastOneCounts", {"--no-auto-rotate", "a", "--auto-rotate"}, {"a"},
                  [](const RunOverrides& o) { return o.autoRotate == true && o.Any(); }},
        ParseCase{"NoAutoRotate", {"--no-auto-rotate"}, {}, [](const RunOverrides& o) { return o.autoRotate == false; }},
        ParseCase{"DashAloneIsAFile", {"-", "a.png"}, {"-", "a.png"}, [](const RunOverrides& o) { return !o.Any(); }},
        ParseCase{"DoubleDashEndsOptions", {"a.png", "--", "-x", "--help", "--"}, {"a.png", "-x", "--help", "--"},
                  [](const RunOverrides& o) { return !o.Any(); }},
        ParseCase{"ExistingFileThatLooksLikeAnOption", {"@-x"}, {"@-x"}, [](const RunOverrides& o) { return !o.Any(); }},
        ParseCase{"ValueThatLooksLikeAnOptionIsTheValue", {"--prefix", "-p-", "a"}, {"a"},
                  [](const RunOverrides& o) { return o.prefix == "-p-"; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    std::vector<std::string> parameters;
    const char* japanese;
    const char* english;
};

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

// Japanese messages are expected under C.UTF-8 and English ones under en_GB.UTF-8; the first
// Locale sits in its own scope, so LC_ALL is restored before the second one is set.
TEST_P(CommandLineErrors, NameTheOptionAndTheAcceptedValues) {
    const ErrorCase& c = GetParam();
    {
        Locale japanese("C.UTF-8");
        CommandLine line = ParseCommandLine(c.parameters);
        // ASSERT ends this case before the dereference on the next line when no error is reported.
        ASSERT_TRUE(line.error);
        EXPECT_EQ(*line.error, c.japanese);
    }
    Locale english("en_GB.UTF-8");
    EXPECT_EQ(*ParseCommandLine(c.parameters).error, c.english);
}

// Errors name the option as typed (-f or --format) and report only the first problem. In
// "--frobnicate=1 -q 9" the unknown option is named without its "=1", and in "-vz" the bad letter
// is reported as -z. "-1" after -q is taken as its value and rejected by the range check, not read
// as an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(
        ErrorCase{"ShortUnknown", {"a.png", "-h"}, "不明なオプションです: -h (--help で使い方を表示します)",
                  "unknown option: -h (try --help)"},
        ErrorCase{"LongUnknown", {"--frobnicate=1", "-q", "9"}, "不明なオプションです: --frobnicate (--help で使い方を表示します)",
                  "unknown option: --frobnicate (try --help)"},
        ErrorCase{"UnknownInABundle", {"-vz"}, "不明なオプションです: -z (--help で使い方を表示します)",
                  "unknown option: -z (try --help)"},
        ErrorCase{"Direction", {"--direction=left"}, "オプション --direction の値 \"left\" は使えません (使える値: side, under)",
                  "option --direction: invalid value \"left\" (accepted: side, under)"},
        ErrorCase{"Format", {"-f", "gif"}, "オプション -f の値 \"gif\" は使えません (使える値: jpg, png)",
                  "option -f: invalid value \"gif\" (accepted: jpg, png)"},
        ErrorCase{"QualityOverRange", {"--quality=101"}, "オプション --quality の値 \"101\" は使えません (使える値: 0..100)",
                  "option --quality: invalid value \"101\" (accepted: 0..100)"},
        ErrorCase{"QualityNegative", {"-q", "-1"}, "オプション -q の値 \"-1\" は使えません (使える値: 0..100)",
                  "option -q: invalid value \"-1\" (accepted: 0..100)"},
        ErrorCase{"SpacingNotANumber", {"--spacing=2px"}, "オプション --spacing の値 \"2px\" は使えません (使える値: 0..10000)",
                  "option --spacing: invalid value \"2px\" (accepted: 0..10000)"},
        ErrorCase{"MarginOverRange", {"--margin", "10001"},
                  "オプション --margin の値 \"10001\" は使えません (使える値: 0..10000)",
                  "option --margin: invalid value \"10001\" (accepted: 0..10000)"},
        ErrorCase{"Wrap", {"--wrap=many"}, "オプション --wrap の値 \"many\" は使えません (使える値: 0..1000000)",
                  "option --wrap: invalid value \"many\" (accepted: 0..1000000)"},
        ErrorCase{"Align", {"--align=middle"},
                  "オプション --align の値 \"middle\" は使えません (使える値: start, centre, center, end)",
                  "option --align: invalid value \"middle\" (accepted: start, centre, center, end)"},
        ErrorCase{"BackgroundShort", {"--background=FFF"},
                  "オプション --background の値 \"FFF\" は使えません (使える値: RRGGBB, #RRGGBB, white, black, gray)",
                  "option --background: invalid value \"FFF\" (accepted: RRGGBB, #RRGGBB, white, black, gray)"},
        ErrorCase{"BackgroundTransparent", {"--background=Transparent"},
                  "背景を透明にはできません: 画像は透明度なしで書き出されます (使える値: RRGGBB, #RRGGBB, white, black, gray)",
                  "the background cannot be transparent: the picture is written without alpha (accepted: RRGGBB, "
                  "#RRGGBB, white, black, gray)"},
        ErrorCase{"EmptyOutput", {"--output="}, "オプション --output の値 \"\" は使えません (使える値: a file name, or - for standard output)",
                  "option --output: invalid value \"\" (accepted: a file name, or - for standard output)"},
        ErrorCase{"MissingValue", {"a.png", "--spacing"}, "オプション --spacing には値が要ります (使える値: 0..10000)",
                  "option --spacing needs a value (accepted: 0..10000)"},
        ErrorCase{"MissingShortValue", {"-q"}, "オプション -q には値が要ります (使える値: 0..100)",
                  "option -q needs a value (accepted: 0..100)"},
        ErrorCase{"ValueForASwitch", {"--verbose=yes"}, "オプション --verbose は値を取りません",
                  "option --verbose takes no value"}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks only that each string occurs somewhere in the help text; options with a short form are
// expected side by side with the long one, as in "-d, --direction".
TEST(CommandLine, HelpListsEveryOption) {
    std::string help = OptionsHelp();
    for (const char* option : {"-d, --direction", "-f, --format", "-q, --quality", "-o, --output", "--overwrite",
                               "--output-dir", "--prefix", "--suffix", "--sorted", "--no-sorted", "--align",
                               "--spacing", "--margin", "--background", "--wrap", "--auto-rotate", "--no-auto-rotate",
                               "-v, --verbose", "--help",
                               "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

// The shell completion and the manual are written by hand: each must name
// every option the program takes.
TEST(CommandLine, CompletionAndManualNameEveryOption) {
    // PALIMORA_SOURCE_DIR comes from the build and points at the source tree, where the completion
    // and manual files are read from.
    const std::string root = PALIMORA_SOURCE_DIR;
    auto read = [](const std::string& path) {
        auto bytes = testing::ReadFileBytes(path);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string completion = read(root + "/packaging/palimora.bash-completion");
    const std::string manual = read(root + "/packaging/palimora.1");
    const std::string help = OptionsHelp();
    size_t found = 0;
    // Each "--" found in the help starts an option name; the search restarts two bytes further on
    // so the same dashes are not found again.
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        // The name ends at "=", a blank or a line end; if none follows, end is npos and substr
        // takes the rest of the text.
        size_t end = help.find_first_of("= \n", at);
        std::string option = help.substr(at, end - at);
        std::string escaped;
        // The manual source writes each hyphen as "\-", so "--wrap" is searched for as "\-\-wrap".
        for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        // The leading blank makes the match start a word, so the "--sorted" inside "--no-sorted"
        // does not count for --sorted.
        EXPECT_NE(completion.find(" " + option), std::string::npos) << option << " in the completion";
        EXPECT_NE(manual.find(escaped), std::string::npos) << option << " in the manual";
        ++found;
    }
    // Guards against a help text in which the scan finds nothing, which would let the loop pass
    // without checking anything.
    EXPECT_GE(found, 18u);
}

}  // namespace
}  // namespace palimora

// Output names under the host's path syntax and the Windows one with
// Shift-JIS two-byte characters, over a fake file system.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/Naming.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

// Shift-JIS characters whose second byte is "\" or "A".
const std::string kHyou = "\x95\x5C";  // a kanji ending in 5C
const std::string kA = "\x83\x41";     // a katakana ending in 41 ("A")

// Replaces the file system for the naming tests: the two sets hold the full paths that count as
// existing files and existing folders.
struct FakeFileSystem {
    std::set<std::string> files;
    std::set<std::string> directories;

    // The lambdas capture this, and the context keeps the address of syntax, so both must outlive
    // the returned context.
    NamingContext Context(const PathSyntax& syntax) const {
        NamingContext context;
        context.syntax = &syntax;
        context.fileExists = [this](const std::string& p) { return files.count(p) > 0; };
        context.directoryExists = [this](const std::string& p) { return directories.count(p) > 0; };
        return context;
    }
};

// One row of the naming table; the setters return *this, so a row can be built in one expression.
struct NameCase {
    std::string name;
    bool windows = false;
    std::string firstPath;
    std::string expected;  // the path the join writes to
    std::string prefix;
    std::string suffix = "_linked";
    std::string outputDirectory;
    std::vector<std::string> files;        // existing files
    std::vector<std::string> directories;  // existing directories
    int format = 0;

    NameCase& Prefix(std::string v) { prefix = std::move(v); return *this; }
    NameCase& Suffix(std::string v) { suffix = std::move(v); return *this; }
    // Also records the folder as existing, since the cases show that a configured folder that does
    // not exist is not used.
    NameCase& OutputDirectory(std::string v) {
        directories.push_back(v);
        outputDirectory = std::move(v);
        return *this;
    }
    // Sets the folder without making it exist, to test the fallback to the input's own folder.
    NameCase& MissingOutputDirectory(std::string v) { outputDirectory = std::move(v); return *this; }
    NameCase& Files(std::vector<std::string> v) { files = std::move(v); return *this; }
    NameCase& Directories(std::vector<std::string> v) { directories = std::move(v); return *this; }
    NameCase& Format(int v) { format = v; return *this; }
};

// Windows row with the default suffix "_linked", no prefix and format 0.
NameCase Win(std::string name, std::string first, std::string expected) {
    NameCase c;
    c.name = std::move(name);
    c.windows = true;
    c.firstPath = std::move(first);
    c.expected = std::move(expected);
    return c;
}

// Host row: the same defaults as Win, with the Windows flag cleared.
NameCase Host(std::string name, std::string first, std::string expected) {
    NameCase c = Win(std::move(name), std::move(first), std::move(expected));
    c.windows = false;
    return c;
}

class OutputPath : public ::testing::TestWithParam<NameCase> {};

// The path is built in two steps: BuildOutputName gives the name without an extension and
// OutputExtension(format) adds one. MakeUniqueName then picks a free name through the fake file
// system.
TEST_P(OutputPath, FollowsTheNamingSteps) {
    const NameCase& c = GetParam();
    FakeFileSystem fs;
    fs.files.insert(c.files.begin(), c.files.end());
    fs.directories.insert(c.directories.begin(), c.directories.end());
    NamingContext context = fs.Context(c.windows ? PathSyntax::Windows() : PathSyntax::Host());
    Settings settings;
    settings.prefix = c.prefix;
    settings.suffix = c.suffix;
    settings.outPutDirectory = c.outputDirectory;
    std::string path = BuildOutputName(c.firstPath, settings, context) + OutputExtension(c.format);
    EXPECT_EQ(MakeUniqueName(path, context), c.expected);
}

// Worked case: "shot(3).png" loses its "(3)" group and its extension, then gains "_linked" and the
// ".jpg" of format 0. If that file exists, the counter starts at "(0)", but a folder of the same
// name does not block it. Format 1 and -1 both give ".png". Joining "D:\out\" with a separator
// collapses one doubled separator, so "D:\out\\" ends with two, not three. Network paths keep both
// leading separators, and "C:" alone ends a folder.
std::vector<NameCase> WindowsCases() {
    const std::string img = "C:\\img\\";
    return {
        Win("GroupRemovedSuffixAdded", img + "shot(3).png", img + "shot_linked.jpg"),
        Win("TakenNameGetsCounterZero", img + "shot(3).png", img + "shot_linked(0).jpg")
            .Files({img + "shot_linked.jpg"}),
        Win("CounterCountsOn", img + "shot(3).png", img + "shot_linked(1).jpg")
            .Files({img + "shot_linked.jpg", img + "shot_linked(0).jpg"}),
        Win("DirectoryOfThatNameDoesNotCount", img + "shot(3).png", img + "shot_linked.jpg")
            .Directories({img + "shot_linked.jpg"}),
        Win("RejoinDoesNotDoubleSuffix", img + "shot_linked(0).jpg", img + "shot_linked.jpg"),
        Win("DottedNameLosesTail", img + "my.photo.jpg", img + "my_linked.jpg"),
        Win("WordGroupCountsAsCounter", img + "report(final).jpg", img + "report_linked.jpg"),
        Win("OneByteBeforeGroupKeepsIt", img + "a(1).jpg", img + "a(1)_linked.jpg"),
        Win("EmptyGroupKept", img + "photo().jpg", img + "photo()_linked.jpg"),
        Win("GroupWithDashKept", img + "photo(1-2).jpg", img + "photo(1-2)_linked.jpg"),
        Win("GroupAfterSpaceRemoved", img + "photo (1).jpg", img + "photo _linked.jpg"),
        Win("PrefixNotRepeated", img + "x_pic.png", img + "x_pic_linked.jpg").Prefix("x_"),
        Win("PrefixAdded", img + "pic.png", img + "x_pic_linked.jpg").Prefix("x_"),
        Win("NeverTheInputItself", img + "pic.png", img + "pic(0).png").Suffix("").Format(1).Files({img + "pic.png"}),
        Win("ConfiguredDirectoryCollapsed", img + "shot.png", "D:\\out\\shot_linked.jpg")
            .OutputDirectory("D:\\out\\"),
        Win("ThreeSeparatorsBecomeTwo", img + "shot.png", "D:\\out\\\\shot_linked.jpg")
            .OutputDirectory("D:\\out\\\\"),
        Win("MissingDirectoryFallsBack", img + "shot.png", img + "shot_linked.jpg")
            .MissingOutputDirectory("D:\\gone"),
        // Both leading separators of a network path stay, or the file
        // would go to another place than the one configured.
        Win("NetworkDirectoryKeepsBothSeparators", img + "shot.png", "\\\\host\\share\\shot_linked.jpg")
            .OutputDirectory("\\\\host\\share"),
        Win("NetworkInputPathKept", "\\\\host\\share\\p.png", "\\\\host\\share\\p_linked(0).jpg")
            .Files({"\\\\host\\share\\p_linked.jpg"}),
        Win("DriveColonEndsDirectory", "C:pic.png", "C:pic_linked.jpg"),
        Win("PngForFormatOne", img + "pic.bmp", img + "pic_linked.png").Format(1),
        Win("PngWhenNoFormatChosen", img + "pic.bmp", img + "pic_linked.png").Format(-1),
        Win("TrailByte5CIsNoSeparator", "C:\\" + kHyou + ".png", "C:\\" + kHyou + "_linked.jpg"),
        Win("TrailByte5CInDirectory", "C:\\" + kHyou + "\\p.png", "C:\\" + kHyou + "\\p_linked.jpg"),
        // Appending "\" after a trail byte 5C makes no pair to collapse.
        Win("ConfiguredDirectoryEndingInTrail5C", img + "p.png", "D:\\" + kHyou + "\\p_linked.jpg")
            .OutputDirectory("D:\\" + kHyou),
        Win("SuffixNotMatchedInsideCharacter", img + kA + ".png", img + kA + "A.jpg").Suffix("A"),
        Win("SeparatorsInPrefixReplaced", img + "p.png", img + "a_b_p_linked.jpg").Prefix("a\\b/"),
        Win("SeparatorsInSuffixReplaced", img + "p.png", img + "p_D__x.jpg").Suffix("_D:\\x"),
        // Alone each decoration is harmless; joined, a lead byte pairs with
        // the next byte and the 5C after it becomes a separator of its own.
        Win("LeadBytePairingCannotFreeASeparator", img + "\x81\\p.png", img + "a\x81\x81_p_linked.jpg")
            .Prefix("a\x81"),
        Win("LeadByteBeforeSuffixCannotFreeASeparator", img + "p\x81", img + "p\x81\x81_.jpg").Suffix("\x81\\"),
        Win("TwoByteCharacterInPrefixKept", img + "p.png", img + kHyou + "p_linked.jpg").Prefix(kHyou),
    };
}

// Host rows: "\" is an ordinary byte and a dot in a folder name is not an extension. "/" in a
// prefix or suffix becomes "_", so "../../" cannot move the output out of /img/. Bytes that are
// not UTF-8 pass through unchanged.
std::vector<NameCase> HostCases() {
    const std::string img = "/img/";
    return {
        Host("GroupRemovedSuffixAdded", img + "shot(3).png", img + "shot_linked.jpg"),
        Host("TakenNameGetsCounterZero", img + "shot(3).png", img + "shot_linked(0).jpg")
            .Files({img + "shot_linked.jpg"}),
        Host("RejoinDoesNotDoubleSuffix", img + "shot_linked(0).jpg", img + "shot_linked.jpg"),
        Host("DottedNameLosesTail", img + "my.photo.jpg", img + "my_linked.jpg"),
        Host("OneByteBeforeGroupKeepsIt", img + "a(1).jpg", img + "a(1)_linked.jpg"),
        Host("GroupAfterSpaceRemoved", img + "photo (1).jpg", img + "photo _linked.jpg"),
        Host("BackslashIsAnOrdinaryByte", img + "a\\b.png", img + "a\\b_linked.jpg"),
        Host("DotInDirectoryIsNoExtension", "/a.d/pic", "/a.d/pic_linked.jpg"),
        Host("RelativeInput", "pic.bmp", "pic_linked.jpg"),
        Host("ConfiguredDirectoryCollapsed", img + "p.png", "/out/p_linked.jpg").OutputDirectory("/out/"),
        Host("ConfiguredDirectoryWithDots", img + "p.png", "/img/../out/p_linked.jpg")
            .OutputDirectory("/img/../out"),
        Host("PrefixCannotLeaveDirectory", img + "p.png", img + ".._._linked.jpg").Prefix("../../"),
        Host("SuffixCannotLeaveDirectory", img + "p.png", img + "p_x_.jpg").Suffix("_x/"),
        Host("NonUtf8BytesPassThrough", img + "\xff\xfe.bmp", img + "\xff\xfe_linked.jpg"),
    };
}

// Uses each row's name as the gtest parameter name, so names must be unique within an
// instantiation and hold only letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }

// Both instantiations run the same test body over their own rows, giving names such as
// Windows/OutputPath.FollowsTheNamingSteps/PrefixAdded.
INSTANTIATE_TEST_SUITE_P(Windows, OutputPath, ::testing::ValuesIn(WindowsCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Host, OutputPath, ::testing::ValuesIn(HostCases()), CaseName);

// Only the last group goes: "x(1)(2)" keeps "(1)". A group of letters and digits such as "(zz9)"
// is removed together with everything after it. A group holding two-byte characters, an empty text
// and a lone ")" stay as they are.
TEST(StripNumberSuffix, CountsPositionsInTheWholePath) {
    // Two bytes before "(" anywhere in the text are enough, but the file
    // name itself must be longer than three bytes.
    EXPECT_EQ(StripNumberSuffix("C:\\img\\a(1)", PathSyntax::Windows()), "C:\\img\\a");
    EXPECT_EQ(StripNumberSuffix("C:\\img\\(1)", PathSyntax::Windows()), "C:\\img\\(1)");
    EXPECT_EQ(StripNumberSuffix("ab(1)"), "ab");
    // One byte before "(" is not enough, so "a(1)" is kept while "ab(1)" on the line above loses
    // its group.
    EXPECT_EQ(StripNumberSuffix("a(1)"), "a(1)");
    EXPECT_EQ(StripNumberSuffix("x(1)(2)"), "x(1)");
    EXPECT_EQ(StripNumberSuffix("/d/name(zz9).png"), "/d/name");
    EXPECT_EQ(StripNumberSuffix("/d/name(" + kA + ")"), "/d/name(" + kA + ")");
    EXPECT_EQ(StripNumberSuffix(""), "");
    EXPECT_EQ(StripNumberSuffix(")"), ")");
}

// With p.jpg and p(0) to p(z) all taken, the counter moves on to 36, written "10" in base 36.
TEST(MakeUniqueName, CountsInBase36PastTheSingleDigits) {
    FakeFileSystem fs;
    fs.files.insert("/d/p.jpg");
    for (int i = 0; i < 36; ++i) fs.files.insert("/d/p(" + IntToBase36(i) + ").jpg");
    EXPECT_EQ(MakeUniqueName("/d/p.jpg", fs.Context(PathSyntax::Host())), "/d/p(10).jpg");
}

// Without a context MakeUniqueName looks at the real file system. Each row uses its own base name,
// p0 to p4, so an entry made for one row cannot affect another.
TEST(MakeUniqueName, AnyEntryTakesTheNameOnTheRealFileSystem) {
    testing::TempDir dir;
    namespace fs = std::filesystem;
    testing::WriteFileBytes(dir.File("real"), {1});
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> entries = {
        {"file", [](const std::string& p) { testing::WriteFileBytes(p, {1}); }},
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"link to nothing", [&](const std::string& p) { fs::create_symlink(dir.File("none"), p); }},
        {"link to a file", [&](const std::string& p) { fs::create_symlink(dir.File("real"), p); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string base = "p" + std::to_string(i);
        EXPECT_EQ(MakeUniqueName(dir.File(base + ".jpg")), dir.File(base + ".jpg")) << entries[i].first;
        // Makes the entry under the name that was free; afterwards the same call must move on to
        // "(0)", even for a link to nothing and for a FIFO.
        entries[i].second(dir.File(base + ".jpg"));
        EXPECT_EQ(MakeUniqueName(dir.File(base + ".jpg")), dir.File(base + "(0).jpg")) << entries[i].first;
    }
}

// Digits are lowercase, 71 is 1×36+35 and so "1z", and any negative number gives an empty string.
TEST(IntToBase36, DigitsWithoutLeadingZeros) {
    const std::vector<std::pair<int32_t, std::string>> table = {
        {0, "0"}, {9, "9"}, {10, "a"}, {35, "z"}, {36, "10"}, {71, "1z"}, {72, "20"},
        {1295, "zz"}, {1296, "100"}, {2147483647, "zik0zj"}, {-1, ""}, {-2147483647 - 1, ""}};
    for (const auto& [n, text] : table) EXPECT_EQ(IntToBase36(n), text) << n;
}

}  // namespace
}  // namespace palimora

// The INI text layer: value parsing, finding keys, rewriting in place and
// the atomic replacement of the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/IniFile.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;

// Reads the whole file as bytes into a string, so CR LF pairs and non-ASCII bytes are compared
// exactly as written.
std::string ReadText(const std::string& path) {
    auto bytes = testing::ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
    testing::WriteFileBytes(path, {text.begin(), text.end()});
}

// Sorted file names in dir, used to show that a save leaves no extra file behind.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// value is nullopt where parsing must fail.
struct IntegerCase {
    const char* name;
    const char* text;
    std::optional<int32_t> value;
};

class IniInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniInteger, Parses) { EXPECT_EQ(ParseIniInteger(GetParam().text), GetParam().value); }

// Hex forms ("0x", "0X" or "$") are read as 32-bit patterns, so "0xFFFFFFFF" gives -1. Nine hex
// digits are accepted only when the extra one is a leading zero. A sign may come before "$"
// ("-$10" is -16) but not after "0x". Decimal values must fit int32_t, and any trailing text, such
// as "px" or "e3", rejects the whole value.
INSTANTIATE_TEST_SUITE_P(
    Values, IniInteger,
    ::testing::Values(IntegerCase{"Decimal", "42", 42}, IntegerCase{"Negative", "-4", -4},
                      IntegerCase{"Plus", "+7", 7}, IntegerCase{"LeadingBlanks", "  12", 12},
                      IntegerCase{"HexZeroX", "0x32", 50}, IntegerCase{"HexUpperX", "0X1f", 31},
                      IntegerCase{"ZeroXAlone", "0x", std::nullopt},
                      IntegerCase{"ZeroXSigned", "0x-5", std::nullopt},
                      IntegerCase{"Dollar", "$ff", 255}, IntegerCase{"NegativeDollar", "-$10", -16},
                      IntegerCase{"HexAllOnes", "0xFFFFFFFF", -1}, IntegerCase{"DollarAllOnes", "$FFFFFFFF", -1},
                      IntegerCase{"HexTooLong", "0x1FFFFFFFF", std::nullopt},
                      IntegerCase{"HexLeadingZeros", "$000000001", 1},
                      IntegerCase{"Largest", "2147483647", 2147483647},
                      IntegerCase{"Smallest", "-2147483648", -2147483647 - 1},
                      IntegerCase{"Overflow", "2147483648", std::nullopt},
                      IntegerCase{"Letters", "abc", std::nullopt}, IntegerCase{"Empty", "", std::nullopt},
                      IntegerCase{"SignOnly", "-", std::nullopt},
                      IntegerCase{"TrailingText", "12px", std::nullopt},
                      IntegerCase{"Exponent", "1e3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The first section whose trimmed name matches without regard to case is used, so "[ main ]" wins
// and Left in the later "[Main]" is never read. Within that section keys are trimmed and matched
// without case, the first Quality (12) beats the later 13, ";Top=9" is a comment, and enclosing
// quotes are removed while the blanks inside them stay.
TEST(IniFile, FindsKeysOfTheFirstMatchingSectionWithoutRegardToCase) {
    IniFile ini = IniFile::Parse(
        "; comment\n[Other]\nQuality=5\n[ main ]\n  quality =  12  \nPrefix=\"  a \"\n"
        "Suffix='x'\n;Top=9\nEmpty=\nQuality=13\n[Main]\nLeft=3\n");
    EXPECT_EQ(ini.ReadInteger("Main", "Quality", 70), 12);
    EXPECT_EQ(ini.ReadString("Main", "Prefix"), "  a ");
    EXPECT_EQ(ini.ReadString("Main", "Suffix"), "x");
    EXPECT_EQ(ini.ReadString("Main", "Empty"), "");
    EXPECT_EQ(ini.ReadInteger("Main", "Top", -7), -7);
    EXPECT_EQ(ini.ReadInteger("Main", "Left", -7), -7);
    EXPECT_EQ(ini.ReadString("Missing", "Quality"), std::nullopt);
}

// 3000 bytes is more than kIniMaxValueBytes, so the text is cut to that length. ReadBool reads an
// integer: 2 is true, 0 is false, and text that does not parse ("no") gives the default.
TEST(IniFile, CutsLongTextsAndReadsBooleansAsIntegers) {
    IniFile ini = IniFile::Parse("[Main]\nLong=" + std::string(3000, 'x') + "\nA=2\nB=no\nC=0\n");
    EXPECT_EQ(ini.ReadString("Main", "Long"), std::string(kIniMaxValueBytes, 'x'));
    EXPECT_TRUE(ini.ReadBool("Main", "A", false));
    EXPECT_FALSE(ini.ReadBool("Main", "B", false));
    EXPECT_TRUE(ini.ReadBool("Main", "B", true));
    EXPECT_FALSE(ini.ReadBool("Main", "C", true));
}

// Writing keeps comments, blank lines and the file's CR LF endings. An existing key is replaced on
// its own line, a new key goes after the last key of its section and before the blank line, and a
// new section is appended after a blank line.
TEST(IniFile, RewritesKeysInPlaceAndKeepsEverythingElse) {
    const std::string before =
        "; settings\r\n[Main]\r\nTop=1\r\n; keep me\r\nExtra=yes\r\n\r\n[Other]\r\nTop=2\r\n";
    IniFile ini = IniFile::Parse(before);
    ini.WriteInteger("Main", "Top", -5);
    ini.WriteString("Main", "Suffix", "_s");
    ini.WriteString("New", "Key", "v");
    EXPECT_EQ(ini.Text(),
              "; settings\r\n[Main]\r\nTop=-5\r\n; keep me\r\nExtra=yes\r\nSuffix=_s\r\n\r\n"
              "[Other]\r\nTop=2\r\n\r\n[New]\r\nKey=v\r\n");
}

// The text starts without a final line end, which writing must supply. Leading and trailing
// blanks, quotes, "=" and ";" must all come back unchanged after Text() and Parse.
TEST(IniFile, TextsSurviveAWriteAndARead) {
    IniFile ini = IniFile::Parse("[Main]");  // no final line end
    const std::vector<std::string> values = {" lead", "trail\t", "\"q\"", "'", "a=b;c", "", "\x95\x5C"};
    for (size_t i = 0; i < values.size(); ++i) ini.WriteString("Main", "K" + std::to_string(i), values[i]);
    ini.WriteString("Main", "Broken", "one\ntwo");
    IniFile again = IniFile::Parse(ini.Text());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(again.ReadString("Main", "K" + std::to_string(i)), values[i]) << i;
    // A line break cannot start a line of its own.
    EXPECT_EQ(again.ReadString("Main", "Broken"), "one");
    // The text after the line break sits on its own line with no "=", so it never becomes a key.
    EXPECT_EQ(again.ReadString("Main", "two"), std::nullopt);
}

TEST(IniFile, SaveReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("p.ini");
    WriteText(path, "[Keep]\nA=1\n");
    ::chmod(path.c_str(), 0640);
    // The mode set above must survive the save.
    IniFile ini = *IniFile::Load(path);
    ini.WriteInteger("Main", "Top", 4);
    // Save replaces the file, yet the mode stays 0640 and the folder ends up holding only p.ini.
    ini.Save(path);
    EXPECT_EQ(ReadText(path), "[Keep]\nA=1\n\n[Main]\nTop=4\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"p.ini"});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(IniFile, SaveThroughALinkKeepsTheLink) {
    TempDir dir;
    WriteText(dir.File("real.ini"), "[Main]\nTop=1\n");
    // The link target is relative, so it resolves against the link's own folder.
    std::filesystem::create_symlink("real.ini", dir.Path() / "link.ini");
    IniFile ini = *IniFile::Load(dir.File("link.ini"));
    ini.WriteInteger("Main", "Top", 2);
    // Saving through the link must write real.ini and leave link.ini a symbolic link rather than a
    // plain file.
    ini.Save(dir.File("link.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.ini"));
    EXPECT_EQ(ReadText(dir.File("real.ini")), "[Main]\nTop=2\n");
}

TEST(IniFile, RefusedWritesNameTheFile) {
    TempDir dir;
    IniFile ini = IniFile::Parse("[Main]\nTop=1\n");
    // A path in a missing folder, the folder itself and the empty path; each must throw
    // EIniWriteError with the path, as given, in its message.
    for (const std::string& path : {dir.File("no/such/dir.ini"), dir.Path().string(), std::string()}) {
        try {
            ini.Save(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const EIniWriteError& e) {
            EXPECT_EQ(e.Message(), path + " に書き込めません");
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path()));
    // A refused save leaves the folder as it was, with no partial or temporary file in it.
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST(IniFile, OversizedOrSpecialFilesAreNotSettingsFiles) {
    TempDir dir;
    const std::string big = dir.File("big.ini");
    {
        std::ofstream out(big, std::ios::binary);
        out << "[Main]\nTop=1\n";
        // Seeking to kIniMaxFileBytes and writing one byte makes the file one byte over the limit
        // without writing the bytes in between.
        out.seekp(static_cast<std::streamoff>(kIniMaxFileBytes));
        out << 'x';
    }
    EXPECT_FALSE(IniFile::Load(big).has_value());
    // Load must return nullopt for a FIFO, for a folder and for a missing path, as well as for the
    // oversized file above.
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(IniFile::Load(dir.File("fifo.ini")).has_value());
    EXPECT_FALSE(IniFile::Load(dir.Path().string()).has_value());
    EXPECT_FALSE(IniFile::Load(dir.File("missing.ini")).has_value());
}

}  // namespace
}  // namespace palimora

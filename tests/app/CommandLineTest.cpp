#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CommandLine.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

struct LineCase {
    const char* name;
    std::vector<std::string> parameters;  // "@x" names a file x made in the test folder
    std::vector<std::string> files;
    std::optional<std::string> unknown;
};

class ParseCommandLineCases : public ::testing::TestWithParam<LineCase> {
protected:
    std::string Resolve(const std::string& p) { return p[0] == '@' ? dir.File(p.substr(1)) : p; }
    testing::TempDir dir;
};

TEST_P(ParseCommandLineCases, SplitsOptionsFromFiles) {
    const LineCase& c = GetParam();
    testing::WriteFileBytes(dir.File("-x"), {1});
    std::vector<std::string> parameters, files;
    for (const auto& p : c.parameters) parameters.push_back(Resolve(p));
    for (const auto& f : c.files) files.push_back(Resolve(f));
    CommandLine line = ParseCommandLine(parameters);
    EXPECT_EQ(line.files, files);
    EXPECT_EQ(line.unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineCases,
    ::testing::Values(
        LineCase{"ShortUnknown", {"-h", "a.png"}, {"a.png"}, "-h"},
        LineCase{"LongUnknownFirstOneNamed", {"a.png", "--frobnicate", "-q"}, {"a.png"}, "--frobnicate"},
        LineCase{"DashAloneIsAFile", {"-", "a.png"}, {"-", "a.png"}, std::nullopt},
        LineCase{"DoubleDashEndsOptions", {"a.png", "--", "-x", "--help"}, {"a.png", "-x", "--help"}, std::nullopt},
        LineCase{"SecondDoubleDashIsAFile", {"--", "--"}, {"--"}, std::nullopt},
        LineCase{"ExistingFileThatLooksLikeAnOption", {"@-x"}, {"@-x"}, std::nullopt},
        LineCase{"InformationOptionAmongFilesStaysAFileName", {"--help", "a.png"}, {"--help", "a.png"},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownOptionText, JapaneseUnlessTheLocaleIsEnglish) {
    const char* saved = std::getenv("LC_ALL");
    std::string keep = saved ? saved : "";
    ::setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(UnknownOptionText("-h"), "不明なオプションです: -h (--help で使い方を表示します)");
    ::setenv("LC_ALL", "en_GB.UTF-8", 1);
    EXPECT_EQ(UnknownOptionText("-h"), "unknown option: -h (try --help)");
    if (saved) {
        ::setenv("LC_ALL", keep.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

}  // namespace
}  // namespace palimora

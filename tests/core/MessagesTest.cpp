/*
 * Checks that EnglishMessage turns a raised Japanese message into its English form, carries
 * formatted arguments over in order even when an argument holds words of the format itself, and
 * returns English or unrecognised text unchanged. The last test adds a pattern pair at run time
 * and expects the %d slot to be matched and refilled.
 */
#include <gtest/gtest.h>

#include "core/Errors.h"
#include "core/Messages.h"

namespace palimora {
namespace {

// One table row: name becomes the test suffix, japanese is the input to EnglishMessage and english
// the expected result.
struct MessageCase {
    const char* name;
    std::string japanese;  // as raised
    std::string english;   // as shown under an English locale
};

class EnglishMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(EnglishMessages, CarryTheArgumentsOver) { EXPECT_EQ(EnglishMessage(GetParam().japanese), GetParam().english); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EnglishMessages,
    ::testing::Values(
        MessageCase{"Fixed", msg::kInvalidBitmap, "Bitmap image is not valid"},
        MessageCase{"OneArgument", FormatMessage(msg::kFCreate, {"/tmp/a b/x.jpg"}), "Cannot create file /tmp/a b/x.jpg"},
        MessageCase{"ArgumentHoldingTheFormatsOwnWords", FormatMessage(msg::kFOpen, {"ファイル は開けません"}),
                    "Cannot open file ファイル は開けません"},
        MessageCase{"TwoArguments", FormatMessage(msg::kAssign, {"TBitmap", "TFake"}), "Cannot assign a TBitmap to a TFake"},
        MessageCase{"NumbersAfterText", FormatMessage(msg::kJpegTooLarge, {"70000", "20"}),
                    "The joined picture (70000 x 20 pixels) is too large for JPEG: at most 65500 pixels a side"},
        MessageCase{"EnglishAlready", "PNG LoadStream: Not PNG Format", "PNG LoadStream: Not PNG Format"},
        MessageCase{"UnknownJapaneseLeftAsItIs", "知らない文", "知らない文"},
        MessageCase{"PrefixOfAKnownTextIsNotIt", "ファイル x", "ファイル x"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pair registered here is not removed afterwards, so it stays in effect for the later tests in
// the process.
TEST(RegisterMessageTranslation, AddsAModulesOwnTexts) {
    RegisterMessageTranslation("テスト %d 番", "test number %d");
    EXPECT_EQ(EnglishMessage("テスト 42 番"), "test number 42");
}

}  // namespace
}  // namespace palimora

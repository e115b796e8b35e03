/*
 * Tests the loader in two parts. MatchSignature, which names an ImageKind from a file's first
 * bytes, is checked against a table of accepted and rejected byte runs. LoadImageFile, which
 * decodes through the fake codecs registered before each test, is checked for the width-first
 * caption it returns and for when it leaves the target bitmap untouched. Files that are too short,
 * missing or folders give no caption. An unknown signature gives the size the target already
 * holds, and decoder and open errors are thrown with the target unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/FakeCodecs.h"

namespace palimora {
namespace {

using testing::FakePicture;
using testing::TempDir;
using testing::WriteFileBytes;

class Loader : public ::testing::Test {
protected:
    void SetUp() override { testing::RegisterFakeCodecs(); }
    TempDir dir;
};

// Bytes to match and the kind expected, with nullopt where no kind may be reported.
struct SignatureCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<ImageKind> kind;
};

class Signature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Signature, MatchesFirstBytesOnly) {
    const auto& c = GetParam();
    EXPECT_EQ(MatchSignature(c.bytes.data(), c.bytes.size()), c.kind);
}

// Four bytes is the least a match needs, since TooShort fails with three. JPEG needs only its
// first byte, but the JXL codestream pair is tested first. The container forms need their whole
// prefix, and HEIF brands count only inside the ftyp box size given in the first four bytes, so an
// avif at offset 20 lies outside a 20-byte box.
INSTANTIATE_TEST_SUITE_P(
    Table, Signature,
    ::testing::Values(SignatureCase{"Bmp", {'B', 'M', 0, 0}, ImageKind::Bmp},
                      SignatureCase{"BmpBeforeAnything", {'B', 'M', 'P', 'X'}, ImageKind::Bmp},
                      SignatureCase{"Gif", {'G', 'I', 'F', '8'}, ImageKind::Gif},
                      SignatureCase{"Png", {0x89, 'P', 'N', 'G'}, ImageKind::Png},
                      SignatureCase{"PngNeedsAllFour", {0x89, 'P', 'N', 'X'}, std::nullopt},
                      SignatureCase{"JpegFirstByteOnly", {0xFF, 0, 0, 0}, ImageKind::Jpeg},
                      SignatureCase{"JxlCodestreamBeforeJpeg", {0xFF, 0x0A, 0, 0}, ImageKind::Jxl},
                      SignatureCase{"JxlContainer", {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}, ImageKind::Jxl},
                      SignatureCase{"JxlContainerCut", {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87}, std::nullopt},
                      SignatureCase{"WebP", {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'E', 'B', 'P'}, ImageKind::WebP},
                      SignatureCase{"RiffNotWebP", {'R', 'I', 'F', 'F', 9, 9, 9, 9, 'W', 'A', 'V', 'E'}, std::nullopt},
                      SignatureCase{"TiffLittle", {'I', 'I', '*', 0}, ImageKind::Tiff},
                      SignatureCase{"TiffBig", {'M', 'M', 0, '*'}, ImageKind::Tiff},
                      SignatureCase{"BigTiff", {'I', 'I', '+', 0}, ImageKind::Tiff},
                      SignatureCase{"HeicMajorBrand", {0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}, ImageKind::Heif},
                      SignatureCase{"AvifCompatibleBrand", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'x', 'x', 'x', 'x', 0, 0, 0, 0,
                                                            'm', 'p', '4', '1', 'a', 'v', 'i', 'f'}, ImageKind::Heif},
                      SignatureCase{"BrandPastFtypBox", {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0,
                                                         'm', 'p', '4', '1', 'a', 'v', 'i', 'f'}, std::nullopt},
                      SignatureCase{"Mp4Video", {0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0}, std::nullopt},
                      SignatureCase{"Text", {'h', 'e', 'l', 'l'}, std::nullopt},
                      SignatureCase{"TooShort", {'B', 'M', 0}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Loader, DecodedFileGivesWidthFirstCaption) {
    WriteFileBytes(dir.File("a.jpg"), FakePicture(1, 200, 1, 2, 3));
    TBitmap target;
    // The caption puts width first: 1 wide, 200 high.
    EXPECT_EQ(LoadImageFile(dir.File("a.jpg"), target), "1 * 200");
    EXPECT_EQ(target.Width(), 1);
}

TEST_F(Loader, FilesNotExaminedLeaveTargetAndGiveNoCaption) {
    WriteFileBytes(dir.File("short"), {'B', 'M', 0});
    std::filesystem::create_directory(dir.Path() / "folder");
    TBitmap target;
    target.ConvertTo24Bit();
    target.SetSize(3, 4);
    // Three bytes, a missing path and a folder are not examined at all: there is no caption, and
    // the 3 x 4 target stays.
    for (const char* name : {"short", "missing", "folder"}) {
        EXPECT_EQ(LoadImageFile(dir.File(name), target), std::nullopt) << name;
        EXPECT_EQ(target.Width(), 3);
    }
}

TEST_F(Loader, UnknownSignatureKeepsTargetAndReportsItsSize) {
    WriteFileBytes(dir.File("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
    TBitmap fresh;
    // The file is readable but unrecognised, so the target is left alone and its current size is
    // reported, 0 * 0 for a fresh bitmap.
    EXPECT_EQ(LoadImageFile(dir.File("notes.txt"), fresh), "0 * 0");
    TBitmap held;
    held.ConvertTo24Bit();
    held.SetSize(7, 2);
    EXPECT_EQ(LoadImageFile(dir.File("notes.txt"), held), "7 * 2");
}

TEST_F(Loader, DecoderErrorTravelsAndLeavesTargetAsItWas) {
    WriteFileBytes(dir.File("bad.bmp"), {'B', 'M', 0, 0});
    TBitmap target;
    target.ConvertTo24Bit();
    target.SetSize(2, 2);
    // The decoder's throw reaches the caller, and the 2 x 2 target is kept.
    EXPECT_THROW(LoadImageFile(dir.File("bad.bmp"), target), EInvalidGraphic);
    EXPECT_EQ(target.Width(), 2);
}

TEST_F(Loader, UnreadableFileFailsWithItsPath) {
    // Root ignores file permissions, so the open would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    std::string path = dir.File("locked.bmp");
    WriteFileBytes(path, FakePicture(1, 1, 0, 0, 0));
    std::filesystem::permissions(path, std::filesystem::perms::none);
    TBitmap target;
    try {
        LoadImageFile(path, target);
        FAIL();
    } catch (const EFOpenError& e) {
        // The message carries the full path of the file that could not be opened.
        EXPECT_EQ(e.Message(), "ファイル " + path + " は開けません");
    }
}

}  // namespace
}  // namespace palimora

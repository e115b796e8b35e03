// Decoded pixels against the library's own decompressor (djpeg -dct int):
// the shared corpus of the library's test images, and generated files of
// every output road (colour, gray quantized to 236 levels, colour quantized
// for 8-bit output). The quantized roads are exact too, since djpeg asked
// for 236 colours runs the same quantizer with the same dithering.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "codecs/jpeg/JpegPicture.h"
#include "core/Errors.h"
#include "core/Stream.h"
#include "jpeg/JpegTestUtil.h"

namespace palimora {
namespace {

using testing::JpegRecipe;
using testing::Pnm;
using testing::TempDir;

// djpeg's picture of a file: plain for colour, quantized to 236 levels for
// gray (or for colour when eightBit); false when djpeg refuses the file.
bool Reference(const std::string& path, bool eightBit, const TempDir& dir, Pnm& pnm) {
    std::string out = dir.File("ref.pnm");
    // The reference always lands in the same file, so the second djpeg run for a gray picture
    // overwrites the first. The output and input paths are single-quoted so that a space inside a
    // path stays part of one shell argument.
    std::string base = "djpeg -dct int -pnm -outfile '" + out + "' ";
    // With eightBit the first run already asks for 236 colours. Otherwise it gives the plain
    // picture. A non-zero exit status is taken as djpeg refusing the file, and the caller then
    // expects our decoder to refuse it too.
    if (testing::RunQuiet(base + (eightBit ? "-colors 236 '" : "'") + path + "'") != 0) return false;
    if (!testing::ReadPnm(out, pnm)) return false;
    // Only one channel and no eightBit means a gray file. Our decoder always quantizes gray to 236
    // levels, so djpeg is run again with -colors 236 to get the same dithered picture. With
    // eightBit the first run has already done this.
    if (pnm.channels == 1 && !eightBit) {
        if (testing::RunQuiet(base + "-colors 236 '" + path + "'") != 0) return false;
        if (!testing::ReadPnm(out, pnm)) return false;
    }
    return true;
}

// Compares our decode of the file with djpeg's, pixel for pixel.
void ExpectSameAsLibrary(const std::string& path, bool eightBit) {
    TempDir dir;
    Pnm pnm;
    // The reference is made first because its verdict chooses which branch below applies.
    bool libraryDecodes = Reference(path, eightBit, dir, pnm);
    TJpegPicture picture;
    picture.SetEightBitOutput(eightBit);
    TBitmap decoded;
    // djpeg refused the file, so ours must fail with EJpegError too. The throw may come from
    // loading or from the copy that decodes, and either one passes.
    if (!libraryDecodes) {
        EXPECT_THROW(
            {
                picture.LoadFromPath(path);
                decoded.CopyImageFrom(picture);
            },
            EJpegError)
            << path;
        return;
    }
    picture.LoadFromPath(path);
    decoded.CopyImageFrom(picture);
    ASSERT_EQ(decoded.Width(), pnm.width) << path;
    ASSERT_EQ(decoded.Height(), pnm.height) << path;
    // Gray output is always quantized, and colour is quantized only when eightBit is set. Example:
    // a gray file with eightBit false gives pnm.channels 1, so Bits8 is expected.
    bool quantized = eightBit || pnm.channels == 1;
    EXPECT_EQ(decoded.Layout(), quantized ? PixelLayout::Bits8 : PixelLayout::Bits24) << path;
    if (quantized) {
        // 236 is a ceiling here, because colour quantization may use fewer entries.
        EXPECT_LE(decoded.Palette().size(), 236u) << path;
    }
    std::vector<uint8_t> ours = testing::RgbSamples(decoded);
    std::vector<uint8_t> theirs;
    if (pnm.channels == 1) {
        // A gray PNM holds one sample per pixel, so each sample is repeated into three equal
        // channels, for example 128 becomes 128,128,128. This matches the gray palette, whose red,
        // green and blue are equal.
        for (uint8_t v : pnm.samples) theirs.insert(theirs.end(), {v, v, v});
    } else {
        theirs = pnm.samples;
    }
    // The sizes must agree first, because std::mismatch reads theirs for as many samples as ours
    // has.
    ASSERT_EQ(ours.size(), theirs.size()) << path;
    auto mismatch = std::mismatch(ours.begin(), ours.end(), theirs.begin());
    // The reported position counts samples, so divide it by three to get the pixel.
    EXPECT_TRUE(mismatch.first == ours.end())
        << path << ": first difference at sample " << (mismatch.first - ours.begin());
}

bool HaveDjpeg() { return testing::HaveTool("djpeg"); }

TEST(JpegConformance, CorpusDecodesLikeTheLibrary) {
    if (!HaveDjpeg()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    std::filesystem::path corpus = testing::SharedCorpus();
    // An empty corpus path stays empty. The check below then skips, instead of looking for
    // ext/jpeg relative to the working directory.
    std::filesystem::path folder = corpus.empty() ? corpus : corpus / "ext" / "jpeg";
    // The error_code overload makes a failing status query return false rather than throw.
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        GTEST_SKIP() << "shared corpus ext/jpeg is absent";
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        // The extension match is case-sensitive, so files ending in ".JPG" are not collected.
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(entry.path().string());
    }
    // The order of a directory walk is unspecified, so sorting gives a repeatable order of checks.
    std::sort(files.begin(), files.end());
    // A corpus folder that is present but holds no JPEG counts as a failure, not a skip.
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file);
        // Each file is checked on both output roads: plain or gray, then 8-bit.
        ExpectSameAsLibrary(file, false);
        ExpectSameAsLibrary(file, true);
    }
}

struct GeneratedCase {
    const char* name;
    JpegRecipe recipe;
    bool eightBit;
};

class Generated : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(Generated, DecodesLikeTheLibrary) {
    if (!HaveDjpeg()) GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    const GeneratedCase& c = GetParam();
    TempDir dir;
    // A gradient of the recipe's size and component count is encoded, then written to disk,
    // because both decoders read it from a path.
    testing::WriteFileBytes(dir.File("in.jpg"),
                            testing::MakeJpeg(c.recipe, testing::GradientSamples(c.recipe.width, c.recipe.height,
                                                                               c.recipe.components)));
    ExpectSameAsLibrary(dir.File("in.jpg"), c.eightBit);
}

// One component selects grayscale input and any other count selects RGB. Quality is fixed at 75.
JpegRecipe Recipe(int width, int height, int components, bool progressive = false) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.components = components;
    recipe.in = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    recipe.quality = 75;
    recipe.progressive = progressive;
    return recipe;
}

// 67x45 and 53x41 are not multiples of 8 or 16, so blocks on the right and bottom edges are
// partial. 300x1 and 1x70 test a picture one block high and one block wide. Only colour gets
// eight-bit cases, because gray is quantized on the plain road already.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, Generated,
    ::testing::Values(GeneratedCase{"Colour", Recipe(67, 45, 3), false},
                      GeneratedCase{"ColourProgressive", Recipe(67, 45, 3, true), false},
                      GeneratedCase{"ColourOneRow", Recipe(300, 1, 3), false},
                      GeneratedCase{"ColourOneColumn", Recipe(1, 70, 3), false},
                      GeneratedCase{"Gray", Recipe(53, 41, 1), false},
                      GeneratedCase{"GrayProgressive", Recipe(53, 41, 1, true), false},
                      GeneratedCase{"ColourEightBit", Recipe(67, 45, 3), true},
                      GeneratedCase{"ColourEightBitProgressive", Recipe(67, 45, 3, true), true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

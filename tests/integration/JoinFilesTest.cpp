// Joins made of real files through the real codecs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Join.h"
#include "support/ReferenceJoin.h"
#include "core/Loader.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;

// A 24-bit bottom-up bitmap file of one colour.
std::vector<uint8_t> SolidBmp(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    // Each row is padded to a multiple of 4 bytes: width 30 gives 90 bytes rounded up to 92, while
    // width 100 gives exactly 300.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f{'B', 'M'};
    // The file size counts the 54 header bytes (14 for the file header, 40 for the info header)
    // plus every padded row: 54 + 300 * 50 = 15054 for the 100 x 50 picture.
    le(f, 54 + stride * height, 4);
    le(f, 0, 4);
    le(f, 54, 4);
    le(f, 40, 4);
    le(f, width, 4);
    // A positive height marks the rows as stored bottom-up; with one colour throughout, the row
    // order cannot show in the result.
    le(f, height, 4);
    le(f, 1, 2);
    le(f, 24, 2);
    // Compression (0, uncompressed), image size, the two resolutions and the two colour counts,
    // all left zero.
    for (int i = 0; i < 6; ++i) le(f, 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) f.insert(f.end(), {b, g, r});
        f.resize(f.size() + stride - 3 * width, 0);
    }
    return f;
}

// Writes a one-colour picture through the join's own encoder row.
void SolidEncoded(const std::string& path, int format, int width, int height, uint8_t b, uint8_t g,
                  uint8_t r) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    picture.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = picture.RowBytes(y) + 3 * x;
            p[0] = b, p[1] = g, p[2] = r;
        }
    // The single picture goes through SaveJoinedImage at quality 95, so the file is written by the
    // same encoder a join uses.
    SaveJoinedImage(path, picture, {1, format, 95, {}});
}

class RealJoin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }

    // Colour of the decoded output at (x, y) is within tolerance of b, g, r.
    static void ExpectColour(const TBitmap& image, int x, int y, int b, int g, int r, int tolerance) {
        const uint8_t* p = image.RowBytes(y) + 3 * x;
        EXPECT_NEAR(p[0], b, tolerance) << x << "," << y;
        EXPECT_NEAR(p[1], g, tolerance) << x << "," << y;
        EXPECT_NEAR(p[2], r, tolerance) << x << "," << y;
    }

    TempDir dir;
};

TEST_F(RealJoin, BmpAndJpegJoinIntoJpegBothWays) {
    testing::WriteFileBytes(dir.File("red.bmp"), SolidBmp(100, 50, 0, 0, 255));
    SolidEncoded(dir.File("blue.jpg"), 0, 30, 80, 255, 0, 0);
    struct Way {
        int direction;
        int width, height;
        int whiteX, whiteY;  // a point no picture covers
        int blueX, blueY;    // a point of the second picture
    };
    // Side by side (direction 1), the 100 x 50 red and the 30 x 80 blue give 130 x 80 and leave
    // (50, 65) uncovered below the red. One under another (direction 0), they give 100 x 130 and
    // leave (80, 100) uncovered to the right of the narrower blue.
    for (Way way : {Way{1, 130, 80, 50, 65, 115, 65}, Way{0, 100, 130, 80, 100, 15, 100}}) {
        std::string out = dir.File("out" + std::to_string(way.direction) + ".jpg");
        FileList files{dir.File("red.bmp"), dir.File("blue.jpg")};
        JoinFiles(out, files, {way.direction, 0, 90, {}});
        TBitmap joined;
        ASSERT_EQ(LoadImageFile(out, joined),
                  std::to_string(way.width) + " * " + std::to_string(way.height));
        joined.ConvertTo24Bit();
        // The first picture sits at the origin in both directions, so (10, 10) is red; a tolerance
        // of 12 absorbs JPEG loss.
        ExpectColour(joined, 10, 10, 0, 0, 255, 12);
        ExpectColour(joined, way.whiteX, way.whiteY, 255, 255, 255, 12);
        ExpectColour(joined, way.blueX, way.blueY, 255, 0, 0, 12);
    }
}

}  // namespace
}  // namespace palimora

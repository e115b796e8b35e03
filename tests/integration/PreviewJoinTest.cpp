// The result preview's composition against the join itself: the same
// layout drawn at a reduced scale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "codecs/Codecs.h"
#include "codecs/jpeg/JpegEncode.h"
#include "core/Bitmap.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "core/PreviewJoin.h"
#include "core/Stream.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;

// Channels in the order a 24-bit bitmap file stores them.
struct Bgr {
    uint8_t b, g, r;
};

// A 24-bit top-down bitmap file whose pixels come from colour.
std::vector<uint8_t> PatternBmp(int width, int height, const std::function<Bgr(int x, int y)>& colour) {
    auto le = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    // Rows are padded to 4 bytes; the widths used here (64, 32, 48, 16) times 3 are already
    // multiples of 4, so they need no padding.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> f{'B', 'M'};
    le(f, 54 + stride * static_cast<uint32_t>(height), 4);
    le(f, 0, 4);
    le(f, 54, 4);
    le(f, 40, 4);
    le(f, static_cast<uint32_t>(width), 4);
    // A negative height marks the rows as top-down, so the first row written is y = 0. The cast
    // keeps the two's-complement bits of -height.
    le(f, static_cast<uint32_t>(-height), 4);
    le(f, 1, 2);
    le(f, 24, 2);
    for (int i = 0; i < 6; ++i) le(f, 0, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Bgr c = colour(x, y);
            f.insert(f.end(), {c.b, c.g, c.r});
        }
        f.resize(f.size() + stride - 3 * static_cast<uint32_t>(width), 0);
    }
    return f;
}

// Squares of 8 pixels in two colours of the picture's own: any shift or
// mirror of a picture in the preview shows.
std::string Checker(const TempDir& dir, const std::string& name, int width, int height, uint8_t tone) {
    std::string path = dir.File(name);
    testing::WriteFileBytes(path, PatternBmp(width, height, [tone](int x, int y) {
        // Both colours depend on tone, so each picture's checker differs from the others, and a
        // picture drawn in another's place fails the comparison.
        return ((x / 8 + y / 8) % 2) ? Bgr{tone, 40, 200} : Bgr{20, tone, static_cast<uint8_t>(255 - tone)};
    }));
    return path;
}

// Builds the real join as PNG, loads it back and converts it to 24 bits, so rows compare three
// bytes per pixel.
TBitmap Joined(const std::string& target, FileList files, int direction, const LayoutSettings& layout) {
    JoinOptions options;
    options.format = 1;  // PNG: lossless, so pixels compare exactly
    options.direction = direction;
    options.layout = layout;
    JoinFiles(target, files, options);
    TBitmap out;
    EXPECT_TRUE(LoadImageFile(target, out));
    out.ConvertTo24Bit();
    return out;
}

class PreviewJoin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }
    TempDir dir_;
};

// Every position of the join is a multiple of 4 and every square is 8
// pixels, so the quarter-size preview must equal the join sampled every
// fourth pixel, exactly.
TEST_F(PreviewJoin, QuarterScaleEqualsTheJoinSampledEveryFourthPixel) {
    const std::string a = Checker(dir_, "a.bmp", 64, 32, 10);
    const std::string b = Checker(dir_, "b.bmp", 32, 48, 90);
    const std::string c = Checker(dir_, "c.bmp", 48, 16, 170);
    const std::string d = Checker(dir_, "d.bmp", 16, 64, 250);
    const std::string text = dir_.File("notes.bmp");
    testing::WriteFileBytes(text, {'t', 'e', 'x', 't', '!'});  // examined, unrecognised: adds nothing
    const std::string missing = dir_.File("gone.bmp");
    const struct {
        const char* name;
        FileList files;
        int direction;
        LayoutSettings layout;
    } cases[] = {
        {"one under another", {a, b, c}, 0, {}},
        {"side by side, reordered", {c, a, b}, 1, {}},
        {"centred with spacing and margin", {a, b, c, d}, 1, {1, 8, 12, 0x336699, 0}},
        {"bottom-aligned grid of two", {d, c, b, a}, 0, {2, 4, 4, 0x000000, 2}},
        {"grid of three with a missing and an unreadable entry", {a, missing, b, text, c, d}, 1, {1, 0, 8, 0xFFFFFF, 3}},
    };
    PreviewCache cache;  // one cache across the changes, as the window keeps it
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Every case rewrites the same target path.
        const TBitmap full = Joined(dir_.File("joined.png"), k.files, k.direction, k.layout);
        // Unless both sides divide by 4, the quarter-size preview could not match the sampled join
        // exactly.
        ASSERT_EQ(full.Width() % 4, 0);
        ASSERT_EQ(full.Height() % 4, 0);
        // Build hands the joined size to the callback and draws the preview at the size it
        // returns. Here the callback also checks that the preview's layout agrees with the real
        // join's size.
        PreviewCache::Result preview = cache.Build(k.files, k.direction, k.layout, [&](PictureSize joined) {
            EXPECT_EQ(joined.width, full.Width());
            EXPECT_EQ(joined.height, full.Height());
            return PictureSize{joined.width / 4, joined.height / 4};
        });
        ASSERT_EQ(preview.picture.Width(), full.Width() / 4);
        ASSERT_EQ(preview.picture.Height(), full.Height() / 4);
        EXPECT_EQ(preview.picture.Layout(), PixelLayout::Bits24);
        int wrong = 0;
        for (int32_t y = 0; y < preview.picture.Height(); ++y) {
            const uint8_t* got = preview.picture.RowBytes(y);
            // Preview row y is join row 4y, and each preview pixel x steps 12 bytes (4 pixels of 3
            // bytes) into that row.
            const uint8_t* want = full.RowBytes(y * 4);
            for (int32_t x = 0; x < preview.picture.Width(); ++x)
                if (std::memcmp(got + 3 * x, want + 12 * x, 3) != 0 && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PreviewJoin, FollowsAFileThatChangedAndLeavesOutOneThatFailsToLoad) {
    const std::string a = Checker(dir_, "a.bmp", 16, 16, 10);
    PreviewCache cache;
    // A callback that returns the joined size unchanged gives a full-scale preview, so preview
    // widths equal join widths.
    auto same = [](PictureSize joined) { return joined; };
    EXPECT_EQ(cache.Build({a}, 1, {}, same).picture.Width(), 16);
    Checker(dir_, "a.bmp", 24, 16, 10);
    // After a.bmp is rewritten 24 wide at the same path, the cache must not answer with the
    // 16-wide picture.
    EXPECT_EQ(cache.Build({a}, 1, {}, same).picture.Width(), 24);

    // A header that promises more rows than the file holds: the join would
    // fail on it; the preview shows the others.
    const std::string b = Checker(dir_, "b.bmp", 8, 8, 90);
    std::vector<uint8_t> cut = testing::ReadFileBytes(Checker(dir_, "cut.bmp", 64, 64, 50));
    // Cutting to 100 bytes keeps the 54-byte header of the 64 x 64 file but very little of its
    // pixel data.
    cut.resize(100);
    testing::WriteFileBytes(dir_.File("cut.bmp"), cut);
    PreviewCache::Result result = cache.Build({a, dir_.File("cut.bmp"), b}, 1, {}, same);
    // Side by side, the cut file is left out: a, now 24 wide, plus b at 8 wide gives 32.
    EXPECT_EQ(result.joinedWidth, 32);
    EXPECT_EQ(result.picture.Width(), 32);
}

TEST_F(PreviewJoin, JpegsAreDecodedReducedAndMatchTheFullDecode) {
    TBitmap raster;
    raster.AllocateStorage(160, 96, PixelLayout::Bits24, true, TBitmap::Fill::Zero);
    for (int32_t y = 0; y < 96; ++y)
        for (int32_t x = 0; x < 160; ++x) {
            uint8_t* p = raster.RowBytes(y) + 3 * x;
            // Blue switches at x = 80 and green at y = 48, so each quadrant is one flat colour.
            p[0] = x < 80 ? 30 : 220;
            p[1] = y < 48 ? 60 : 180;
            p[2] = 128;
        }
    TMemoryStream bytes;
    jpeg::EncodeJpeg(raster, 95, bytes);
    const std::string path = dir_.File("p.jpg");
    testing::WriteFileBytes(path, bytes.Bytes());
    for (int divisor : {1, 2, 4, 8}) {
        SCOPED_TRACE(divisor);
        // Each divisor asks for a picture reduced by that factor: 160 x 96 at divisor 8 becomes 20
        // x 12.
        PreviewPicture reduced = LoadPreviewPicture(path, {160, 96}, divisor);
        ASSERT_EQ(reduced.reduced.Width(), 160 / divisor);
        ASSERT_EQ(reduced.reduced.Height(), 96 / divisor);
        // The middle of each quadrant keeps its colour.
        for (auto [x, y] : {std::pair{40, 24}, {120, 24}, {40, 72}, {120, 72}}) {
            // Quadrant centres scale with the divisor, e.g. (120, 72) at divisor 8 reads (15, 9).
            // The tolerance of 6 allows for reduced decoding and JPEG loss.
            const uint8_t* got = reduced.reduced.RowBytes(y / divisor) + 3 * (x / divisor);
            const uint8_t* want = raster.RowBytes(y) + 3 * x;
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 6) << x << "," << y;
        }
    }
}

TEST(PreviewDivisor, IsTheLargestThatDoesNotEnlarge) {
    // DivisorFor picks the largest of 1, 2, 4 and 8 whose reduction 1/divisor is still at least
    // the scale. For 0.3 it gives 2, because 1/4 = 0.25 would shrink below 0.3; 0.01 stops at 8.
    const std::pair<double, int> cases[] = {{1.0, 1}, {0.6, 1}, {0.5, 2}, {0.3, 2}, {0.25, 4}, {0.2, 4},
                                            {0.125, 8}, {0.01, 8}};
    for (auto [scale, divisor] : cases) EXPECT_EQ(DivisorFor(scale), divisor) << scale;
}

}  // namespace
}  // namespace palimora

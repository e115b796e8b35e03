// Layouts of the join (alignment, spacing, margin, background, lines)
// against a composition painted independently here, pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/FakeCodecs.h"
#include "core/Join.h"

namespace palimora {
namespace {

using testing::EncoderState;
using testing::FakePicture;
using testing::TempDir;
using testing::WriteFileBytes;

// Width and height of one input picture in pixels; a zero in either makes Compose leave the
// picture out of the layout entirely.
struct Size {
    int w, h;
};

// One parameterised case: name becomes the test name suffix, direction picks the join axis, and
// pictures lists the inputs in join order, each written in its own Colour.
struct LayoutCase {
    const char* name;
    int direction;  // 0 one under another, 1 side by side
    // Fields in the order noted above INSTANTIATE_TEST_SUITE_P; the test copies them onto
    // JoinOptions after constructing it.
    LayoutSettings layout;
    std::vector<Size> pictures;
};

// One output pixel in the B, G, R byte order the test reads from the encoded bitmap; the defaulted
// == compares all three bytes.
struct Pixel {
    uint8_t b, g, r;
    bool operator==(const Pixel&) const = default;
};

// The colour of picture i.
Pixel Colour(size_t i) { return {static_cast<uint8_t>(10 + i), static_cast<uint8_t>(100 + 3 * i), 200}; }

// The joined picture painted from the rules as a user would state them.
std::vector<std::vector<Pixel>> Compose(const LayoutCase& c) {
    // Any nonzero direction counts as side by side, as in JoinFiles; lines are then rows laid left
    // to right, otherwise columns laid top to bottom.
    const bool side = c.direction != 0;
    const int spacing = c.layout.spacing, margin = c.layout.margin;
    // Indices of pictures with positive width and height. Colour still uses the original index, so
    // a hidden picture shifts no colours but frees its grid slot: in
    // EmptyPictureTakesNoPlaceInTheGrid the {0, 3} picture is skipped and the rows become pictures
    // 0 and 2, then 3.
    std::vector<size_t> shown;
    for (size_t i = 0; i < c.pictures.size(); ++i)
        if (c.pictures[i].w > 0 && c.pictures[i].h > 0) shown.push_back(i);
    // A wrapAfter of zero or less means one line holding every shown picture; a wrap longer than
    // the list also gives one line, since the last chunk is cut at shown.size().
    size_t perLine = c.layout.wrapAfter > 0 ? static_cast<size_t>(c.layout.wrapAfter) : shown.size();
    std::vector<std::vector<size_t>> lines;
    for (size_t at = 0; at < shown.size(); at += perLine)
        lines.emplace_back(shown.begin() + static_cast<long>(at),
                           shown.begin() + static_cast<long>(std::min(shown.size(), at + perLine)));
    // Row heights and widths (side by side), or column widths and heights.
    std::vector<int> depth;
    // Length of the longest line along the join axis, which with both margins sets the canvas size
    // in that direction.
    int longest = 0;
    for (const auto& line : lines) {
        // d is the line's depth (its tallest picture side by side, its widest otherwise); length
        // adds spacing only between neighbours, never before the first picture.
        int d = 0, length = 0;
        for (size_t k = 0; k < line.size(); ++k) {
            const Size& s = c.pictures[line[k]];
            d = std::max(d, side ? s.h : s.w);
            length += (side ? s.w : s.h) + (k ? spacing : 0);
        }
        depth.push_back(d);
        longest = std::max(longest, length);
    }
    // Extent across the lines: both margins, each line's depth, and spacing between lines. For
    // EverythingSideBySide (margin 3, spacing 2, rows of depth 3, 4 and 2, longest row 2 + 2 + 5 =
    // 9) this gives 6 + 9 + 4 = 19 high and 9 + 6 = 15 wide.
    int across = 2 * margin;
    for (size_t l = 0; l < depth.size(); ++l) across += depth[l] + (l ? spacing : 0);
    const int width = side ? longest + 2 * margin : across;
    const int height = side ? across : longest + 2 * margin;
    // background is read as 0xRRGGBB, low byte blue and high byte red, so 0x102030 paints B 0x30,
    // G 0x20, R 0x10.
    const Pixel bg{static_cast<uint8_t>(c.layout.background), static_cast<uint8_t>(c.layout.background >> 8),
                   static_cast<uint8_t>(c.layout.background >> 16)};
    // Indexed canvas[y][x]; every pixel starts as background, so margins, gaps and alignment slack
    // keep that colour.
    std::vector<std::vector<Pixel>> canvas(static_cast<size_t>(height), std::vector<Pixel>(static_cast<size_t>(width), bg));
    int lineStart = margin;
    for (size_t l = 0; l < lines.size(); ++l) {
        int along = margin;
        for (size_t i : lines[l]) {
            const Size& s = c.pictures[i];
            int slack = depth[l] - (side ? s.h : s.w);
            // align 1 centres with the slack rounded down, 2 pushes to the far side (bottom or
            // right), anything else keeps the start. A picture 3 high in a row of depth 6 has
            // slack 3 and lands 1 pixel down when centred.
            int offset = c.layout.align == 1 ? slack / 2 : c.layout.align == 2 ? slack : 0;
            int x0 = side ? along : lineStart + offset;
            int y0 = side ? lineStart + offset : along;
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) canvas[static_cast<size_t>(y0 + y)][static_cast<size_t>(x0 + x)] = Colour(i);
            // Each picture advances its line by its own length plus spacing, so lines are packed
            // rather than laid on a shared column grid.
            along += (side ? s.w : s.h) + spacing;
        }
        lineStart += depth[l] + spacing;
    }
    return canvas;
}

// Fixture for the layout cases: the fake codecs are registered before each run, and dir holds the
// inputs and the output.
class JoinLayoutCases : public ::testing::TestWithParam<LayoutCase> {
protected:
    void SetUp() override { testing::RegisterFakeCodecs(); }
    TempDir dir;
};

TEST_P(JoinLayoutCases, EqualTheIndependentComposition) {
    const LayoutCase& c = GetParam();
    FileList files;
    // Input i is written as file pi, a fake picture of its size filled with Colour(i); sizes pass
    // through uint8_t, so every case keeps them below 256.
    for (size_t i = 0; i < c.pictures.size(); ++i) {
        Pixel p = Colour(i);
        std::string path = dir.File("p" + std::to_string(i));
        WriteFileBytes(path, FakePicture(static_cast<uint8_t>(c.pictures[i].w), static_cast<uint8_t>(c.pictures[i].h),
                                         p.b, p.g, p.r));
        files.push_back(path);
    }
    // The same join runs with one and with three threads, and both results must equal the same
    // composition.
    for (unsigned threads : {1u, 3u}) {
        // Positional fields are direction, format 1 as used for png output, quality 70, no caption
        // callback and the thread count; the layout is set separately below.
        JoinOptions options{c.direction, 1, 70, {}, threads};
        options.layout = c.layout;
        JoinFiles(dir.File("out.png"), files, options);
        // The bitmap the fake encoder last received is what JoinFiles produced for this run.
        const TBitmap& out = EncoderState().last;
        auto expected = Compose(c);
        ASSERT_EQ(out.Height(), static_cast<int>(expected.size()));
        ASSERT_EQ(out.Width(), static_cast<int>(expected[0].size()));
        // wrong caps the reports at five mismatching pixels per run so a broken layout does not
        // flood the log; the first mismatch already fails the test.
        int wrong = 0;
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) {
                // The output holds 3 bytes per pixel in B, G, R order.
                const uint8_t* q = out.RowBytes(y) + 3 * x;
                if (!(Pixel{q[0], q[1], q[2]} == expected[static_cast<size_t>(y)][static_cast<size_t>(x)]) && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " with " << threads << " threads";
            }
    }
}

// {align, spacing, margin, background, wrapAfter}
INSTANTIATE_TEST_SUITE_P(
    Layouts, JoinLayoutCases,
    ::testing::Values(
        LayoutCase{"DefaultsSideBySide", 1, {}, {{4, 5}, {3, 2}, {2, 7}}},
        LayoutCase{"DefaultsOneUnderAnother", 0, {}, {{4, 5}, {3, 2}, {2, 7}}},
        LayoutCase{"CentreOddDifferenceSideBySide", 1, {1, 0, 0, 0xFFFFFF, 0}, {{2, 6}, {3, 3}, {1, 2}}},
        LayoutCase{"CentreOddDifferenceOneUnderAnother", 0, {1, 0, 0, 0xFFFFFF, 0}, {{6, 2}, {3, 3}, {2, 1}}},
        LayoutCase{"EndSideBySide", 1, {2, 0, 0, 0xFFFFFF, 0}, {{2, 6}, {3, 3}}},
        LayoutCase{"EndOneUnderAnother", 0, {2, 0, 0, 0xFFFFFF, 0}, {{6, 2}, {3, 3}}},
        LayoutCase{"SpacingAlone", 1, {0, 3, 0, 0xFFFFFF, 0}, {{2, 2}, {2, 4}, {1, 1}}},
        LayoutCase{"MarginAlone", 0, {0, 0, 2, 0xFFFFFF, 0}, {{2, 2}, {4, 1}}},
        LayoutCase{"BackgroundAlone", 1, {0, 0, 0, 0x102030, 0}, {{2, 5}, {3, 2}}},
        LayoutCase{"GreyBackgroundPaintedInOneRun", 0, {0, 1, 1, 0x808080, 0}, {{2, 5}, {3, 2}}},
        LayoutCase{"GridSideBySideShortLastRow", 1, {0, 0, 0, 0xFFFFFF, 2}, {{2, 3}, {4, 1}, {1, 2}, {3, 3}, {2, 2}}},
        LayoutCase{"GridOneUnderAnotherShortLastColumn", 0, {0, 0, 0, 0xFFFFFF, 2},
                   {{2, 3}, {4, 1}, {1, 2}, {3, 3}, {2, 2}}},
        LayoutCase{"EverythingSideBySide", 1, {1, 2, 3, 0x00FF00, 2}, {{2, 3}, {5, 1}, {1, 4}, {3, 3}, {2, 2}}},
        LayoutCase{"EverythingOneUnderAnother", 0, {2, 1, 2, 0xFF0000, 3},
                   {{2, 3}, {5, 1}, {1, 4}, {3, 3}, {2, 2}, {1, 1}, {4, 2}}},
        LayoutCase{"EmptyPictureTakesNoPlaceInTheGrid", 1, {0, 1, 0, 0x000000, 2}, {{2, 2}, {0, 3}, {3, 1}, {1, 1}}},
        LayoutCase{"WrapLongerThanTheListIsOneLine", 1, {1, 1, 1, 0xFFFFFF, 50}, {{2, 2}, {3, 5}}},
        // Taller than a band of rows: cells and gaps cross band boundaries.
        LayoutCase{"TallPicturesAcrossBands", 0, {1, 5, 7, 0x123456, 2}, {{3, 40}, {9, 17}, {5, 33}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

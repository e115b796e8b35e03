// LZW decoding of frame data: code sequences, table growth and limits,
// fill values, interlaced row order and the bit reader across sub-blocks.
#include <gtest/gtest.h>

#include <typeinfo>
#include <sys/resource.h>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifLzw.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "gif/GifBuilder.h"
#include "gif/GifTestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::CodeWriter;
using testing::GifBuilder;
using testing::LoadGif;

// One-frame GIF around the given image data: screen = frame size.
Bytes OneFrame(uint16_t width, uint16_t height, int minimumCodeSize, const Bytes& data,
               size_t subBlockSize = 255, bool interlaced = false) {
    return GifBuilder()
        .Header(width, height, 256)
        .Image(0, 0, width, height, 0, interlaced)
        .Data(minimumCodeSize, data, subBlockSize)
        .Trailer()
        .Take();
}

Bytes Pixels(const Bytes& gif) { return testing::FramePixels(LoadGif(gif)->picture->Frames[0]); }

TEST(GifLzw, TwoByTwoCodeSequenceGrowsToFourBitsAfterCodeThree) {
    // clear, 1, 2, 3 at 3 bits; the table reaches code 8, so 0 and end at 4.
    Bytes data = CodeWriter().Put(4, 3).Put(1, 3).Put(2, 3).Put(3, 3).Put(0, 4).Put(5, 4).bytes();
    auto gif = LoadGif(OneFrame(2, 2, 2, data));
    EXPECT_EQ(testing::FramePixels(gif->picture->Frames[0]), (Bytes{1, 2, 3, 0}));
    EXPECT_TRUE(gif->warnings.empty());
}

TEST(GifLzw, CodeEqualToNextFreeIsPreviousStringPlusItsFirstPixel) {
    // clear, 1, then 6 (the code being defined): 1 followed by 1 1.
    Bytes data = CodeWriter().Put(4, 3).Put(1, 3).Put(6, 3).Put(5, 3).bytes();
    EXPECT_EQ(Pixels(OneFrame(3, 1, 2, data)), (Bytes{1, 1, 1}));
}

TEST(GifLzw, EndCodeRightAfterClearIsAPixelValue) {
    // With minimum code size 8 the end code 257 is stored as its low 8 bits.
    Bytes data = CodeWriter().Put(256, 9).Put(257, 9).Put(257, 9).bytes();
    EXPECT_EQ(Pixels(OneFrame(1, 1, 8, data)), (Bytes{1}));
}

TEST(GifLzw, ClearAndEndOnlyGiveTheEndCodeAsFirstPixelThenTheFill) {
    // Decoding begins with a virtual clear code, so the end code is always
    // read as the first code after a clear: one pixel of its value.
    Bytes data = CodeWriter().Put(4, 3).Put(4, 3).Put(5, 3).bytes();
    EXPECT_EQ(Pixels(OneFrame(2, 2, 2, data)), (Bytes{5, 0, 0, 0}));
    Bytes onlyEnd = CodeWriter().Put(5, 3).bytes();
    EXPECT_EQ(Pixels(OneFrame(2, 2, 2, onlyEnd)), (Bytes{5, 0, 0, 0}));
}

struct FillCase {
    const char* name;
    bool transparent;
    bool interlaced;
    uint8_t expectedFill;
};

class GifShortFrameFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(GifShortFrameFill, PixelsPastTheDataKeepTheFillValue) {
    const FillCase& c = GetParam();
    Bytes first(10);
    for (int i = 0; i < 10; ++i) first[i] = static_cast<uint8_t>(i + 20);
    Bytes gif = GifBuilder()
                    .Header(10, 10, 256)
                    .GraphicControl(c.transparent, 7)
                    .Image(0, 0, 10, 10, 0, c.interlaced)
                    .Pixels(first)
                    .Trailer()
                    .Take();
    Bytes pixels = Pixels(gif);
    ASSERT_EQ(pixels.size(), 100u);
    // The 10 pixels fill row 0 in both orders; every other row keeps the fill.
    EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 10), first);
    EXPECT_EQ(Bytes(pixels.begin() + 10, pixels.end()), Bytes(90, c.expectedFill));
}

INSTANTIATE_TEST_SUITE_P(Cases, GifShortFrameFill,
                         ::testing::Values(FillCase{"Transparent", true, false, 7},
                                           FillCase{"Opaque", false, false, 0},
                                           FillCase{"TransparentInterlaced", true, true, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifLzw, InterlacedRowsFollowTheFourPasses) {
    Bytes rows{10, 11, 12, 13, 14};
    // Stored order 0, 4, 2, 1, 3.
    EXPECT_EQ(Pixels(GifBuilder()
                         .Header(1, 5, 256)
                         .Image(0, 0, 1, 5, 0, true)
                         .Pixels(rows)
                         .Trailer()
                         .Take()),
              (Bytes{10, 13, 12, 14, 11}));
    EXPECT_EQ(Pixels(GifBuilder().Header(3, 1, 256).Image(0, 0, 3, 1, 0, true).Pixels({4, 5, 6}).Trailer().Take()),
              (Bytes{4, 5, 6}));
    Bytes tall(3 * 11);
    for (size_t i = 0; i < tall.size(); ++i) tall[i] = static_cast<uint8_t>(i / 3);
    Bytes decoded = Pixels(GifBuilder().Header(3, 11, 256).Image(0, 0, 3, 11, 0, true).Pixels(tall).Trailer().Take());
    const int order[] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
    for (int stored = 0; stored < 11; ++stored)
        EXPECT_EQ(decoded[static_cast<size_t>(order[stored]) * 3], stored) << "row " << order[stored];
}

// Writes codes at the widths the decoder reads them: clear, then `first`,
// then each code of `codes`, growing the width as the table grows.
class TableWriter {
public:
    explicit TableWriter(int minimumCodeSize)
        : clear_(1 << minimumCodeSize), width_(minimumCodeSize + 1), next_(clear_ + 2),
          threshold_(2 * clear_) {
        out_.Put(clear_, width_);
    }
    TableWriter& First(int code) {
        out_.Put(code, width_);
        return *this;
    }
    TableWriter& Code(int code) {
        out_.Put(code, width_);
        if (next_ <= kLzwMaxCode && ++next_ >= threshold_ && threshold_ <= kLzwMaxCode) {
            threshold_ *= 2;
            ++width_;
        }
        return *this;
    }
    TableWriter& End() {
        out_.Put(clear_ + 1, width_);
        return *this;
    }
    int Width() const { return width_; }
    Bytes bytes() const { return out_.bytes(); }

private:
    CodeWriter out_;
    int clear_, width_, next_, threshold_;
};

TEST(GifLzw, WidthStaysTwelveBitsOnceTheTableIsFull) {
    TableWriter writer(2);
    writer.First(0);
    int zeros = 1;
    for (int i = 0; i < kLzwTableSize; ++i, ++zeros) writer.Code(0);
    ASSERT_EQ(writer.Width(), kLzwMaxCodeWidth);
    writer.Code(1).Code(2).End();
    const uint16_t width = static_cast<uint16_t>(zeros + 2);
    Bytes pixels = Pixels(OneFrame(width, 1, 2, writer.bytes()));
    Bytes expected(static_cast<size_t>(zeros), 0);
    expected.push_back(1);
    expected.push_back(2);
    EXPECT_EQ(pixels, expected);
}

TEST(GifLzw, SelfReferencingEntryFailsAsCircular) {
    // clear, 6 (beyond the table: a pixel), 6 defines entry 6 with prefix 6,
    // and the next 6 meets it.
    Bytes data = CodeWriter().Put(4, 3).Put(6, 3).Put(6, 3).Put(6, 3).bytes();
    try {
        LoadGif(OneFrame(10, 1, 2, data));
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Circular decoder table entry");
    }
}

TEST(GifLzw, LongerCycleIsCutAtTheStackLimitWithoutChangingTheTable) {
    // Entries 6 -> 7 -> 6: expanding 6 fills the stack to its limit; the
    // string is cut there, no entry is added, and decoding goes on.
    Bytes data = CodeWriter()
                     .Put(4, 3)
                     .Put(7, 3)   // pixel 7, previous code 7
                     .Put(6, 3)   // defines 6 = 7 + 0: pixels 0 0 7
                     .Put(1, 3)   // defines 7 = 6 + 1; width becomes 4
                     .Put(6, 4)   // the cycle
                     .Put(2, 4)
                     .Put(5, 4)
                     .bytes();
    Bytes expected{7, 0, 0, 7, 1};
    for (int i = 0; i < kLzwStackSize / 2; ++i) {
        expected.push_back(1);
        expected.push_back(0);
    }
    expected.push_back(2);
    EXPECT_EQ(Pixels(OneFrame(static_cast<uint16_t>(expected.size()), 1, 2, data)), expected);
}

TEST(GifLzw, MinimumCodeSizeAboveElevenIsRejected) {
    Bytes data = CodeWriter().Put(1 << 12, 13).bytes();
    try {
        LoadGif(OneFrame(2, 2, kLzwMaxMinimumCodeSize + 1, data));
        FAIL() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_STREQ(e.what(), "Invalid GIF data");
    }
    Bytes elevenBits = CodeWriter().Put(2048, 12).Put(1000, 12).Put(2049, 12).bytes();
    EXPECT_EQ(Pixels(OneFrame(1, 1, kLzwMaxMinimumCodeSize, elevenBits)), (Bytes{1000 & 0xFF}));
}

// The bit reader takes a code from several short sub-blocks: with 1-byte
// sub-blocks a 12-bit code spans two refills.
class GifShortSubBlocks : public ::testing::TestWithParam<size_t> {};

TEST_P(GifShortSubBlocks, DecodeLikeOneLongSubBlock) {
    Bytes pixels(64 * 48);
    uint32_t state = 12345;
    for (auto& p : pixels) {
        state = state * 1103515245u + 12345u;
        p = static_cast<uint8_t>((state >> 16) % 200);
    }
    Bytes gif = GifBuilder().Header(64, 48, 256).Image(0, 0, 64, 48).Pixels(pixels, 8, GetParam()).Trailer().Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), pixels);
    EXPECT_TRUE(loaded->warnings.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, GifShortSubBlocks, ::testing::Values(1, 2, 3, 5, 255));

TEST(GifLzw, SubBlockClaimingMoreThanTheFileHoldsWarnsAndUsesWhatRemains) {
    Bytes data = testing::LzwEncode({1, 2, 3, 0}, 2);
    Bytes gif = GifBuilder().Header(2, 2, 4).Image(0, 0, 2, 2).Raw({2, static_cast<uint8_t>(data.size() + 40)}).Raw(data).Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(loaded->warnings, std::vector<std::string>{"Premature end of data"});
}

TEST(GifLzw, ZeroBlockBeforeTheFrameIsFullWarnsOfUnderRun) {
    Bytes data = CodeWriter().Put(4, 3).Put(1, 3).Put(2, 3).bytes();  // 9 bits, 2 bytes
    Bytes gif = GifBuilder().Header(2, 2, 4).Image(0, 0, 2, 2).Data(2, data).Trailer().Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), (Bytes{1, 2, 0, 0}));
    ASSERT_FALSE(loaded->warnings.empty());
    EXPECT_EQ(loaded->warnings.front(), "Decoder bit buffer under-run");
    EXPECT_EQ(loaded->picture->Frames.Count(), 1u);
}

TEST(GifLzw, DataEndingAtTheEndOfTheFileWithoutTerminatorDecodesFully) {
    Bytes pixels{1, 2, 3, 0, 1, 2};
    Bytes gif = GifBuilder().Header(3, 2, 4).Image(0, 0, 3, 2).Data(2, testing::LzwEncode(pixels, 2), 255, false).Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), pixels);
    EXPECT_TRUE(loaded->warnings.empty());
}

TEST(GifLzw, MissingMinimumCodeSizeKeepsTheFill) {
    Bytes gif = GifBuilder().Header(2, 2, 4).GraphicControl(true, 3).Image(0, 0, 2, 2).Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), (Bytes{3, 3, 3, 3}));
}

TEST(GifLzw, ExtraCodesInLaterSubBlocksAreMetAsBlocks) {
    // The frame is full after the first sub-block; the end code is not read,
    // so the next sub-block's size byte (0x33) is read as a block type.
    Bytes first = CodeWriter().Put(4, 3).Put(1, 3).Put(1, 3).bytes();
    Bytes gif = GifBuilder()
                    .Header(1, 1, 4)
                    .Image(0, 0, 1, 1)
                    .Raw({2, static_cast<uint8_t>(first.size())})
                    .Raw(first)
                    .Raw({0x33})
                    .Raw(Bytes(0x33, 0))
                    .Raw({0, 0x3B})
                    .Take();
    auto loaded = LoadGif(gif);
    EXPECT_EQ(loaded->picture->Frames.Count(), 1u);
    EXPECT_EQ(loaded->warnings, (std::vector<std::string>{"Unknown GIF block type", "Invalid Image trailer"}));
}

long MaxResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The shown frame must be one its data could reach: every code costs at
// least minimumCodeSize + 1 bits and gives at most kLzwMaxPixelsPerCode
// pixels. Here 4 bytes follow the minimum code size (size byte, one data
// byte, terminator, trailer): (32 / 3 + 1) * 8193 = 90123 pixels.
struct ReachCase {
    const char* name;
    uint16_t width, height;
    bool loads;
};

class GifReach : public ::testing::TestWithParam<ReachCase> {};

TEST_P(GifReach, FrameMustBeWithinTheDatasReach) {
    const ReachCase& c = GetParam();
    Bytes gif = GifBuilder().Header(c.width, c.height, 2).Image(0, 0, c.width, c.height)
                    .Data(2, CodeWriter().Put(5, 3).bytes()).Trailer().Take();
    const long before = MaxResidentKb();
    if (c.loads) {
        auto loaded = LoadGif(gif);
        EXPECT_EQ(loaded->picture->Frames[0].PixelCount(), size_t{c.width} * c.height);
        return;
    }
    try {
        LoadGif(gif);
        ADD_FAILURE() << "no failure";
    } catch (const EGifError& e) {
        EXPECT_EQ(typeid(e), typeid(EGifError));
        EXPECT_STREQ(e.what(), "Premature end of data");
    }
    // Refused before the pixels were reserved.
    EXPECT_LT(MaxResidentKb() - before, 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Bounds, GifReach,
                         ::testing::Values(ReachCase{"AtTheReachLoads", 30041, 3, true},
                                           ReachCase{"OnePixelRowPastItRefused", 22531, 4, false},
                                           ReachCase{"LargestClaimRefused", 65535, 65535, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GifLzw, ReachCountsTheBitsOfTheSmallestCode) {
    EXPECT_EQ(LzwPixelReach(0, 0), kLzwMaxPixelsPerCode);
    EXPECT_EQ(LzwPixelReach(3, 2), 9 * kLzwMaxPixelsPerCode);
    EXPECT_EQ(LzwPixelReach(3, 11), 3 * kLzwMaxPixelsPerCode);
    EXPECT_EQ(LzwPixelReach(UINT64_MAX / 4, 0), UINT64_MAX);
}

// Frames after the first are never shown: their data is walked, not
// decoded, so their claimed sizes reserve nothing and damaged codes in
// them go unnoticed; what their blocks say is still checked.
TEST(GifLzw, LaterFramesAreWalkedNotDecoded) {
    GifBuilder b;
    b.Header(2, 2, 4).Image(0, 0, 2, 2).Pixels({1, 2, 3, 0}, 2);
    for (int i = 0; i < 3; ++i) b.Image(0, 0, 65535, 65535).Data(2, CodeWriter().Put(5, 3).bytes());
    const long before = MaxResidentKb();
    auto loaded = LoadGif(b.Trailer().Take());
    EXPECT_LT(MaxResidentKb() - before, 64 * 1024);
    ASSERT_EQ(loaded->picture->Frames.Count(), 4u);
    EXPECT_EQ(testing::FramePixels(loaded->picture->Frames[0]), (Bytes{1, 2, 3, 0}));
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(loaded->picture->Frames[i].Empty());
        EXPECT_EQ(loaded->picture->Frames[i].Width(), 65535);
    }
}

TEST(GifLzw, LaterFrameErrorsOfTheBlocksStay) {
    struct Case {
        const char* name;
        Bytes second;
        const char* error;
    };
    const std::vector<Case> cases{
        {"CodeSizeAboveEleven", GifBuilder().Image(0, 0, 2, 2).Data(12, {0x01}).Trailer().Take(), "Invalid GIF data"},
        {"DescriptorCut", GifBuilder().Raw({0x2C, 0, 0, 0}).Take(), "Premature end of data"},
        {"LocalTableCut", GifBuilder().Raw({0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x81, 1, 2}).Take(), "Premature end of data"},
        {"UnknownExtension", GifBuilder().Raw({0x21, 0x77, 0}).Image(0, 0, 2, 2).Pixels({0, 0, 0, 0}, 2).Take(),
         "Unknown extension type"},
    };
    for (const Case& c : cases) {
        Bytes gif = GifBuilder().Header(2, 2, 4).Image(0, 0, 2, 2).Pixels({1, 2, 3, 0}, 2).Raw(c.second).Take();
        try {
            LoadGif(gif);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const EGifError& e) {
            EXPECT_STREQ(e.what(), c.error) << c.name;
        }
    }
}

}  // namespace
}  // namespace palimora

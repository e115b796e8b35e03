#include <gtest/gtest.h>

#include <cstring>

#include "core/Bitmap.h"
#include "core/Errors.h"

namespace palimora {
namespace {

TEST(Bitmap, NewImageIsEmptyDeviceLayout) {
    TBitmap b;
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.Layout(), PixelLayout::Device);
    EXPECT_TRUE(b.Empty());
}

TEST(Bitmap, SizingFromEmptyIsWhiteWithAlignedRows) {
    TBitmap b;
    b.ConvertTo24Bit();
    b.ChangeWidth(5);
    // No storage while the height is still 0.
    EXPECT_THROW(b.RowBytes(0), EInvalidGraphic);
    b.ChangeHeight(3);
    EXPECT_EQ(b.Stride(), 16u);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 15; ++i) EXPECT_EQ(b.RowBytes(r)[i], 0xFF) << r << "," << i;
}

TEST(Bitmap, RowOutOfRangeCarriesTheMessage) {
    TBitmap b;
    b.ConvertTo24Bit();
    b.SetSize(2, 2);
    for (int row : {-1, 2}) {
        try {
            b.RowBytes(row);
            FAIL() << row;
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "スキャンライン のインデックスが範囲を越えました");
        }
    }
}

TEST(Bitmap, WideningKeepsOldPixelsAndWhitensNewColumns) {
    TBitmap b;
    b.ConvertTo24Bit();
    b.SetSize(2, 2);
    for (int r = 0; r < 2; ++r) std::memset(b.RowBytes(r), r + 1, 6);
    b.ChangeWidth(4);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b.RowBytes(r)[i], r + 1);
        for (int i = 6; i < 12; ++i) EXPECT_EQ(b.RowBytes(r)[i], 0xFF);
    }
    b.ChangeHeight(1);
    EXPECT_EQ(b.RowBytes(0)[0], 1);
    b.ChangeWidth(0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.StorageSize(), 0u);
}

TEST(Bitmap, NarrowingSubBytePixelsKeepsWhiteBeyondOldWidth) {
    TBitmap b;
    b.ChangeLayout(PixelLayout::Bits1);
    b.SetSize(3, 1);
    b.RowBytes(0)[0] = 0x00;  // three black pixels, then padding bits
    b.ChangeWidth(8);
    EXPECT_EQ(b.RowBytes(0)[0], 0x1F);
}

TEST(Bitmap, CopiesHaveValueSemantics) {
    TBitmap a;
    a.ConvertTo24Bit();
    a.SetSize(2, 2);
    TBitmap b;
    b.CopyImageFrom(a);
    b.RowBytes(0)[0] = 7;
    EXPECT_EQ(a.RowBytes(0)[0], 0xFF);
    EXPECT_EQ(b.RowBytes(0)[0], 7);
    b.CopyImageFrom(nullptr);
    EXPECT_TRUE(b.Empty());
    EXPECT_TRUE(b.Palette().empty());
}

TEST(Bitmap, CustomLayoutIsRefused) {
    TBitmap b;
    try {
        b.ChangeLayout(PixelLayout::Custom);
        FAIL();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "画像フォーマットが不正です");
    }
}

TEST(Bitmap, StorageAboveTheCapIsRefusedBeforeAllocating) {
    uint64_t old = RasterByteLimit();
    SetRasterByteLimit(1 << 20);
    TBitmap b;
    b.ConvertTo24Bit();
    b.ChangeWidth(100000);
    try {
        b.ChangeHeight(100000);
        FAIL();
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), "システム リソースが足りません");
    }
    // The image keeps its previous state.
    EXPECT_EQ(b.Height(), 0);
    SetRasterByteLimit(old);
}

// One pixel of each layout and the B, G, R bytes it converts to.
struct ConvertCase {
    const char* name;
    PixelLayout layout;
    std::vector<uint8_t> pixel;
    std::vector<uint8_t> bgr;
    ChannelMasks masks;
};

class ConvertTo24 : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertTo24, GivesBlueGreenRed) {
    const ConvertCase& c = GetParam();
    TBitmap b;
    if (c.layout == PixelLayout::Custom) {
        b.SetMaskedLayout(c.masks);
    } else {
        b.ChangeLayout(c.layout);
    }
    b.SetSize(1, 1);
    std::vector<PaletteEntry> palette(256);
    palette[1] = {10, 20, 30, 0};
    palette[7] = {0, 0, 255, 0};
    b.SetPalette(palette);
    std::memcpy(b.RowBytes(0), c.pixel.data(), c.pixel.size());
    b.ConvertTo24Bit();
    ASSERT_EQ(b.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(std::vector<uint8_t>(b.RowBytes(0), b.RowBytes(0) + 3), c.bgr);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ConvertTo24,
    ::testing::Values(
        ConvertCase{"Bits1", PixelLayout::Bits1, {0x80}, {10, 20, 30}, {}},
        ConvertCase{"Bits4", PixelLayout::Bits4, {0x70}, {0, 0, 255}, {}},
        ConvertCase{"Bits8", PixelLayout::Bits8, {7}, {0, 0, 255}, {}},
        ConvertCase{"Bits8PastPaletteIsBlack", PixelLayout::Bits8, {200}, {0, 0, 0}, {}},
        ConvertCase{"Bits15", PixelLayout::Bits15, {0x1F, 0x7C}, {0xFF, 0x00, 0xFF}, {}},
        ConvertCase{"Bits16", PixelLayout::Bits16, {0xE0, 0x07}, {0x00, 0xFF, 0x00}, {}},
        ConvertCase{"Bits32DropsFourthByte", PixelLayout::Bits32, {1, 2, 3, 0}, {1, 2, 3}, {}},
        ConvertCase{"Device", PixelLayout::Device, {4, 5, 6, 9}, {4, 5, 6}, {}},
        ConvertCase{"Custom16", PixelLayout::Custom, {0x00, 0x7C}, {0, 0, 0xFF},
                    {0x7C00, 0x03E0, 0x001F, 16}},
        ConvertCase{"Custom32", PixelLayout::Custom, {0x30, 0x20, 0x10, 0x00}, {0x30, 0x20, 0x10},
                    {0x00FF0000, 0x0000FF00, 0x000000FF, 32}},
        ConvertCase{"Custom32TenBits", PixelLayout::Custom, {0xFF, 0x03, 0x00, 0x00}, {0xFF, 0, 0},
                    {0x3FF00000, 0x000FFC00, 0x000003FF, 32}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bitmap, ConvertingBits24LeavesBytesUntouched) {
    TBitmap b;
    b.ConvertTo24Bit();
    b.SetSize(1, 1);
    b.RowBytes(0)[0] = 1;
    const uint8_t* before = b.RowBytes(0);
    b.ConvertTo24Bit();
    EXPECT_EQ(b.RowBytes(0), before);
    EXPECT_EQ(b.RowBytes(0)[0], 1);
}

TEST(Bitmap, BottomUpStorageServesTopRowFirst) {
    TBitmap b;
    b.AllocateStorage(1, 3, PixelLayout::Bits8, false, TBitmap::Fill::Zero);
    uint8_t* storage = b.StorageBytes();
    storage[0] = 30;  // stored first: the bottom row
    storage[8] = 10;
    EXPECT_EQ(b.RowBytes(0)[0], 10);
    EXPECT_EQ(b.RowBytes(2)[0], 30);
    b.SetPalette(std::vector<PaletteEntry>(256, PaletteEntry{1, 1, 1, 0}));
    b.ConvertTo24Bit();
    EXPECT_EQ(b.RowBytes(0)[0], 1);
}

}  // namespace
}  // namespace palimora

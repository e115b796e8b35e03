/*
 * Tests the raster class and the process-wide memory budget it draws on. The raster cases cover
 * the empty default, new storage filled white, row bounds, resizing that keeps old pixels, copies
 * whose writes stay apart, the refused layout, and conversion of each layout to 24-bit blue,
 * green, red. The budget cases check that pictures held together, shared copies and threads count
 * against one total, and that the default comes from an environment variable or the address-space
 * limit. SetMemoryBudget(0) asks for that default, which is how the budget tests put it back.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"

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
    // Five 24-bit pixels take 15 bytes and the row is padded to 16; the loop below checks only the
    // 15 pixel bytes.
    EXPECT_EQ(b.Stride(), 16u);
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 15; ++i) EXPECT_EQ(b.RowBytes(r)[i], 0xFF) << r << "," << i;
}

TEST(Bitmap, RowOutOfRangeCarriesTheMessage) {
    TBitmap b;
    b.ConvertTo24Bit();
    b.SetSize(2, 2);
    // Rows -1 and 2 lie just outside the valid rows 0 and 1, and both must raise the same error
    // with the message text.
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
    // Each row gets its own value over its 6 pixel bytes, so a row swapped or lost in resizing
    // shows up.
    for (int r = 0; r < 2; ++r) std::memset(b.RowBytes(r), r + 1, 6);
    b.ChangeWidth(4);
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 6; ++i) EXPECT_EQ(b.RowBytes(r)[i], r + 1);
        for (int i = 6; i < 12; ++i) EXPECT_EQ(b.RowBytes(r)[i], 0xFF);
    }
    // Cutting the height to 1 keeps row 0, which still holds 1.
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
    // The first three pixels are the top bits of byte 0 and stay 0; the five pixels gained are
    // set, giving 00011111, that is 0x1F, although those bits were 0 as padding.
    b.ChangeWidth(8);
    EXPECT_EQ(b.RowBytes(0)[0], 0x1F);
}

TEST(Bitmap, CopiesHaveValueSemantics) {
    TBitmap a;
    a.ConvertTo24Bit();
    a.SetSize(2, 2);
    TBitmap b;
    // The copy is written through b, and a must keep its white first byte.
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
    // Width 100000 alone needs no storage while the height is 0; the height step then asks for
    // about 3e10 bytes against a 1 MiB cap and must fail.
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

// Every picture held at once draws on one budget: storage is reserved
// before it is allocated, shared copies count once, and freed storage
// returns its bytes.
TEST(MemoryBudget, PicturesHeldTogetherShareOneBudget) {
    // The budget is set relative to the bytes already reserved, leaving room for exactly 3 MiB.
    const uint64_t base = MemoryReserved();
    SetMemoryBudget(base + (3u << 20));
    {
        TBitmap first;
        first.ConvertTo24Bit();
        first.SetSize(1024, 512);  // 1.5 MiB
        TBitmap shared(first);     // the same storage until written
        TBitmap second;
        second.ConvertTo24Bit();
        // 1024 × 512 × 3 = 1,572,864 bytes, so this second picture fills the 3 MiB exactly and the
        // shared copy adds nothing.
        second.SetSize(1024, 512);
        EXPECT_EQ(MemoryReserved(), base + (3u << 20));
        TBitmap third;
        third.ConvertTo24Bit();
        try {
            third.SetSize(1, 1);
            FAIL();
        } catch (const EOutOfResources& e) {
            EXPECT_STREQ(e.what(), "システム リソースが足りません");
        }
        EXPECT_TRUE(third.Empty());
        // Writing to a shared copy makes its own storage: over the budget too.
        EXPECT_THROW(shared.RowBytes(0), EOutOfResources);
        EXPECT_EQ(RasterByteLimit(), 0u);
    }
    // Leaving the scope frees all three pictures' storage and returns every reserved byte.
    EXPECT_EQ(MemoryReserved(), base);
    SetMemoryBudget(0);
}

TEST(MemoryBudget, ReservationsAreCountedAcrossThreads) {
    const uint64_t base = MemoryReserved();
    SetMemoryBudget(base + 1000);
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    // Eight threads each try 1000 reservations of 100 bytes; the budget fits 10 at a time, and
    // each reservation is returned when it goes out of scope at the end of its loop body.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                try {
                    MemoryReservation r(100);
                    ++granted;
                    EXPECT_LE(MemoryReserved(), base + 1000);
                } catch (const EOutOfResources&) {
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(MemoryReserved(), base);
    MemoryReservation held(600);
    // A resize past the budget fails and leaves the held 600 bytes as they were; shrinking to 10
    // then returns the rest.
    EXPECT_THROW(held.Resize(1001), EOutOfResources);
    EXPECT_EQ(held.Bytes(), 600u);
    held.Resize(10);
    EXPECT_EQ(MemoryReserved(), base + 10);
    SetMemoryBudget(0);
}

// The default comes from the variable, else from the process's limits; run
// in a child so the lowered limit leaves the test program alone.
TEST(MemoryBudget, DefaultFollowsTheVariableAndTheAddressSpaceLimit) {
    pid_t pid = ::fork();
    // The child reports its failure count as its exit status, which the parent requires to be 0.
    if (pid == 0) {
        int failures = 0;
        ::setenv(kMemoryLimitVariable, "123456789", 1);
        SetMemoryBudget(0);
        failures += MemoryBudget() != 123456789u;
        ::setenv(kMemoryLimitVariable, "12x", 1);  // not a byte count: ignored
        SetMemoryBudget(0);
        // An unparsable value is ignored: the budget must be neither 0 nor the 12 its digits start
        // with.
        failures += MemoryBudget() == 0 || MemoryBudget() == 12u;
        ::unsetenv(kMemoryLimitVariable);
#if !defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory alone passes any such limit.
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        const rlim_t wanted = rlim_t{8} << 30;
        // The limit is lowered to 8 GiB only when it is unlimited or higher, and the memory
        // reported as available may then not exceed it.
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > wanted) {
            limit.rlim_cur = wanted;
            ::setrlimit(RLIMIT_AS, &limit);
            SetMemoryBudget(0);
            failures += AvailableProcessMemory() > wanted;
            // The default budget is half the memory the process may still take.
            failures += MemoryBudget() != AvailableProcessMemory() / 2;
        }
#endif
        ::_exit(failures);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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

// The pixel bytes go into a 1×1 image of the case's layout with a 256-entry palette whose entries
// are in blue, green, red order: index 1 is 10, 20, 30 and index 7 is pure red.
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

// Bits15 reads 0x1F, 0x7C as the little-endian word 0x7C1F, whose red and blue fields are 31 and
// green 0, scaled to 0xFF, 0x00, 0xFF. In Custom32TenBits the word 0x3FF fills the 10-bit blue
// mask, giving blue 0xFF; the fourth mask value is the pixel's bit count.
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

// Converting an image already in 24-bit keeps its storage: the same row pointer and the same
// bytes.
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
    // Rows of 1 byte are padded to a stride of 4 and stored bottom row first, so offset 8 is the
    // third stored row, which RowBytes serves as row 0.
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

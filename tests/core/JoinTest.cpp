/*
 * Exercises JoinFiles end to end, with fake codecs registered before each test. Small fake
 * pictures are written into a temporary folder and joined, and the result is checked two ways:
 * through EncoderState, which holds the bitmap the fake encoder last received with its format,
 * quality and save count, and through the files left on disk. The cases cover placement and white
 * fill, input pixel formats, skipped and missing inputs, decoder and write errors, names taken
 * during the join, captions, progress and cancellation. Replacement decoders that answer with a
 * different size on each call show that the join measures in one pass and places in a second, and
 * a probe shows when the measuring decode is skipped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/FakeCodecs.h"
#include "core/FileSystem.h"
#include "core/Join.h"

namespace palimora {
namespace {

using testing::EncoderState;
using testing::FakePicture;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

class Join : public ::testing::Test {
protected:
    void SetUp() override { testing::RegisterFakeCodecs(); }

    // Writes a fake picture of the given size and B, G, R colour, 32 bits per pixel unless told
    // otherwise, and returns its path.
    std::string Picture(const std::string& name, uint8_t w, uint8_t h, uint8_t b, uint8_t g, uint8_t r,
                        uint8_t bits = 32) {
        WriteFileBytes(dir.File(name), FakePicture(w, h, b, g, r, bits));
        return dir.File(name);
    }
    // The B, G, R bytes of the joined picture at (x, y).
    static std::vector<uint8_t> At(int x, int y) {
        // Reading 3 bytes per pixel relies on the joined bitmap being 24-bit, as
        // SideBySideTopAligns asserts.
        const uint8_t* p = EncoderState().last.RowBytes(y) + 3 * x;
        return {p[0], p[1], p[2]};
    }

    TempDir dir;
    // Colour of every pixel that no picture covers under the default layout.
    const std::vector<uint8_t> white{0xFF, 0xFF, 0xFF};
};

TEST_F(Join, SideBySideTopAlignsAndLeavesWhiteBelowShorterPicture) {
    FileList files{Picture("a", 100, 50, 1, 2, 3), Picture("b", 30, 80, 4, 5, 6)};
    // Options are direction 1 (side by side), format 0, quality 70 and no caption callback; format
    // 0 reaches the encoder unchanged.
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}});
    const TBitmap& out = EncoderState().last;
    // Width is the sum 100 + 30 and height the taller 80, so the 30 rows below the first picture
    // are white.
    ASSERT_EQ(out.Width(), 130);
    ASSERT_EQ(out.Height(), 80);
    EXPECT_EQ(out.Layout(), PixelLayout::Bits24);
    EXPECT_EQ(At(0, 0), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(At(99, 49), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(At(0, 50), white);
    EXPECT_EQ(At(99, 79), white);
    EXPECT_EQ(At(100, 0), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(At(129, 79), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(EncoderState().format, 0);
    EXPECT_EQ(EncoderState().quality, 70);
    EXPECT_TRUE(std::filesystem::exists(dir.File("out.jpg")));
}

TEST_F(Join, OneUnderAnotherLeftAlignsAndLeavesWhiteRightOfNarrowerPicture) {
    FileList files{Picture("a", 100, 50, 1, 2, 3), Picture("b", 30, 80, 4, 5, 6)};
    // Direction 0 stacks the pictures: width is the wider 100, height is 50 + 80, and b starts at
    // row 50, flush left.
    JoinFiles(dir.File("out.png"), files, {0, 1, 70, {}});
    const TBitmap& out = EncoderState().last;
    ASSERT_EQ(out.Width(), 100);
    ASSERT_EQ(out.Height(), 130);
    EXPECT_EQ(At(99, 49), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(At(0, 50), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(At(29, 129), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(At(30, 50), white);
    EXPECT_EQ(At(99, 129), white);
    EXPECT_EQ(EncoderState().format, 1);
}

TEST_F(Join, PalettedAndFourByteInputsArePlacedAsBlueGreenRed) {
    // An 8-bit and a 32-bit input, each 2 x 1, side by side; both come out as the same B, G, R
    // bytes, the second starting at column 2.
    FileList files{Picture("p8", 2, 1, 10, 20, 30, 8), Picture("p32", 2, 1, 40, 50, 60, 32)};
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}});
    EXPECT_EQ(At(1, 0), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(At(2, 0), (std::vector<uint8_t>{40, 50, 60}));
}

TEST_F(Join, UnrecognisedFileAddsNothingAndRepeatsArePlacedTwice) {
    WriteFileBytes(dir.File("x.txt"), {'t', 'e', 'x', 't', '!'});
    std::string a = Picture("a", 2, 2, 1, 1, 1);
    std::string b = Picture("b", 3, 2, 2, 2, 2);
    // The text file is skipped without taking space and a is listed twice, so the width is 2 + 3 +
    // 2 = 7: a at columns 0-1, b at 2-4, a again at 5-6.
    FileList files{a, dir.File("x.txt"), b, a};
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}});
    const TBitmap& out = EncoderState().last;
    ASSERT_EQ(out.Width(), 7);
    EXPECT_EQ(At(1, 0)[0], 1);
    EXPECT_EQ(At(2, 0)[0], 2);
    EXPECT_EQ(At(5, 0)[0], 1);
}

TEST_F(Join, MissingEntriesAreDroppedFromTheList) {
    std::filesystem::create_directory(dir.Path() / "folder");
    std::string a = Picture("a", 2, 2, 1, 1, 1);
    // A missing path and a folder are not pictures; JoinFiles takes the list by reference and
    // removes them from it, then still saves once.
    FileList files{dir.File("gone"), a, dir.File("folder")};
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}});
    EXPECT_EQ(files, FileList{a});
    EXPECT_EQ(EncoderState().saves, 1);
}

TEST_F(Join, NothingIsWrittenWhenNoInputExistsOrNoneIsRecognised) {
    WriteFileBytes(dir.File("x.txt"), {'t', 'e', 'x', 't', '!'});
    // A list holding only a missing file and one holding only an unrecognised file both end with
    // no save and no output file.
    for (FileList files : {FileList{dir.File("gone")}, FileList{dir.File("x.txt")}}) {
        JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}});
        EXPECT_EQ(EncoderState().saves, 0);
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
    }
}

TEST_F(Join, FailedWriteLeavesNoFileAtTheTarget) {
    // The fake encoder fails after it has written, so the throw must come with the partly written
    // output gone.
    EncoderState().failAfterWrite = true;
    FileList files{Picture("a", 2, 2, 1, 1, 1)};
    EXPECT_THROW(JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}}), EWriteError);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
    size_t entries = 0;
    // Counting the folder's entries shows that no temporary file is left beside the input either.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 1u) << "only the input may remain";
}

TEST_F(Join, DecoderErrorEndsTheJobWithoutOutput) {
    // Starts with the bitmap signature but is too short to decode, so the fake decoder throws;
    // that ends the join even though a was good.
    WriteFileBytes(dir.File("bad"), {'B', 'M', 0, 0});
    FileList files{Picture("a", 2, 2, 1, 1, 1), dir.File("bad")};
    EXPECT_THROW(JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, {}}), EInvalidGraphic);
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.jpg")));
}

// A file created at the target while the join runs (here by the caption
// callback, which runs in the middle of it), as by the user or another run.
TEST_F(Join, ANameTakenWhileTheJoinRunsIsKeptAndTheNextNameIsWritten) {
    // Each way of creating the temporary output is checked; SetTemporaryKind is global, hence the
    // reset to Unnamed after the loop.
    for (TemporaryKind kind : {TemporaryKind::Unnamed, TemporaryKind::NamedRename, TemporaryKind::NamedLink}) {
        SCOPED_TRACE(static_cast<int>(kind));
        SetTemporaryKind(kind);
        TempDir folder;
        WriteFileBytes(folder.File("a"), FakePicture(2, 2, 1, 1, 1));
        const std::string target = folder.File("a_linked.jpg"), next = folder.File("a_linked(0).jpg");
        FileList files{folder.File("a")};
        // The caption callback creates the target the first time it runs, so a file appears at the
        // target during the join; later captions leave it alone.
        JoinOptions options{1, 0, 70, [&](const std::string&) {
                                if (!std::filesystem::exists(target)) WriteFileBytes(target, {'u', 's', 'e', 'r'});
                            }};
        std::vector<std::string> asked;
        // nextName is asked once, with the taken target, and its answer becomes the path written
        // and returned.
        options.nextName = [&](const std::string& taken) {
            asked.push_back(taken);
            return next;
        };
        EXPECT_EQ(JoinFiles(target, files, options), next);
        EXPECT_EQ(asked, std::vector<std::string>{target});
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'u', 's', 'e', 'r'}));
        // The fake encoder writes exactly the four bytes FAKE, which tells the join's output apart
        // from the user's file.
        EXPECT_EQ(ReadFileBytes(next), (std::vector<uint8_t>{'F', 'A', 'K', 'E'}));
        // Three entries: the input, the kept target and the next name, with no temporary left
        // over.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  3);

        // No next name: refused, naming the taken one; nothing else is left.
        std::filesystem::remove(next);
        // An empty name from nextName means there is no alternative; the join throws
        // EFCreateError, whose message names the target.
        options.nextName = [](const std::string&) { return std::string(); };
        try {
            JoinFiles(target, files, options);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "ファイル " + target + " を作成できません");
        }
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'u', 's', 'e', 'r'}));
        // Two entries: the input and the user's file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                                std::filesystem::directory_iterator()),
                  2);

        // A path the user chose is written over, as asked.
        std::filesystem::remove(target);
        // With no nextName the target is replaced, even though the callback recreates it during
        // the join.
        options.nextName = nullptr;
        EXPECT_EQ(JoinFiles(target, files, options), target);
        EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{'F', 'A', 'K', 'E'}));
    }
    SetTemporaryKind(TemporaryKind::Unnamed);
}

TEST_F(Join, CaptionFollowsEveryLoadAndEndsWithTheLastInput) {
    FileList files{Picture("a", 2, 3, 1, 1, 1), Picture("b", 4, 5, 1, 1, 1)};
    std::vector<std::string> captions;
    JoinOptions options{1, 0, 70, [&](const std::string& c) { captions.push_back(c); }};
    JoinFiles(dir.File("out.jpg"), files, options);
    // Each input is loaded twice, once to measure and once to place, and each load reports w * h;
    // so the captions repeat the list in order, and the last one is the last input.
    EXPECT_EQ(captions, (std::vector<std::string>{"2 * 3", "4 * 5", "2 * 3", "4 * 5"}));
}

TEST_F(Join, AnyNonZeroDirectionIsSideBySideAndAnyNonZeroFormatIsPng) {
    FileList files{Picture("a", 2, 3, 1, 1, 1), Picture("b", 2, 3, 1, 1, 1)};
    // Direction -1 joins side by side (width 2 + 2), and format -1 reaches the encoder as 1.
    JoinFiles(dir.File("out.jpg"), files, {-1, -1, 70, {}});
    EXPECT_EQ(EncoderState().last.Width(), 4);
    EXPECT_EQ(EncoderState().format, 1);
}

// A file that grows between the measuring and the placing pass.
int gGrowCalls = 0;
void GrowingDecode(const std::string&, TBitmap& target) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    // The first call, made by the measuring pass, gives 2 x 2; every later call gives 6 x 6, with
    // each byte set to 9.
    int size = ++gGrowCalls == 1 ? 2 : 6;
    picture.SetSize(size, size);
    for (int r = 0; r < size; ++r) std::memset(picture.RowBytes(r), 9, size * 3);
    target.CopyImageFrom(picture);
}

TEST_F(Join, FileGrowingBetweenPassesIsClippedToTheTarget) {
    // Replaces the decoder the fake pictures are read with; the reset inside the loop restarts the
    // size sequence for each direction.
    RegisterDecoder(ImageKind::Bmp, &GrowingDecode);
    gGrowCalls = 0;
    FileList files{Picture("a", 1, 1, 0, 0, 0)};
    for (int direction : {0, 1}) {
        gGrowCalls = 0;
        // The target is sized from the 2 x 2 measure, so the 6 x 6 placing decode must be cut to
        // fit rather than change the output size.
        JoinFiles(dir.File("out.jpg"), files, {direction, 0, 70, {}});
        EXPECT_EQ(EncoderState().last.Width(), 2);
        EXPECT_EQ(EncoderState().last.Height(), 2);
        EXPECT_EQ(At(1, 1)[0], 9);
    }
}

// A file that shrinks between the passes: 4 x 4 when measured, 2 x 2 when
// placed, beside a 1 x 1 picture. Each picture keeps the place measured
// for it, so the later one does not move.
int gShrinkCalls = 0;
void ShrinkingDecode(const std::string& path, TBitmap& target) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    // Only a path containing shrink changes size, 4 on its first call and 2 after; every other
    // file is 1 x 1.
    int size = path.find("shrink") == std::string::npos ? 1 : (++gShrinkCalls == 1 ? 4 : 2);
    picture.SetSize(size, size);
    for (int r = 0; r < size; ++r) std::memset(picture.RowBytes(r), 9, size * 3);
    target.CopyImageFrom(picture);
}

TEST_F(Join, WhatAShrunkenFileLeavesUncoveredIsWhite) {
    RegisterDecoder(ImageKind::Bmp, &ShrinkingDecode);
    FileList files{Picture("shrink", 1, 1, 0, 0, 0), Picture("one", 1, 1, 0, 0, 0)};
    for (int direction : {0, 1}) {
        gShrinkCalls = 0;
        JoinFiles(dir.File("out.jpg"), files, {direction, 0, 70, {}});
        const TBitmap& out = EncoderState().last;
        // Sizes come from the measured 4 x 4 plus the 1 x 1: 5 x 4 side by side, 4 x 5 stacked.
        ASSERT_EQ(out.Width(), direction ? 5 : 4);
        ASSERT_EQ(out.Height(), direction ? 4 : 5);
        for (int y = 0; y < out.Height(); ++y)
            for (int x = 0; x < out.Width(); ++x) {
                // Only the 2 x 2 actually drawn and the single pixel of one (at column 4 or row 4)
                // carry 9 in the blue byte; the rest of the measured 4 x 4 cell stays white.
                bool first = x < 2 && y < 2;
                bool second = direction ? (x == 4 && y == 0) : (x == 0 && y == 4);
                EXPECT_EQ(At(x, y)[0], first || second ? 9 : 0xFF) << direction << ": " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace palimora

namespace palimora {
namespace {

int gDecodes = 0;
// Counts decodes before handing the file to the fake decoder, so the tests can see which loads the
// probe saves.
void CountingDecode(const std::string& path, TBitmap& target) {
    ++gDecodes;
    testing::FakeDecode(path, target);
}
// Knows the size of every fake picture except 1-pixel-wide ones.
std::optional<PictureSize> FakeProbe(const std::string& path) {
    // Width and height come from bytes 2 and 3 of the fake file; files under 8 bytes and pictures
    // 1 pixel wide give nullopt, so the fallback to decoding can be tested.
    auto bytes = testing::ReadFileBytes(path);
    if (bytes.size() < 8 || bytes[2] == 1) return std::nullopt;
    return PictureSize{bytes[2], bytes[3]};
}

class JoinWithProbe : public Join {
protected:
    // Installs the counting decoder and the probe over the fake codecs; TearDown removes the probe
    // again by registering nullptr.
    void SetUp() override {
        Join::SetUp();
        RegisterDecoder(ImageKind::Bmp, &CountingDecode);
        RegisterProbe(ImageKind::Bmp, &FakeProbe);
        gDecodes = 0;
    }
    void TearDown() override { RegisterProbe(ImageKind::Bmp, nullptr); }
};

TEST_F(JoinWithProbe, HeadersSizeTheTargetSoEachInputIsDecodedOnce) {
    FileList files{Picture("a", 4, 3, 1, 1, 1), Picture("b", 2, 5, 2, 2, 2)};
    std::vector<std::string> captions;
    JoinFiles(dir.File("out.jpg"), files, {1, 0, 70, [&](const std::string& c) { captions.push_back(c); }});
    // With both sizes known from the headers, each file is decoded only to place it, so there are
    // 2 decodes. Captions still appear for both passes, the measuring ones from the probe.
    EXPECT_EQ(gDecodes, 2);
    EXPECT_EQ(EncoderState().last.Width(), 6);
    EXPECT_EQ(EncoderState().last.Height(), 5);
    EXPECT_EQ(captions, (std::vector<std::string>{"4 * 3", "2 * 5", "4 * 3", "2 * 5"}));
}

TEST_F(JoinWithProbe, FileTheProbeCannotTellIsLoadedToMeasure) {
    FileList files{Picture("a", 1, 3, 1, 1, 1), Picture("b", 2, 5, 2, 2, 2)};
    JoinFiles(dir.File("out.jpg"), files, {0, 0, 70, {}});
    // a is 1 wide, so the probe gives nothing and a is decoded to measure and again to place,
    // while b is probed: 3 decodes. Stacked, the width is max(1, 2) = 2 and the height 3 + 5 = 8.
    EXPECT_EQ(gDecodes, 3);
    EXPECT_EQ(EncoderState().last.Width(), 2);
    EXPECT_EQ(EncoderState().last.Height(), 8);
}

}  // namespace
}  // namespace palimora

namespace palimora {
namespace {

TEST_F(Join, ProgressCountsRowsUpToTheTotalOnTheCallingThread) {
    // Stacked heights of 40 and 30 give 70 rows in total.
    FileList files{Picture("a", 3, 40, 1, 1, 1), Picture("b", 5, 30, 2, 2, 2)};
    std::vector<int64_t> rows;
    std::vector<std::string> names;
    JoinOptions options{0, 1, 70, {}};
    const auto caller = std::this_thread::get_id();
    // Must run on the calling thread. done may never drop, total stays 70, and file names the
    // input being placed, first a and last b.
    options.onProgress = [&](int64_t done, int64_t total, const std::string& file) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        EXPECT_EQ(total, 70);
        rows.push_back(done);
        names.push_back(file);
    };
    JoinFiles(dir.File("out.png"), files, options);
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
    EXPECT_EQ(rows.back(), 70);
    EXPECT_EQ(names.front(), files[0]);
    EXPECT_EQ(names.back(), files[1]);
}

TEST_F(Join, CancelStopsTheJoinAndLeavesNoFile) {
    // 400 rows in total, well beyond the 32 at which the callback asks the join to stop.
    FileList files{Picture("a", 3, 200, 1, 1, 1), Picture("b", 5, 200, 2, 2, 2)};
    std::atomic<bool> cancel{false};
    JoinOptions options{0, 1, 70, {}};
    options.cancel = &cancel;
    options.onProgress = [&](int64_t done, int64_t, const std::string&) {
        // The join reads this flag through options.cancel; setting it during progress must end in
        // ECancelled with its fixed message.
        if (done >= 32) cancel = true;
    };
    try {
        JoinFiles(dir.File("out.png"), files, options);
        FAIL() << "not cancelled";
    } catch (const ECancelled& e) {
        EXPECT_EQ(e.Message(), "結合を中止しました");
    }
    // No save, and only the two inputs in the folder: neither the output nor a temporary survives.
    EXPECT_EQ(EncoderState().saves, 0);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, 2u) << "only the inputs remain";
    // Cancelled before it starts: nothing is even measured.
    std::vector<std::string> captions;
    // The flag is still set, so the second join throws before loading anything, and no caption is
    // reported.
    options.onCaption = [&](const std::string& c) { captions.push_back(c); };
    EXPECT_THROW(JoinFiles(dir.File("out.png"), files, options), ECancelled);
    EXPECT_TRUE(captions.empty());
}

}  // namespace
}  // namespace palimora

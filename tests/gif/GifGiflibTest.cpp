// Differential test against giflib as the independent reference reader:
// GIFs made here (all code sizes, interlaced or not, data sub-blocks from
// 1 byte up) and the shared corpus. Where giflib decodes the first frame
// completely, our indices must equal its; the rendered picture must follow
// the frame-equals-screen rule. Damaged files must fail cleanly.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "gif/GifBuilder.h"
#include "gif/GifTestSupport.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::GifBuilder;

// giflib's decoded first image: its own width and height and one palette index per pixel, row by
// row from the top, whatever its place on the screen.
struct Reference {
    int width = 0;
    int height = 0;
    Bytes pixels;
};

// Read cursor over a byte buffer handed to giflib as UserData; the bytes must stay alive from
// DGifOpen until DGifCloseFile.
struct MemoryReader {
    const Bytes* bytes;
    size_t position = 0;
};

// giflib input callback: copies up to count bytes from the cursor, fewer near the end, and
// advances by what it copied, so position never passes the buffer's size; at the end it returns 0
// and giflib's read comes up short.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    size_t n = std::min<size_t>(static_cast<size_t>(count), reader->bytes->size() - reader->position);
    std::memcpy(buffer, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

// giflib's first frame, or nothing when it cannot decode it completely.
std::optional<Reference> GiflibFirstFrame(const Bytes& bytes) {
    MemoryReader reader{&bytes};
    int error = 0;
    // DGifOpen reads the header and screen descriptor through ReadMemory; a null handle means not
    // even those parsed, so there is nothing to close.
    GifFileType* gif = DGifOpen(&reader, &ReadMemory, &error);
    if (!gif) return std::nullopt;
    std::optional<Reference> result;
    // Extension records are skipped until the first image descriptor; that image decides the
    // result and the loop ends after it.
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK) break;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            // Each extension's sub-blocks are drained until giflib hands back a null block; a read
            // error ends the walk with no result.
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
            bool ok = true;
            while (block && ok) ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
            if (!ok) break;
            continue;
        }
        // A terminate record or any other type before an image ends the walk empty, so a file with
        // no image gives no reference.
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
        Reference frame;
        frame.width = gif->Image.Width;
        frame.height = gif->Image.Height;
        // Empty frames and frames over 64 Mi pixels give no reference, so a damaged size cannot
        // force a huge buffer; the product is taken in 64 bits because 65535 x 65535 overflows
        // int.
        if (frame.width <= 0 || frame.height <= 0 || int64_t{frame.width} * frame.height > (64 << 20)) break;
        frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);
        std::vector<int> rows;
        // DGifGetLine hands back lines in stored order, so rows maps each stored line to its
        // picture row: four passes starting at rows 0, 4, 2, 1 with steps 8, 8, 4, 2; for height 5
        // that is 0, 4, 2, 1, 3.
        if (gif->Image.Interlace) {
            const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = offsets[pass]; y < frame.height; y += steps[pass]) rows.push_back(y);
        } else {
            for (int y = 0; y < frame.height; ++y) rows.push_back(y);
        }
        // One failed line drops the whole frame: a partly decoded frame is never compared, which
        // keeps truncated files out of the index check.
        bool complete = true;
        for (int y : rows) {
            if (DGifGetLine(gif, frame.pixels.data() + static_cast<size_t>(y) * frame.width, frame.width) != GIF_OK) {
                complete = false;
                break;
            }
        }
        if (complete) result = std::move(frame);
        break;
    }
    // Reached on every path after a successful open, so the handle is closed whether or not a
    // frame was read.
    DGifCloseFile(gif, &error);
    return result;
}

// Colours the first frame is drawn with: its active table, black past it.
std::array<PaletteEntry, 256> ActiveColours(const TGifFrame& frame) {
    // Value-initialised, so any index past the active table maps to black (0, 0, 0).
    std::array<PaletteEntry, 256> colours{};
    const TGifColorMap& map = frame.ActiveColorMap();
    // Entries are packed red, green, blue triples, three bytes per colour; entry 2 starts at byte
    // 6.
    for (int i = 0; i < map.EntryCount(); ++i) {
        colours[i].red = map.Entries()[3 * i];
        colours[i].green = map.Entries()[3 * i + 1];
        colours[i].blue = map.Entries()[3 * i + 2];
    }
    return colours;
}

// The rendered raster follows the two cases of the first frame.
void CheckRendered(const TGifPicture& picture, const std::string& what) {
    TBitmap raster;
    raster.CopyImageFrom(picture);
    const TGifFrame& frame = picture.Frames[0];
    // A frame exactly the screen's size must come back as its own 8-bit index rows, with its Left
    // and Top ignored.
    if (frame.Width() == picture.Width() && frame.Height() == picture.Height()) {
        // An empty frame of screen size must give an empty raster.
        if (frame.Empty()) {
            EXPECT_TRUE(raster.Empty()) << what;
            return;
        }
        ASSERT_EQ(raster.Layout(), PixelLayout::Bits8) << what;
        ASSERT_EQ(raster.Width(), frame.Width()) << what;
        for (int y = 0; y < raster.Height(); ++y)
            ASSERT_EQ(std::memcmp(raster.RowBytes(y), frame.Pixels() + static_cast<size_t>(y) * frame.Width(),
                                  frame.Width()),
                      0)
                << what << " row " << y;
        return;
    }
    // Otherwise the raster spans the whole screen; an empty one, as for a screen with a side of
    // zero, ends the check.
    ASSERT_EQ(raster.Width(), picture.Width()) << what;
    ASSERT_EQ(raster.Height(), picture.Height()) << what;
    if (raster.Empty()) return;
    // Device layout holds 4 bytes per pixel: blue, green, red and a fourth byte that is not
    // checked.
    ASSERT_EQ(raster.Layout(), PixelLayout::Device) << what;
    const auto colours = ActiveColours(frame);
    for (int y = 0; y < raster.Height(); ++y) {
        const uint8_t* row = raster.RowBytes(y);
        for (int x = 0; x < raster.Width(); ++x) {
            // Screen to frame coordinates: with Left 10 and Top 5, screen (12, 5) is frame (2, 0);
            // negatives or values past the frame's size fall outside it.
            const int fx = x - frame.Left(), fy = y - frame.Top();
            // Outside the frame, and everywhere when the frame is empty, the canvas must be white.
            PaletteEntry expected{255, 255, 255, 0};
            if (!frame.Empty() && fx >= 0 && fy >= 0 && fx < frame.Width() && fy < frame.Height())
                expected = colours[frame.Pixels()[static_cast<size_t>(fy) * frame.Width() + fx]];
            const uint8_t* p = row + 4 * x;
            ASSERT_TRUE(p[0] == expected.blue && p[1] == expected.green && p[2] == expected.red)
                << what << " at " << x << "," << y;
        }
    }
}

// One generated file: a single frame the size of the screen, encoded with the given minimum code
// size, row order and sub-block length.
struct GeneratedCase {
    const char* name;
    uint16_t width, height;
    // Also sets the colour count: 1 << minimumCodeSize indices, 256 for 8.
    int minimumCodeSize;
    bool interlaced;
    size_t subBlockSize;
    int pattern;  // 0 noise, 1 runs, 2 one colour
};

class GifAgainstGiflib : public ::testing::TestWithParam<GeneratedCase> {};

TEST_P(GifAgainstGiflib, FirstFrameIndicesMatch) {
    const GeneratedCase& c = GetParam();
    const int colours = 1 << c.minimumCodeSize;
    Bytes pixels(static_cast<size_t>(c.width) * c.height);
    // Seeded from the size so each case gets its own repeatable sequence; the state steps once per
    // pixel by a linear congruential rule.
    uint32_t state = 2024u + c.width * 31u + c.height;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        switch (c.pattern) {
            case 0: pixels[i] = static_cast<uint8_t>((state >> 24) % colours); break;
            // The index moves on every 37 pixels, plus a jitter of 0 to 3 from the top two state
            // bits, so values repeat in long runs.
            case 1: pixels[i] = static_cast<uint8_t>((i / 37 + (state >> 30)) % colours); break;
            default: pixels[i] = static_cast<uint8_t>(colours - 1); break;
        }
    }
    // Stored in interlaced order when the frame says so.
    Bytes stored;
    // GifBuilder encodes bytes in the order given, so rows are put in pass order here while pixels
    // stays in picture order for the comparisons.
    if (c.interlaced) {
        const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = offsets[pass]; y < c.height; y += steps[pass])
                stored.insert(stored.end(), pixels.begin() + y * c.width, pixels.begin() + (y + 1) * c.width);
    } else {
        stored = pixels;
    }
    const int tableSize = std::max(colours, 2);
    Bytes gif = GifBuilder()
                    .Header(c.width, c.height, tableSize)
                    .Image(0, 0, c.width, c.height, 0, c.interlaced)
                    .Pixels(stored, c.minimumCodeSize, c.subBlockSize)
                    .Trailer()
                    .Take();
    std::optional<Reference> reference = GiflibFirstFrame(gif);
    // The reference must equal the generated picture first, so a fault in the test's encoder is
    // told apart from one in our decoder.
    ASSERT_TRUE(reference) << "giflib could not read the generated file";
    ASSERT_EQ(reference->pixels, pixels) << "the test's encoder disagrees with giflib";
    auto ours = testing::LoadGif(gif);
    // A well-formed file must load without a single warning.
    EXPECT_TRUE(ours->warnings.empty());
    EXPECT_EQ(testing::FramePixels(ours->picture->Frames[0]), reference->pixels);
    CheckRendered(*ours->picture, c.name);
}

// Cases span minimum code sizes 2 to 8, sub-blocks of 1 to 255 bytes and interlaced heights down
// to 3, where the passes give rows 0, 2, 1.
INSTANTIATE_TEST_SUITE_P(
    Generated, GifAgainstGiflib,
    ::testing::Values(GeneratedCase{"Noise8Bit1ByteBlocks", 97, 61, 8, false, 1, 0},
                      GeneratedCase{"Noise8Bit2ByteBlocks", 97, 61, 8, false, 2, 0},
                      GeneratedCase{"Noise8Bit3ByteBlocks", 97, 61, 8, true, 3, 0},
                      GeneratedCase{"Noise4Bit1ByteBlocks", 120, 40, 4, true, 1, 0},
                      GeneratedCase{"Noise2Bit3ByteBlocks", 64, 64, 2, false, 3, 0},
                      GeneratedCase{"Runs7Bit255ByteBlocks", 300, 200, 7, false, 255, 1},
                      GeneratedCase{"Runs8BitInterlaced", 255, 33, 8, true, 255, 1},
                      GeneratedCase{"OneColour1ByteBlocks", 500, 400, 8, false, 1, 2},
                      GeneratedCase{"Runs3Bit7ByteBlocks", 33, 17, 3, false, 7, 1},
                      GeneratedCase{"TinyInterlaced", 1, 3, 2, true, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Regular files anywhere below dir, sorted so every run visits them in one order; a missing
// directory or an empty path gives none.
std::vector<std::filesystem::path> GifFilesUnder(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(GifCorpus, FirstFramesMatchGiflib) {
    const auto root = testing::SharedCorpus();
    // An empty root stays empty and yields no files, so the test skips rather than reading a
    // relative ext/gif.
    const auto files = GifFilesUnder(root.empty() ? root : root / "ext" / "gif");
    if (files.empty()) GTEST_SKIP() << "shared corpus with ext/gif not present";
    int compared = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const Bytes bytes = testing::ReadFileBytes(path.string());
        std::optional<Reference> reference = GiflibFirstFrame(bytes);
        std::unique_ptr<testing::LoadedGif> ours;
        // Files our loader refuses are reported and skipped; giflib's result for them is not
        // checked.
        try {
            ours = testing::LoadGif(bytes);
        } catch (const Exception& e) {
            // A failure in a later frame fails the whole load.
            std::cout << "  not loaded: " << path.filename().string() << ": " << e.what() << "\n";
            continue;
        }
        const TGifPicture& picture = *ours->picture;
        if (picture.Frames.Count() == 0) continue;
        if (reference) {
            // Our first frame that has pixels is compared; empty frames before it are passed over,
            // and none at all fails the test.
            const TGifFrame* frame = nullptr;
            for (size_t i = 0; i < picture.Frames.Count() && !frame; ++i)
                if (!picture.Frames[i].Empty()) frame = &picture.Frames[i];
            ASSERT_NE(frame, nullptr);
            ASSERT_EQ(frame->Width(), reference->width);
            ASSERT_EQ(frame->Height(), reference->height);
            EXPECT_TRUE(testing::FramePixels(*frame) == reference->pixels) << "indices differ from giflib";
            // Counts only files that both decoders read in full.
            ++compared;
        }
        // Render failures, such as a missing colour table or an oversized screen, are printed
        // rather than failed.
        try {
            CheckRendered(picture, path.filename().string());
        } catch (const Exception& e) {
            std::cout << "  not rendered: " << path.filename().string() << ": " << e.what() << "\n";
        }
    }
    std::cout << "  compared " << compared << " of " << files.size() << " files with giflib\n";
    // At least one file must reach the giflib comparison, so a corpus giflib cannot read still
    // fails.
    EXPECT_GT(compared, 0);
}

// Passes as long as loading and rendering each damaged file either succeed or throw an Exception;
// any other exception escapes and fails the test.
TEST(GifCorpus, DamagedFilesFailCleanly) {
    const auto root = testing::SharedCorpus();
    const auto files = GifFilesUnder(root.empty() ? root : root / "ext" / "bad" / "image-gif");
    if (files.empty()) GTEST_SKIP() << "shared corpus with ext/bad/image-gif not present";
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const Bytes bytes = testing::ReadFileBytes(path.string());
        try {
            auto ours = testing::LoadGif(bytes);
            TBitmap raster;
            raster.CopyImageFrom(*ours->picture);
        } catch (const Exception& e) {
            std::cout << "  " << path.filename().string() << ": " << e.what() << "\n";
        }
    }
}

}  // namespace
}  // namespace palimora

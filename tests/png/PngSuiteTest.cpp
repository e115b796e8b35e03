// Conformance over the PNG suite: every valid file decodes to libpng's
// pixels reduced by this decoder's rules (alpha kept apart, 16-bit samples
// to their high byte, gray and palette through their palettes), alpha goes
// to the mask, and each damaged file gets the outcome its damage calls for.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "codecs/png/PngReadMessages.h"
#include "png/PngDecodeHelpers.h"
#include "support/TestSupport.h"

namespace palimora::testing {
namespace {

namespace fs = std::filesystem;

// An empty path means "no suite". It comes back when SharedCorpus is empty or holds no pngsuite
// directory; SuiteFiles then yields no files, which both tests turn into a skip.
fs::path SuiteFolder() {
    fs::path corpus = SharedCorpus();
    if (corpus.empty()) return {};
    fs::path suite = corpus / "pngsuite";
    return fs::is_directory(suite) ? suite : fs::path();
}

// directory_iterator order is unspecified, so the list is sorted to make the run order the same on
// every machine. Only entries whose extension is exactly ".png" are kept.
std::vector<fs::path> SuiteFiles() {
    std::vector<fs::path> files;
    fs::path folder = SuiteFolder();
    if (folder.empty()) return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// libpng's decode as red, green, blue, alpha bytes per pixel.
struct Reference {
    uint32_t width = 0;
    uint32_t height = 0;
    // Each row holds width * 4 bytes, one RGBA quadruple per pixel from left to right.
    std::vector<std::vector<uint8_t>> rows;
};

// The byte buffer is not owned; at is the offset of the next byte libpng will be handed.
struct MemoryReader {
    const Bytes* data;
    size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // A request past the end calls png_error, which does not return. It longjmps to the setjmp in
    // ReadWithLibpng, so a truncated file becomes a false result rather than a read out of bounds.
    if (r->at + count > r->data->size()) png_error(png, "short");
    std::memcpy(out, r->data->data() + r->at, count);
    r->at += count;
}

bool ReadWithLibpng(const Bytes& file, Reference& ref) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    std::vector<png_bytep> pointers;
    // Every libpng failure after this point, including the short read in ReadFromMemory, resumes
    // here with a nonzero setjmp value; the structs are freed and the caller sees false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    // The transforms below bring every colour type to 8-bit RGBA. Palette indexes become their
    // colours, and gray of 1, 2 or 4 bits is scaled to 8 bits and copied into three channels.
    // 16-bit samples keep only their high byte, and images still without an alpha channel get a
    // 0xFF filler after blue.
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_strip_16(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // With interlace handling on, png_read_image runs all seven Adam7 passes itself, so rows come
    // out in final image order.
    png_set_interlace_handling(png);
    // This must follow every transform request: it recomputes the info so png_get_rowbytes reports
    // the transformed row, e.g. 32 pixels give 128 bytes.
    png_read_update_info(png, info);
    ref.width = png_get_image_width(png, info);
    ref.height = png_get_image_height(png, info);
    ref.rows.assign(ref.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    // pointers is the row-pointer array png_read_image writes through; it must match ref.rows one
    // to one.
    for (auto& row : ref.rows) pointers.push_back(row.data());
    png_read_image(png, pointers.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

TEST(PngSuiteTest, ValidFilesMatchLibpng) {
    auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    int checked = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        // Names starting with x are the damaged files, which the other test covers. A path found
        // with a .png extension has a non-empty file name, so name[0] exists.
        if (name[0] == 'x') continue;
        SCOPED_TRACE(name);
        Bytes file = ReadFileBytes(path.string());
        Reference ref;
        ASSERT_TRUE(ReadWithLibpng(file, ref));
        Decoded d;
        ASSERT_NO_THROW(DecodeInto(file, d));
        ASSERT_EQ(static_cast<uint32_t>(d.image.Width()), ref.width);
        ASSERT_EQ(static_cast<uint32_t>(d.image.Height()), ref.height);
        // The decoded image is converted to 24 bits so each pixel reads as three bytes; the
        // comparisons below take them in blue, green, red order.
        TBitmap rgb = d.image;
        rgb.ConvertTo24Bit();
        for (uint32_t y = 0; y < ref.height; ++y) {
            const uint8_t* ours = rgb.RowBytes(static_cast<int32_t>(y));
            const uint8_t* mask = d.hasAlpha ? d.mask.RowBytes(static_cast<int32_t>(y)) : nullptr;
            for (uint32_t x = 0; x < ref.width; ++x) {
                const uint8_t* theirs = &ref.rows[y][4 * x];
                ASSERT_EQ(ours[3 * x + 2], theirs[0]) << "red at " << x << "," << y;
                ASSERT_EQ(ours[3 * x + 1], theirs[1]) << "green at " << x << "," << y;
                ASSERT_EQ(ours[3 * x], theirs[2]) << "blue at " << x << "," << y;
                if (mask) {
                    // The mask stores inverted alpha: libpng alpha 0 must be mask 255, and alpha
                    // 255 must be mask 0. The mask is checked only when the decoder reports alpha.
                    ASSERT_EQ(mask[x], 255 - theirs[3]) << "mask at " << x << "," << y;
                }
            }
        }
        ++checked;
    }
    // Guards against a partial or wrong corpus passing with only a few files compared.
    EXPECT_GT(checked, 150);
}

// Refused means decoding must raise EPngError with the listed message. Loads means decoding
// succeeds and yields a 32 by 32 image, and Empty means decoding succeeds but the image is empty.
enum class Outcome { Refused, Loads, Empty };

struct DamageCase {
    Outcome outcome;
    // Message text from pngmsg, used only for Refused; nullptr for the other outcomes.
    const char* message;
};

TEST(PngSuiteTest, DamagedFilesGetTheirOutcome) {
    auto files = SuiteFiles();
    if (files.empty()) GTEST_SKIP() << "PNG suite not found under the shared corpus; skipped";
    const std::map<std::string, DamageCase> expected = {
        {"xc1n0g08.png", {Outcome::Refused, pngmsg::kErrorColorType}},
        {"xc9n2c08.png", {Outcome::Refused, pngmsg::kErrorColorType}},
        {"xcrn0g04.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xlfn0g04.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xs1n0g01.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xs2n0g01.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xs4n0g01.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xs7n0g01.png", {Outcome::Refused, pngmsg::kNotPngFormat}},
        {"xd0n2c08.png", {Outcome::Refused, pngmsg::kErrorBitDepthCapital}},
        {"xd3n2c08.png", {Outcome::Refused, pngmsg::kErrorBitDepthCapital}},
        {"xd9n2c08.png", {Outcome::Refused, pngmsg::kErrorBitDepthCapital}},
        {"xcsn0g01.png", {Outcome::Loads, nullptr}},
        {"xhdn0g08.png", {Outcome::Loads, nullptr}},
        {"xdtn0g01.png", {Outcome::Empty, nullptr}},
    };
    int checked = 0;
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        if (name[0] != 'x') continue;
        SCOPED_TRACE(name);
        auto it = expected.find(name);
        // A damaged file missing from the table fails the test rather than passing unchecked.
        ASSERT_NE(it, expected.end()) << "a damaged file this test does not know";
        Bytes file = ReadFileBytes(path.string());
        switch (it->second.outcome) {
            case Outcome::Refused:
                ExpectDecodeError<EPngError>(file, it->second.message);
                break;
            case Outcome::Loads: {
                Decoded d;
                ASSERT_NO_THROW(DecodeInto(file, d));
                EXPECT_EQ(d.image.Width(), 32);
                EXPECT_EQ(d.image.Height(), 32);
                break;
            }
            case Outcome::Empty: {
                Decoded d;
                ASSERT_NO_THROW(DecodeInto(file, d));
                EXPECT_TRUE(d.image.Empty());
                break;
            }
        }
        ++checked;
    }
    // Each counted file matched a distinct key, so equality with the table size (14) proves every
    // listed file was present in the folder.
    EXPECT_EQ(checked, static_cast<int>(expected.size()));
}

}  // namespace
}  // namespace palimora::testing

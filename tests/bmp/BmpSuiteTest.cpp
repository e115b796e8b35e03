// Conformance over the public bitmap suite: every file loads or is refused
// as this reader's rules say, and where a reference rendering applies under
// those rules (pixel data right after the colour table, masks only after a
// 40-byte header or inside a larger one, 32-bit pixels without blending)
// the pixels match it.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "bmp/BmpTestUtil.h"
#include "codecs/bmp/BmpReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::BmpFailure;

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // red, green, blue, alpha; top row first
};

// Decodes a reference rendering with libpng, expanded to 8-bit RGBA.
std::optional<Rgba> ReadReference(const fs::path& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Everything libpng may jump across lives before the jump target.
    std::optional<Rgba> result;
    Rgba image;
    std::vector<png_bytep> rows;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_read_update_info(png, info);
        image.width = static_cast<int>(png_get_image_width(png, info));
        image.height = static_cast<int>(png_get_image_height(png, info));
        image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
        rows.resize(static_cast<size_t>(image.height));
        for (int y = 0; y < image.height; ++y)
            rows[y] = image.pixels.data() + static_cast<size_t>(y) * image.width * 4;
        png_read_image(png, rows.data());
        result = std::move(image);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return result;
}

// What a file of the suite must do. A reference names the rendering its
// pixels must match, within tolerance per channel: channels narrower or
// wider than 8 bits are scaled by bit repetition or truncation here and by
// rounding in the references, which differ by at most 1.
struct Expectation {
    std::optional<BmpFailure> failure;  // refused with this, or loads
    std::string reference;              // empty: no rendering applies
    int tolerance = 0;
};

Expectation Loads(std::string reference = "", int tolerance = 0) {
    return {std::nullopt, std::move(reference), tolerance};
}
Expectation Refused(BmpFailure f) { return {f, "", 0}; }

const std::map<std::string, Expectation>& Expectations() {
    using F = BmpFailure;
    static const std::map<std::string, Expectation> table{
        {"g/pal1.bmp", Loads("pal1")},
        {"g/pal1bg.bmp", Loads("pal1bg")},
        {"g/pal1wb.bmp", Loads("pal1")},
        {"g/pal4.bmp", Loads("pal4")},
        {"g/pal4gs.bmp", Loads("pal4gs")},
        {"g/pal4rle.bmp", Loads("pal4")},
        {"g/pal8-0.bmp", Loads("pal8")},
        {"g/pal8.bmp", Loads("pal8")},
        {"g/pal8gs.bmp", Loads("pal8gs")},
        {"g/pal8nonsquare.bmp", Loads("pal8nonsquare-e")},
        {"g/pal8os2.bmp", Loads("pal8")},
        {"g/pal8rle.bmp", Loads("pal8")},
        {"g/pal8topdown.bmp", Loads("pal8")},
        {"g/pal8v4.bmp", Loads("pal8")},
        {"g/pal8v5.bmp", Loads("pal8")},
        {"g/pal8w124.bmp", Loads("pal8w124")},
        {"g/pal8w125.bmp", Loads("pal8w125")},
        {"g/pal8w126.bmp", Loads("pal8w126")},
        {"g/rgb16-565.bmp", Loads("rgb16-565", 1)},
        {"g/rgb16-565pal.bmp", Loads("rgb16-565", 1)},
        {"g/rgb16.bmp", Loads("rgb16", 1)},
        {"g/rgb16bfdef.bmp", Loads("rgb16", 1)},
        {"g/rgb24.bmp", Loads("rgb24")},
        {"g/rgb24pal.bmp", Loads("rgb24")},
        {"g/rgb32.bmp", Loads("rgb24")},
        {"g/rgb32bf.bmp", Loads("rgb24")},
        {"g/rgb32bfdef.bmp", Loads("rgb24")},
        // Bit-field compression at 1 bit is no format this reader shows.
        {"q/pal1huffmsb.bmp", Refused(F::InvalidBitmap)},
        {"q/pal1p1.bmp", Loads("pal1p1")},
        {"q/pal2.bmp", Refused(F::InvalidBitmap)},
        {"q/pal2color.bmp", Refused(F::InvalidBitmap)},
        // Unwritten pixels take index 0.
        {"q/pal4rlecut.bmp", Loads("pal4rlecut-0")},
        {"q/pal4rletrns.bmp", Loads("pal4rletrns-0")},
        // Its pixel data sits where only the data offset tells.
        {"q/pal8offs.bmp", Loads()},
        {"q/pal8os2-hs.bmp", Loads()},
        {"q/pal8os2-sz.bmp", Loads("pal8")},
        // A core table of 252 entries: 256 are read, as for every core file.
        {"q/pal8os2sp.bmp", Loads()},
        {"q/pal8os2v2-16.bmp", Loads("pal8")},
        {"q/pal8os2v2-40sz.bmp", Loads("pal8")},
        {"q/pal8os2v2-sz.bmp", Loads("pal8")},
        {"q/pal8os2v2.bmp", Loads("pal8")},
        {"q/pal8oversizepal.bmp", Loads("pal8")},
        {"q/pal8rlecut.bmp", Loads("pal8rlecut-0")},
        {"q/pal8rletrns.bmp", Loads("pal8rletrns-0")},
        {"q/rgb16-231.bmp", Loads("rgb16-231", 1)},
        {"q/rgb16-3103.bmp", Loads("rgb16-3103", 1)},
        {"q/rgb16faketrns.bmp", Loads("rgb16faketrns", 1)},
        {"q/rgb24jpeg.bmp", Refused(F::InvalidBitmap)},
        {"q/rgb24largepal.bmp", Loads("rgb24")},
        {"q/rgb24lprof.bmp", Loads("rgb24")},
        {"q/rgb24png.bmp", Refused(F::InvalidBitmap)},
        {"q/rgb24prof.bmp", Loads("rgb24")},
        // Its pixels are in the colour space of its own profile, which the
        // reference applies and this reader does not.
        {"q/rgb24prof2.bmp", Loads()},
        {"q/rgb24rle24.bmp", Refused(F::InvalidBitmap)},
        {"q/rgb32-111110.bmp", Loads("rgb24", 1)},
        {"q/rgb32-7187.bmp", Loads("rgb32-7187", 1)},
        {"q/rgb32-xbgr.bmp", Loads("rgb24")},
        {"q/rgb32fakealpha.bmp", Loads("rgb24")},
        {"q/rgb32h52.bmp", Loads("rgb24")},
        {"q/rgba16-1924.bmp", Loads("rgba16-1924", 1)},
        {"q/rgba16-4444.bmp", Loads("rgba16-4444")},
        {"q/rgba16-5551.bmp", Loads("rgba16-5551", 1)},
        {"q/rgba32-1.bmp", Loads("rgba32")},
        {"q/rgba32-1010102.bmp", Loads("rgba32-1010102", 1)},
        {"q/rgba32-2.bmp", Loads("rgba32")},
        {"q/rgba32-61754.bmp", Loads("rgba32-61754", 1)},
        {"q/rgba32-81284.bmp", Loads("rgba32-81284", 1)},
        // Compression 6 (alpha bit fields) is no format this reader shows.
        {"q/rgba32abf.bmp", Refused(F::InvalidBitmap)},
        {"q/rgba32h56.bmp", Loads("rgba32")},
        {"q/rgba64.bmp", Refused(F::InvalidBitmap)},
        {"x/ba-bm.bmp", Refused(F::InvalidBitmap)},
        {"bad/badbitcount.bmp", Refused(F::InvalidBitmap)},
        {"bad/badbitssize.bmp", Loads("pal1")},
        {"bad/baddens1.bmp", Loads("pal1")},
        {"bad/baddens2.bmp", Loads("pal1")},
        {"bad/badfilesize.bmp", Loads("pal1")},
        {"bad/badheadersize.bmp", Loads("pal1")},
        {"bad/badpalettesize.bmp", Refused(F::ReadError)},
        {"bad/badplanes.bmp", Refused(F::InvalidBitmap)},
        {"bad/badrle.bmp", Loads()},
        {"bad/badrle4.bmp", Loads()},
        {"bad/badrle4bis.bmp", Loads()},
        {"bad/badrle4ter.bmp", Loads()},
        {"bad/badrlebis.bmp", Loads()},
        {"bad/badrleter.bmp", Loads()},
        {"bad/badwidth.bmp", Refused(F::InvalidBitmap)},
        {"bad/pal8badindex.bmp", Loads()},
        {"bad/reallybig.bmp", Refused(F::OutOfResources)},
        {"bad/rgb16-880.bmp", Loads("rgb16-880")},
        {"bad/rletopdown.bmp", Refused(F::InvalidBitmap)},
        {"bad/shortfile.bmp", Loads()},
    };
    return table;
}

struct SuiteFile {
    std::string key;  // "g/pal1.bmp", "bad/shortfile.bmp", ...
    fs::path path;
};

std::vector<SuiteFile> SuiteFiles(const fs::path& ext) {
    std::vector<SuiteFile> files;
    const std::pair<std::string, fs::path> folders[] = {
        {"g", ext / "bmp" / "bmpsuite" / "g"},
        {"q", ext / "bmp" / "bmpsuite" / "q"},
        {"x", ext / "bmp" / "bmpsuite" / "x"},
        {"bad", ext / "bad" / "bmpsuite"},
    };
    for (const auto& [key, dir] : folders) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && entry.path().extension() == ".bmp")
                files.push_back({key + "/" + entry.path().filename().string(), entry.path()});
    }
    std::sort(files.begin(), files.end(),
              [](const SuiteFile& a, const SuiteFile& b) { return a.key < b.key; });
    return files;
}

void ExpectMatchesReference(const TBitmap& image, const fs::path& reference, int tolerance) {
    std::optional<Rgba> ref = ReadReference(reference);
    ASSERT_TRUE(ref.has_value()) << "cannot read " << reference;
    ASSERT_EQ(image.Width(), ref->width);
    ASSERT_EQ(image.Height(), ref->height);
    const auto rows = testing::BgrRows(image);
    int mismatches = 0;
    for (int y = 0; y < ref->height && mismatches < 5; ++y) {
        for (int x = 0; x < ref->width && mismatches < 5; ++x) {
            const uint8_t* want = ref->pixels.data() + (static_cast<size_t>(y) * ref->width + x) * 4;
            // A fully transparent reference pixel carries no colour to compare.
            if (want[3] == 0) continue;
            const uint8_t* got = rows[y].data() + static_cast<size_t>(x) * 3;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int{got[2 - c]} - int{want[c]}) > tolerance) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": got "
                                  << int{got[2 - c]} << ", reference " << int{want[c]};
                    ++mismatches;
                    break;
                }
            }
        }
    }
}

TEST(BmpSuite, EveryFileLoadsOrIsRefusedByTheRules) {
    const fs::path corpus = testing::SharedCorpus();
    const fs::path ext = corpus.empty() ? fs::path() : corpus / "ext";
    std::error_code ec;
    if (ext.empty() || !fs::is_directory(ext / "bmp" / "bmpsuite", ec))
        GTEST_SKIP() << "shared bitmap suite not found beside the project";
    const fs::path references = ext / "reference" / "bmpsuite-html";
    const bool haveReferences = fs::is_directory(references, ec);

    const std::vector<SuiteFile> files = SuiteFiles(ext);
    ASSERT_FALSE(files.empty());
    for (const SuiteFile& file : files) {
        SCOPED_TRACE(file.key);
        auto it = Expectations().find(file.key);
        // A file the table does not know yet must still load (good ones)
        // or end in one of the reader's own errors.
        const bool known = it != Expectations().end();
        TBitmap image;
        std::optional<BmpFailure> failure;
        try {
            BmpLoadFromPath(file.path.string(), image);
        } catch (const Exception& e) {
            bool recognised = false;
            for (BmpFailure f : {BmpFailure::ReadError, BmpFailure::InvalidBitmap,
                                 BmpFailure::OutOfResources}) {
                if (typeid(e) == testing::FailureClass(f) &&
                    std::string(e.what()) == testing::FailureText(f)) {
                    failure = f;
                    recognised = true;
                }
            }
            EXPECT_TRUE(recognised) << "unexpected error: " << e.what();
        }
        if (!known) {
            if (file.key.starts_with("g/")) {
                EXPECT_FALSE(failure.has_value());
            }
            continue;
        }
        const Expectation& want = it->second;
        EXPECT_EQ(failure, want.failure);
        if (failure) continue;
        // Whatever loads also converts for the join.
        TBitmap converted = image;
        EXPECT_NO_THROW(converted.ConvertTo24Bit());
        if (!want.reference.empty() && haveReferences)
            ExpectMatchesReference(image, references / (want.reference + ".png"), want.tolerance);
    }
}

}  // namespace
}  // namespace palimora

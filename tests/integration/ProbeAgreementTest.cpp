// The measuring pass's header probes must give the size the full decoder
// gives, and the same error where the decoder refuses the file, for every
// file at hand: the samples and the shared conformance corpus.
#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

// Holds either a caption with a size or, when the load throws, the error's message. Both passes
// fill it the same way, so they compare field by field.
struct Result {
    std::optional<std::string> caption;
    int32_t width = 0, height = 0;
    std::string error;
};

// Decodes the whole picture through the loader's tables.
Result Full(const std::string& path) {
    Result r;
    try {
        TBitmap work;
        r.caption = LoadImageFile(path, work);
        r.width = work.Width(), r.height = work.Height();
    } catch (const Exception& e) {
        // Only the message text is compared, not the exception's class.
        r.error = e.Message();
    }
    return r;
}

// Gets the size from the measuring pass instead of a full decode.
Result Probed(const std::string& path) {
    Result r;
    try {
        TBitmap work;
        Measured m = MeasureImageFile(path, work);
        r.caption = m.caption;
        r.width = m.size.width, r.height = m.size.height;
    } catch (const Exception& e) {
        r.error = e.Message();
    }
    return r;
}

TEST(ProbeAgreement, MeasuringGivesTheFullLoadsSizeAndError) {
    RegisterAllCodecs();
    std::vector<std::filesystem::path> roots{std::filesystem::path(PALIMORA_SOURCE_DIR) / "samples"};
    std::filesystem::path corpus = testing::SharedCorpus();
    if (corpus.empty()) {
        std::cout << "shared corpus absent: checking the samples only\n";
    } else {
        roots.push_back(corpus);
    }
    size_t files = 0;
    for (const auto& root : roots) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            // Entries that are not regular files, and files over 64 MiB (64 << 20 bytes), are
            // skipped.
            if (!entry.is_regular_file() || entry.file_size() > (64u << 20)) continue;
            std::string path = entry.path().string();
            Result full = Full(path), probed = Probed(path);
            ++files;
            EXPECT_EQ(probed.caption, full.caption) << path;
            EXPECT_EQ(probed.width, full.width) << path;
            EXPECT_EQ(probed.height, full.height) << path;
            EXPECT_EQ(probed.error, full.error) << path;
        }
    }
    // More than three files must have been visited, so an empty or misplaced sample tree cannot
    // pass unnoticed.
    EXPECT_GT(files, 3u);
}

}  // namespace
}  // namespace palimora

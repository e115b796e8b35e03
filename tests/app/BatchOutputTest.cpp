// Where the batch road's join lands when its derived name is or becomes
// taken: nothing that is there is ever replaced.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Batch.h"
#include "app/SolidBmp.h"
#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Loader.h"
#include "core/Registry.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Returns the loader's text for the picture at path, such as "4 * 2" for a 4 by 2 picture. When
// the loader gives no value it returns "unreadable", so a missing or undecodable output fails the
// comparison instead of stopping the test.
std::string Joined(const std::string& path) {
    TBitmap picture;
    return LoadImageFile(path, picture).value_or("unreadable");
}

class BatchOutput : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }
    // Each test starts from a 4 by 2 red BMP named x.bmp. The join's derived name for it is
    // x_linked.jpg, and the next free name is x_linked(0).jpg.
    void SetUp() override { testing::WriteFileBytes(dir.File("x.bmp"), SolidBmp(4, 2, testing::kRed)); }
    std::string Target() const { return dir.File("x_linked.jpg"); }
    std::string Next() const { return dir.File("x_linked(0).jpg"); }

    TempDir dir;
};

TEST_F(BatchOutput, AnyEntryAtTheDerivedNameIsLeftAsItIs) {
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> entries = {
        {"folder", [](const std::string& p) { fs::create_directory(p); }},
        {"link to nothing", [](const std::string& p) { fs::create_symlink("nowhere.jpg", p); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    // Each kind is made, joined and then removed together with the joined output, so every kind
    // starts from the same free names.
    for (const auto& [kind, make] : entries) {
        SCOPED_TRACE(kind);
        make(Target());
        // symlink_status reports the dangling link's own type rather than following it to a
        // missing target, so the check covers the entry itself.
        const fs::file_type before = fs::symlink_status(Target()).type();
        BatchJoin({dir.File("x.bmp")}, AppSettings{});
        EXPECT_EQ(fs::symlink_status(Target()).type(), before);
        EXPECT_EQ(Joined(Next()), "4 * 2");
        fs::remove(Target());
        fs::remove(Next());
    }
}

TEST_F(BatchOutput, TheLongestNameTheFolderAllowsIsWritten) {
    // 255 minus the 11 bytes of "_linked.jpg" gives 244 'n's, so the output name is exactly 255
    // bytes long.
    const std::string base(255 - std::string("_linked.jpg").size(), 'n');
    testing::WriteFileBytes(dir.File(base + ".bmp"), SolidBmp(4, 2, testing::kRed));
    BatchJoin({dir.File(base + ".bmp")}, AppSettings{});
    EXPECT_EQ(Joined(dir.File(base + "_linked.jpg")), "4 * 2");
}

// The probe runs while the join measures its inputs, after the name was
// chosen: a file made there then is one made while the join runs.
ProbeFn gBmpProbe = nullptr;
std::string gTakeDuringJoin;
std::optional<PictureSize> TakingProbe(const std::string& path) {
    // While the test runs, Target already holds "old", so the join settles on Next. Writing Next
    // here, after the name was chosen, makes the join move on to x_linked(1).jpg.
    if (!gTakeDuringJoin.empty()) testing::WriteFileBytes(gTakeDuringJoin, {'m', 'i', 'n', 'e'});
    return gBmpProbe(path);
}

TEST_F(BatchOutput, ANameTakenWhileTheJoinRunsGivesWayToTheNextFreeOne) {
    gBmpProbe = FindProbe(ImageKind::Bmp);
    // Wraps the registered BMP probe. The original is put back after the join so that later tests
    // see the usual probe.
    RegisterProbe(ImageKind::Bmp, &TakingProbe);
    testing::WriteFileBytes(Target(), {'o', 'l', 'd'});
    gTakeDuringJoin = Next();
    BatchJoin({dir.File("x.bmp")}, AppSettings{});
    gTakeDuringJoin.clear();
    RegisterProbe(ImageKind::Bmp, gBmpProbe);
    EXPECT_EQ(testing::ReadFileBytes(Target()), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(testing::ReadFileBytes(Next()), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(Joined(dir.File("x_linked(1).jpg")), "4 * 2");
}

}  // namespace
}  // namespace palimora

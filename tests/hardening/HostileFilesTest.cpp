// Small BMP and GIF files that break one field of a valid file each, loaded
// alone and joined, each in a child process whose CPU time and peak
// resident size are read: a few bytes may not claim the machine, and files
// cut short near their end still load.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bmp/BmpBuilder.h"
#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "gif/GifBuilder.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::BmpBuilder;
using testing::Bytes;
using testing::CodeWriter;
using testing::GifBuilder;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The raster cap set in the child, so that which check refuses a file does
// not depend on the machine's memory.
constexpr uint64_t kChildCap = uint64_t{8} << 30;
constexpr double kCpuBoundSeconds = 1.0;
constexpr long kRssBoundKiB = 160 * 1024;

// --- builders: a valid file with one field broken -------------------------

// A 2-colour GIF: screen, a graphic control block, one frame whose data is
// a clear code, one pixel and the end code (3 bytes).
Bytes TinyGif(uint16_t screenWidth, uint16_t screenHeight, uint16_t frameWidth, uint16_t frameHeight) {
    return GifBuilder()
        .Header(screenWidth, screenHeight, 2)
        .GraphicControl(false, 0)
        .Image(0, 0, frameWidth, frameHeight)
        .Data(2, CodeWriter().Put(4, 3).Put(1, 3).Put(5, 3).bytes())
        .Trailer()
        .Take();
}

// An honest 2 x 2 first frame followed by many frames claiming the largest
// size with one data byte each.
Bytes GifWithHugeLaterFrames() {
    GifBuilder b;
    b.Header(2, 2, 4).Image(0, 0, 2, 2).Pixels({1, 2, 3, 0}, 2);
    for (int i = 0; i < 64; ++i) b.Image(0, 0, 65535, 65535).Data(2, CodeWriter().Put(5, 3).bytes());
    return b.Trailer().Take();
}

Bytes BmpClaim(int32_t width, int32_t height, uint16_t bits, size_t dataBytes) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = bits;
    if (bits == 1) b.colours = {{0, 0, 0}, {255, 255, 255}};
    for (size_t i = 0; i < dataBytes; ++i) b.pixels.push_back(static_cast<uint8_t>(i));
    return b.Build();
}

// Run-length data: the given escapes, then the end of the bitmap.
Bytes RleClaim(int32_t width, int32_t height, std::vector<uint8_t> data) {
    BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bitCount = 8;
    b.compression = 1;
    b.clrUsed = 2;
    b.colours = {{0, 0, 0}, {255, 255, 255}};
    data.insert(data.end(), {0, 1});
    b.pixels = data;
    return b.Build();
}

Bytes Sample(const char* name) { return ReadFileBytes(std::string(PALIMORA_SOURCE_DIR) + "/samples/" + name); }

// The sample cut by a few bytes more than its last row needs.
Bytes CutNearTheEnd(const char* name, size_t cut) {
    Bytes bytes = Sample(name);
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(std::min(cut, bytes.size())), bytes.end());
    return bytes;
}

// --- running in a child ----------------------------------------------------

struct Outcome {
    std::string report;  // "L W H", "J W H", "N" (nothing written) or "E class: text"
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

std::string Describe(const std::exception& e) {
    if (dynamic_cast<const EGifError*>(&e)) return std::string("EGifError: ") + e.what();
    if (dynamic_cast<const EOutOfResources*>(&e)) return std::string("EOutOfResources: ") + e.what();
    if (dynamic_cast<const EInvalidGraphic*>(&e)) return std::string("EInvalidGraphic: ") + e.what();
    if (dynamic_cast<const EReadError*>(&e)) return std::string("EReadError: ") + e.what();
    return std::string("other: ") + e.what();
}

Outcome InChild(const std::function<std::string()>& work) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        SetRasterByteLimit(kChildCap);
        RegisterAllCodecs();
        std::string report;
        try {
            report = work();
        } catch (const std::exception& e) {
            report = "E " + Describe(e);
        }
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    Outcome o;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) o.report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child died";
    o.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    o.maxRssKiB = usage.ru_maxrss;
    return o;
}

std::string Size(const char* tag, const TBitmap& picture) {
    return std::string(tag) + " " + std::to_string(picture.Width()) + " " + std::to_string(picture.Height());
}

struct HostileCase {
    const char* name;
    std::function<Bytes()> make;
    std::string loaded;  // expected load report
    std::string joined;  // expected join report
};

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, LoadAndJoinEndAsExpectedQuicklyInLittleMemory) {
    const HostileCase& c = GetParam();
    TempDir dir;
    const std::string input = dir.File("input");
    WriteFileBytes(input, c.make());
    const std::string output = dir.File("joined.png");

    const Outcome load = InChild([&] {
        TBitmap picture;
        LoadImageFile(input, picture);
        return Size("L", picture);
    });
    const Outcome join = InChild([&] {
        FileList files{input};
        JoinOptions options;
        options.format = 1;
        if (JoinFiles(output, files, options).empty()) return std::string("N");
        TBitmap joined;
        LoadImageFile(output, joined);
        return Size("J", joined);
    });
    EXPECT_EQ(load.report, c.loaded);
    EXPECT_EQ(join.report, c.joined);
    for (const Outcome* o : {&load, &join}) {
        EXPECT_LT(o->cpuSeconds, kCpuBoundSeconds) << o->report;
#ifndef PALIMORA_SANITIZED
        EXPECT_LT(o->maxRssKiB, kRssBoundKiB) << o->report << ": peak resident size in KiB";
#endif
    }
    RecordProperty("load_cpu_ms", static_cast<int>(load.cpuSeconds * 1000));
    RecordProperty("load_rss_kib", static_cast<int>(load.maxRssKiB));
    RecordProperty("join_cpu_ms", static_cast<int>(join.cpuSeconds * 1000));
    RecordProperty("join_rss_kib", static_cast<int>(join.maxRssKiB));
}

const std::string kBadBitmap = "E EInvalidGraphic: ビットマップイメージが不正です";
const std::string kGifPremature = "E EGifError: Premature end of data";
const std::string kGifDimensions = "E EGifError: Invalid image dimensions";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileFiles,
    ::testing::Values(
        // The four measured files.
        HostileCase{"Gif43BytesScreen52479x30016", [] { return TinyGif(52479, 30016, 1, 1); }, kGifDimensions,
                    kGifDimensions},
        HostileCase{"GifTinyFrame6727x65351", [] { return TinyGif(6727, 65351, 6727, 65351); }, kGifPremature,
                    kGifPremature},
        HostileCase{"Bmp24Claims40000x40000", [] { return BmpClaim(40000, 40000, 24, 1842); }, kBadBitmap,
                    kBadBitmap},
        HostileCase{"Bmp1Claims20000x20000In62Bytes", [] { return BmpClaim(20000, 20000, 1, 0); }, kBadBitmap,
                    kBadBitmap},
        // More of the same kind.
        HostileCase{"GifFrameLargerThanTinyScreen", [] { return TinyGif(1, 1, 65535, 65535); }, kGifPremature,
                    kGifPremature},
        HostileCase{"GifHugeLaterFramesAreNotDecoded", GifWithHugeLaterFrames, "L 2 2", "J 2 2"},
        HostileCase{"BmpTopDownClaim", [] { return BmpClaim(30000, -30000, 24, 4000); }, kBadBitmap, kBadBitmap},
        // A delta escape moves 255 rows: 8 bytes may not claim a million.
        HostileCase{"Rle8TallClaim", [] { return RleClaim(100, 1000000, {0, 2, 255, 255}); }, kBadBitmap,
                    kBadBitmap},
        // An end of line honestly covers a whole row, however wide.
        HostileCase{"Rle8WideRowLoads", [] { return RleClaim(60000, 1, {0, 0}); }, "L 60000 1", "J 60000 1"},
        // A side of 0 adds nothing: no picture and no error.
        HostileCase{"GifScreenWidthZero", [] { return TinyGif(0, 5, 0, 0); }, "L 0 0", "N"},
        HostileCase{"GifScreenHeightZero", [] { return TinyGif(5, 0, 0, 0); }, "L 0 0", "N"},
        // Honest files cut short in their last rows still load whole-sized.
        HostileCase{"BmpSampleCutInItsLastRow", [] { return CutNearTheEnd("a-sunset.bmp", 100); }, "L 64 48",
                    "J 64 48"},
        HostileCase{"GifSampleCutInItsLastCodes", [] { return CutNearTheEnd("d-stripes.gif", 40); }, "L 72 56",
                    "J 72 56"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty picture beside a real one adds nothing to the join.
TEST(HostileFiles, ZeroSizedGifBesideAPictureAddsNothing) {
    TempDir dir;
    WriteFileBytes(dir.File("empty.gif"), TinyGif(0, 7, 0, 0));
    WriteFileBytes(dir.File("real.bmp"), Sample("a-sunset.bmp"));
    const Outcome join = InChild([&] {
        FileList files{dir.File("empty.gif"), dir.File("real.bmp")};
        JoinOptions options;
        options.format = 1;
        TBitmap joined;
        LoadImageFile(JoinFiles(dir.File("joined.png"), files, options), joined);
        return Size("J", joined);
    });
    EXPECT_EQ(join.report, "J 64 48");
}

}  // namespace
}  // namespace palimora

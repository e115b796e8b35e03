// Hostile JPEG files against the memory budget and the decoder's bounds:
// each file, built here by breaking one field of a real one, is loaded and
// then joined in a child process under a fixed budget (set through the
// environment, as a user would), and the outcome, the CPU time and the
// peak resident size are checked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jerror.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/Codecs.h"
#include "codecs/jpeg/JpegDecode.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "core/MemoryBudget.h"
#include "jpeg/JpegTestUtil.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::FindMarker;
using testing::JpegRecipe;
using testing::MakeJpeg;
using testing::WithRepeatedLastScan;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kSparseSize = uint64_t{1} << 30;
constexpr int kJpegFormat = 0;
constexpr int kSideBySide = 1;
constexpr int kOneUnderAnother = 0;

std::vector<uint8_t> Jpeg(int width, int height, bool progressive, bool flat) {
    JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.progressive = progressive;
    recipe.quality = 80;
    return MakeJpeg(recipe, flat ? testing::FlatSamples(width, height, {90, 140, 200})
                                 : testing::GradientSamples(width, height, 3));
}

// The frame header claims another size; the data stays as it was.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
    size_t sof = FindMarker(bytes, 0xC0);
    if (sof == std::string::npos) sof = FindMarker(bytes, 0xC2);
    bytes.at(sof + 5) = static_cast<uint8_t>(height >> 8), bytes.at(sof + 6) = static_cast<uint8_t>(height);
    bytes.at(sof + 7) = static_cast<uint8_t>(width >> 8), bytes.at(sof + 8) = static_cast<uint8_t>(width);
    return bytes;
}

// Cut inside the entropy-coded data of the first scan: share 0..1 of it kept.
std::vector<uint8_t> CutInData(std::vector<uint8_t> bytes, double share) {
    size_t sos = FindMarker(bytes, 0xDA);
    size_t data = sos + 2 + (static_cast<size_t>(bytes.at(sos + 2)) << 8 | bytes.at(sos + 3));
    bytes.resize(data + static_cast<size_t>(static_cast<double>(bytes.size() - data) * share));
    return bytes;
}


// One input of a case: its bytes, and the size the file is stretched to
// with a hole (0: as long as its bytes).
struct Input {
    std::vector<uint8_t> bytes;
    uint64_t sparseSize = 0;
};

void WriteInput(const std::string& path, const Input& input) {
    WriteFileBytes(path, input.bytes);
    if (input.sparseSize) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(input.sparseSize)), 0);
    }
}

// "ok" or the exception's class and text.
std::string Describe(const std::exception& e) {
    if (dynamic_cast<const EJpegError*>(&e)) return std::string("EJpegError ") + e.what();
    if (dynamic_cast<const EOutOfResources*>(&e)) return std::string("EOutOfResources ") + e.what();
    if (dynamic_cast<const EOutOfMemory*>(&e)) return std::string("EOutOfMemory ") + e.what();
    if (dynamic_cast<const EInvalidGraphic*>(&e)) return std::string("EInvalidGraphic ") + e.what();
    return std::string("other ") + e.what();
}

struct ChildReport {
    std::string load;   // every input loaded alone: "W x H, ..." or the first error
    std::string join;   // "ok" or the error
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

// Loads every input, then joins them, in a child whose budget comes from
// the environment variable.
ChildReport RunInChild(const std::vector<std::string>& paths, int direction, uint64_t budget,
                       const std::string& target) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv(kMemoryLimitVariable, std::to_string(budget).c_str(), 1);
        SetMemoryBudget(0);  // settled again from the variable
        RegisterAllCodecs();
        std::string load, join = "ok";
        try {
            for (const std::string& path : paths) {
                TBitmap picture;
                LoadImageFile(path, picture);
                load += std::to_string(picture.Width()) + " x " + std::to_string(picture.Height()) + ";";
            }
        } catch (const std::exception& e) {
            load = Describe(e);
        }
        try {
            FileList files = paths;
            JoinOptions options;
            options.direction = direction;
            options.format = kJpegFormat;
            options.threads = 2;
            JoinFiles(target, files, options);
        } catch (const std::exception& e) {
            join = Describe(e);
        }
        std::string report = load + "\n" + join;
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child died";
    ChildReport report;
    size_t newline = text.find('\n');
    report.load = text.substr(0, newline);
    report.join = newline == std::string::npos ? "" : text.substr(newline + 1);
    report.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    report.maxRssKiB = usage.ru_maxrss;
    return report;
}

std::string TooShort(const char* width, const char* height) {
    return std::string("EJpegError ") + FormatMessage(jpeg::kJpegDataTooShort, {width, height});
}
const std::string kOutOfResources = std::string("EOutOfResources ") + msg::kOutOfResources;
const std::string kScanScript = "EJpegError JPEG エラー #" + std::to_string(JERR_BAD_SCAN_SCRIPT);

struct LimitCase {
    const char* name;
    std::function<std::vector<Input>()> build;
    int direction;
    uint64_t budget;
    std::string load;  // expected, as the child reports it
    std::string join;
    double cpuSeconds;  // at most, for the loads and the join together
    long rssMiB;        // peak resident size at most
};

class ResourceLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ResourceLimits, OutcomeTimeAndMemoryStayWithinBounds) {
    const LimitCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> paths;
    for (const Input& input : c.build()) {
        paths.push_back(dir.File("in" + std::to_string(paths.size()) + ".jpg"));
        WriteInput(paths.back(), input);
    }
    ChildReport r = RunInChild(paths, c.direction, c.budget, dir.File("out.jpg"));
    EXPECT_EQ(r.load, c.load);
    EXPECT_EQ(r.join, c.join);
    EXPECT_LT(r.cpuSeconds, c.cpuSeconds) << "CPU seconds";
#ifndef PALIMORA_SANITIZED
    EXPECT_LT(r.maxRssKiB, c.rssMiB * 1024) << "peak resident KiB";
#endif
    std::printf("[ figures  ] %s: %.3f s CPU, %ld KiB peak resident\n", c.name, r.cpuSeconds, r.maxRssKiB);
}

std::vector<Input> One(std::vector<uint8_t> bytes, uint64_t sparseSize = 0) { return {Input{std::move(bytes), sparseSize}}; }

INSTANTIATE_TEST_SUITE_P(
    Jpeg, ResourceLimits,
    ::testing::Values(
        // 138 bytes claiming 20000 x 20000: the data cannot fill it.
        LimitCase{"TinyFileClaimingHugeSize",
                  [] { return One(CutInData(WithFrameSize(Jpeg(16, 16, false, false), 20000, 20000), 0.3)); },
                  kSideBySide, 256 * kMiB, TooShort("20000", "20000"), TooShort("20000", "20000"), 0.5, 64},
        // A real file cut half-way through its data loads, the rest flat.
        LimitCase{"RealFileCutInItsData", [] { return One(CutInData(Jpeg(512, 384, false, false), 0.5)); },
                  kSideBySide, 256 * kMiB, "512 x 384;", "ok", 1.0, 64},
        // A small picture at the head of a sparse 1 GiB file: the rest is never read.
        LimitCase{"SmallPictureInSparseGiB", [] { return One(Jpeg(64, 64, false, false), kSparseSize); },
                  kSideBySide, 256 * kMiB, "64 x 64;", "ok", 0.5, 64},
        // The same file claiming 6000 x 6000: a gigabyte could fill it, the
        // budget cannot hold the whole picture; the join streams it.
        LimitCase{"HugeClaimInSparseGiB",
                  [] { return One(WithFrameSize(Jpeg(64, 64, false, false), 6000, 6000), kSparseSize); },
                  kSideBySide, 64 * kMiB, kOutOfResources, "ok", 8.0, 96},
        // A progressive file whose last scan is repeated 2000 times.
        LimitCase{"ProgressiveWithManyScans",
                  [] { return One(WithRepeatedLastScan(Jpeg(2048, 2048, true, true), 2000)); }, kSideBySide,
                  256 * kMiB, kScanScript, kScanScript, 1.0, 96},
        // A real progressive file (ten scans) loads.
        LimitCase{"RealProgressiveFile", [] { return One(Jpeg(1024, 768, true, false)); }, kSideBySide,
                  256 * kMiB, "1024 x 768;", "ok", 2.0, 96},
        // Three progressive decoders side by side hold their coefficients at
        // once: the budget fits one load, or two decoders, not three.
        LimitCase{"ThreeProgressiveSideBySide",
                  [] {
                      std::vector<uint8_t> bytes = Jpeg(2048, 2048, true, true);
                      return std::vector<Input>{{bytes}, {bytes}, {bytes}};
                  },
                  kSideBySide, 48 * kMiB, "2048 x 2048;2048 x 2048;2048 x 2048;", kOutOfResources, 4.0, 128},
        // One under another they follow each other: two at most at once.
        LimitCase{"ThreeProgressiveOneUnderAnother",
                  [] {
                      std::vector<uint8_t> bytes = Jpeg(2048, 2048, true, true);
                      return std::vector<Input>{{bytes}, {bytes}, {bytes}};
                  },
                  kOneUnderAnother, 48 * kMiB, "2048 x 2048;2048 x 2048;2048 x 2048;", "ok", 6.0, 128}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

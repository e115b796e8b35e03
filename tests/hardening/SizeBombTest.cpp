// Files that claim huge pictures with a few bytes of data. A claim the data
// cannot fill is refused before storage is made; a claim above the raster
// cap is refused too.
// Each load runs in a child process so its peak resident size can be read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "support/ReferenceJoin.h"
#include "core/Loader.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

constexpr uint64_t kCap = uint64_t{1} << 30;        // raster cap set in the child
// 262144 KiB, that is 256 MiB, compared with ru_maxrss, which Linux reports in KiB.
constexpr long kRssBoundKiB = 256 * 1024;           // peak resident size allowed

// Appends the low n bytes of x, least significant first; Le(f, 54, 4) appends 36 00 00 00.
void Le(std::vector<uint8_t>& v, uint32_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Big-endian, the byte order of PNG chunk lengths and CRCs and of IHDR's width and height.
void Be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// Builds a 14-byte file header and a 40-byte info header (54 bytes, the pixel offset written), six
// zero fields after bit count, a 1024-byte palette for 8-bit, then only 20 bytes of pixels.
std::vector<uint8_t> BmpBomb(int32_t width, int32_t height, uint16_t bits) {
    std::vector<uint8_t> f{'B', 'M'};
    Le(f, 0, 4), Le(f, 0, 4), Le(f, 54, 4);
    // A negative height becomes its two's-complement value, so -30000 is stored as a top-down
    // height.
    Le(f, 40, 4), Le(f, static_cast<uint32_t>(width), 4), Le(f, static_cast<uint32_t>(height), 4);
    Le(f, 1, 2), Le(f, bits, 2);
    for (int i = 0; i < 6; ++i) Le(f, 0, 4);
    if (bits == 8) f.resize(f.size() + 1024, 0x40);
    f.resize(f.size() + 20, 0x7F);
    return f;
}

// The CRC covers the type and data but not the length field, so body is built first and hashed
// whole.
void Chunk(std::vector<uint8_t>& f, const char* type, const std::vector<uint8_t>& data) {
    Be32(f, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    f.insert(f.end(), body.begin(), body.end());
    Be32(f, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// IHDR claims 8 bits per sample, colour type 2 (RGB), no interlace; IDAT holds just 64 zero bytes,
// compressed.
std::vector<uint8_t> PngBomb(uint32_t width, uint32_t height) {
    std::vector<uint8_t> f{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    Be32(ihdr, width), Be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    Chunk(f, "IHDR", ihdr);
    std::vector<uint8_t> raw(64, 0);
    std::vector<uint8_t> packed(128);
    uLongf size = packed.size();
    compress(packed.data(), &size, raw.data(), raw.size());
    packed.resize(size);
    Chunk(f, "IDAT", packed);
    Chunk(f, "IEND", {});
    return f;
}

// The flag 0x80 with size field 0 gives a global table of 2^(0+1) = 2 colours, filled by the next
// six bytes; the image descriptor that follows covers the whole screen with no local table.
std::vector<uint8_t> GifBomb(uint16_t width, uint16_t height) {
    std::vector<uint8_t> f{'G', 'I', 'F', '8', '9', 'a'};
    Le(f, width, 2), Le(f, height, 2);
    f.insert(f.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});  // 2-colour global table
    f.push_back(0x2C);
    Le(f, 0, 2), Le(f, 0, 2), Le(f, width, 2), Le(f, height, 2);
    f.push_back(0);
    f.insert(f.end(), {2, 2, 0x44, 0x01, 0, 0x3B});  // a clear code, one pixel, end
    return f;
}

// Patches the first SOF0 segment: after FF C0 come length (2 bytes), precision (1), then height
// and width, hence offsets 5 to 8; the bound i + 9 < size keeps f[i + 8] in range.
std::vector<uint8_t> JpegBomb(const TempDir& dir, uint16_t width, uint16_t height) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    picture.SetSize(16, 16);
    SaveJoinedImage(dir.File("small.jpg"), picture, {1, 0, 70, {}});
    auto f = ReadFileBytes(dir.File("small.jpg"));
    for (size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] == 0xC0) {
            f[i + 5] = static_cast<uint8_t>(height >> 8), f[i + 6] = static_cast<uint8_t>(height);
            f[i + 7] = static_cast<uint8_t>(width >> 8), f[i + 8] = static_cast<uint8_t>(width);
            break;
        }
    f.resize(f.size() / 2);  // and the scan data cut short
    return f;
}

struct Outcome {
    bool loaded = false;
    int32_t width = 0, height = 0;
    std::string error;
    long maxRssKiB = 0;
};

// Loads the file in a child process with the raster cap lowered.
Outcome LoadInChild(const std::string& path) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The lowered cap and the registered codecs live only in the child, and wait4 gives the usage
    // of this child alone.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        SetRasterByteLimit(kCap);
        RegisterAllCodecs();
        std::string report;
        try {
            TBitmap target;
            LoadImageFile(path, target);
            report = "L " + std::to_string(target.Width()) + " " + std::to_string(target.Height());
        } catch (const std::exception& e) {
            report = std::string("E ") + e.what();
        }
        // _exit skips atexit handlers and stdio flushing, so the child does not run the copied
        // test framework's exit code.
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file, which comes only once the child exits, because the parent closed
    // its own write end first; otherwise read would block.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Outcome o;
    // A load that crashes or is killed never exits normally and writes no report.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << path << " child died";
    o.maxRssKiB = usage.ru_maxrss;
    if (report.rfind("L ", 0) == 0) {
        o.loaded = true;
        std::sscanf(report.c_str() + 2, "%d %d", &o.width, &o.height);
    } else if (report.size() > 2) {
        o.error = report.substr(2);
    }
    return o;
}

struct BombCase {
    const char* name;
    bool loads;  // false: refused with some error
    int32_t width, height;
};

class SizeBomb : public ::testing::TestWithParam<BombCase> {
protected:
    // The JPEG bomb is made with the join's own encoder.
    static void SetUpTestSuite() { RegisterAllCodecs(); }
};

TEST_P(SizeBomb, StaysWithinTheCapAndTheMemoryBound) {
    const BombCase& c = GetParam();
    TempDir dir;
    std::string name = c.name;
    std::vector<uint8_t> bytes;
    // The name's prefix picks the builder; Bmp8UnderCap is the only 8-bit BMP.
    if (name.rfind("Bmp", 0) == 0) bytes = BmpBomb(c.width, c.height, name == "Bmp8UnderCap" ? 8 : 24);
    if (name.rfind("Png", 0) == 0) bytes = PngBomb(static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height));
    if (name.rfind("Gif", 0) == 0) bytes = GifBomb(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    if (name.rfind("Jpeg", 0) == 0) bytes = JpegBomb(dir, static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    // Keeps each claim far beyond what the bytes can fill.
    ASSERT_LT(bytes.size(), 4096u);
    WriteFileBytes(dir.File("bomb"), bytes);
    Outcome o = LoadInChild(dir.File("bomb"));
    if (c.loads) {
        EXPECT_TRUE(o.loaded) << o.error;
        EXPECT_EQ(o.width, c.width);
        EXPECT_EQ(o.height, c.height);
    } else {
        EXPECT_FALSE(o.loaded) << "loaded " << o.width << " x " << o.height;
        EXPECT_FALSE(o.error.empty());
    }
#ifndef PALIMORA_SANITIZED
    // Skipped in sanitized builds, whose instrumentation raises memory use.
    EXPECT_LT(o.maxRssKiB, kRssBoundKiB) << "peak resident size in KiB";
#endif
}

// All eight cases expect refusal; each name both picks the builder and becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SizeBomb,
    ::testing::Values(BombCase{"Bmp24OverCap", false, 30000, 30000},
                      BombCase{"Bmp24NegativeHeightOverCap", false, 30000, -30000},
                      BombCase{"Bmp8UnderCap", false, 16000, 16000},
                      BombCase{"PngHugeWithTinyData", false, 60000, 60000},
                      BombCase{"PngLargeWithTinyData", false, 12000, 12000},
                      BombCase{"GifOverCap", false, 65535, 65535},
                      BombCase{"GifUnderCap", false, 8000, 8000},
                      BombCase{"JpegOverCap", false, 65000, 65000}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

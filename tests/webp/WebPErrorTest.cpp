// Files the reader must refuse: cut short at several points, one field
// broken at a time, sizes the data cannot fill, pictures beyond the memory
// budget, files that cannot be opened. Each refusal carries the reader's
// own class and text (or the budget's), through the whole load, the file
// load and the row source alike, and leaves the target as it was.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/webp/WebPReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/RowSource.h"
#include "webp/WebPTestSupport.h"

namespace palimora {
namespace {

using testing::TempDir;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 37;
constexpr int kHeight = 23;

enum class Base { Lossy, Lossless, LossyAlpha, Animated };

// The files every case starts from, written once by the command-line
// encoders: a simple lossy and a simple lossless file, an extended lossy
// file with alpha, and an animation whose first frame is a smaller lossy
// frame with alpha at an offset.
class WebPFiles : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        for (const char* tool : {"cwebp", "webpmux"})
            if (!testing::HaveTool(tool)) return;
        TempDir dir;
        testing::WritePam(dir.File("rgb.pam"), testing::SourcePicture(kWidth, kHeight, false));
        testing::WritePam(dir.File("rgba.pam"), testing::SourcePicture(kWidth, kHeight, true));
        testing::WritePam(dir.File("small.pam"), testing::SourcePicture(20, 10, true, 31));
        if (!testing::RunIn(dir,
                            "cwebp -q 80 rgb.pam -o lossy.webp && cwebp -lossless rgb.pam -o lossless.webp && "
                            "cwebp -q 80 rgba.pam -o alpha.webp && cwebp -q 80 small.pam -o small.webp && "
                            "webpmux -frame small.webp +100+6+4 -frame lossless.webp +100+0+0 -o anim.webp"))
            return;
        files_ = std::make_unique<std::vector<Bytes>>();
        for (const char* name : {"lossy.webp", "lossless.webp", "alpha.webp", "anim.webp"})
            files_->push_back(testing::ReadFileBytes(dir.File(name)));
    }
    static void TearDownTestSuite() { files_.reset(); }

protected:
    void SetUp() override {
        if (!files_) GTEST_SKIP() << "cwebp and webpmux (package webp) are needed";
    }
    void TearDown() override { SetMemoryBudget(0); }
    static const Bytes& File(Base base) { return (*files_)[size_t(base)]; }

private:
    static inline std::unique_ptr<std::vector<Bytes>> files_;
};

std::string ClassAndText(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

const std::string kWebPError = std::string(typeid(EInvalidGraphic).name()) + ": " + kWebPReadError;

// The error each way of reading the bytes raises ("" when one reads them),
// checking that a failed load leaves its target as it was.
std::vector<std::string> ReadAllWays(const Bytes& bytes) {
    TempDir dir;
    testing::WriteFileBytes(dir.File("in.webp"), bytes);
    std::vector<std::string> errors;
    auto attempt = [&](auto read) {
        TBitmap target;
        target.AllocateStorage(3, 2, PixelLayout::Bits24, true, TBitmap::Fill::White);
        try {
            read(target);
            errors.push_back("");
        } catch (const Exception& e) {
            errors.push_back(ClassAndText(e));
            EXPECT_EQ(target.Width(), 3);
            EXPECT_EQ(target.Height(), 2);
        }
    };
    attempt([&](TBitmap& t) { WebPLoadFromMemory(bytes.data(), bytes.size(), t); });
    attempt([&](TBitmap& t) { WebPLoadFromPath(dir.File("in.webp"), t); });
    attempt([&](TBitmap&) { WebPOpenRowSource(dir.File("in.webp")); });
    return errors;
}

void ExpectRefused(const Bytes& bytes, const std::string& error = kWebPError) {
    EXPECT_EQ(ReadAllWays(bytes), std::vector<std::string>(3, error));
}

size_t ChunkAt(const Bytes& b, const char* tag, size_t nth = 0) {
    const auto found = testing::FindChunks(b, tag);
    EXPECT_GT(found.size(), nth) << tag;
    return found.size() > nth ? found[nth] : 0;
}

// Payload offset of the chunk.
size_t PayloadOf(const Bytes& b, const char* tag, size_t nth = 0) { return ChunkAt(b, tag, nth) + 8; }

void AddLe32(Bytes& b, size_t at, uint32_t add) {
    const uint32_t v =
        (uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24) + add;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST_F(WebPFiles, BaseFilesRead) {
    for (Base base : {Base::Lossy, Base::Lossless, Base::LossyAlpha, Base::Animated})
        EXPECT_EQ(ReadAllWays(File(base)), std::vector<std::string>(3, "")) << int(base);
}

struct Cut {
    const char* name;
    Base base;
    // Where the file is cut: the bytes kept.
    size_t (*keep)(const Bytes&);
};

void PrintTo(const Cut& c, std::ostream* os) { *os << c.name; }

class Truncated : public WebPFiles, public ::testing::WithParamInterface<Cut> {};

TEST_P(Truncated, IsRefused) {
    const Bytes& whole = File(GetParam().base);
    const size_t keep = GetParam().keep(whole);
    ASSERT_LT(keep, whole.size());
    ExpectRefused(Bytes(whole.begin(), whole.begin() + long(keep)));
}

INSTANTIATE_TEST_SUITE_P(
    WebP, Truncated,
    ::testing::Values(
        Cut{"empty", Base::Lossy, [](const Bytes&) -> size_t { return 0; }},
        Cut{"inside_riff_header", Base::Lossy, [](const Bytes&) -> size_t { return 11; }},
        Cut{"after_riff_header", Base::Lossy, [](const Bytes&) -> size_t { return 12; }},
        Cut{"inside_chunk_header", Base::Lossy, [](const Bytes&) -> size_t { return 16; }},
        Cut{"inside_frame_header", Base::Lossy, [](const Bytes& b) { return PayloadOf(b, "VP8 ") + 6; }},
        Cut{"lossy_half", Base::Lossy, [](const Bytes& b) { return b.size() / 2; }},
        Cut{"lossy_last_byte", Base::Lossy, [](const Bytes& b) { return b.size() - 1; }},
        Cut{"lossless_header", Base::Lossless, [](const Bytes& b) { return PayloadOf(b, "VP8L") + 3; }},
        Cut{"lossless_half", Base::Lossless, [](const Bytes& b) { return b.size() / 2; }},
        Cut{"lossless_last_byte", Base::Lossless, [](const Bytes& b) { return b.size() - 1; }},
        Cut{"inside_extended_header", Base::LossyAlpha, [](const Bytes&) -> size_t { return 24; }},
        Cut{"inside_alpha", Base::LossyAlpha, [](const Bytes& b) { return PayloadOf(b, "ALPH") + 5; }},
        Cut{"before_image_after_alpha", Base::LossyAlpha, [](const Bytes& b) { return ChunkAt(b, "VP8 "); }},
        Cut{"alpha_last_byte", Base::LossyAlpha, [](const Bytes& b) { return b.size() - 1; }},
        Cut{"inside_animation_header", Base::Animated, [](const Bytes& b) { return PayloadOf(b, "ANIM") + 2; }},
        Cut{"inside_first_frame", Base::Animated, [](const Bytes& b) { return PayloadOf(b, "VP8 ") + 20; }},
        Cut{"inside_second_frame", Base::Animated, [](const Bytes& b) { return b.size() - 1; }}),
    [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

struct Mutation {
    const char* name;
    Base base;
    void (*apply)(Bytes&);
};

void PrintTo(const Mutation& c, std::ostream* os) { *os << c.name; }

class Corrupted : public WebPFiles, public ::testing::WithParamInterface<Mutation> {};

TEST_P(Corrupted, IsRefused) {
    Bytes bytes = File(GetParam().base);
    GetParam().apply(bytes);
    ExpectRefused(bytes);
}

// Lossy frame header: 3 bytes of frame tag (bit 0: not a key frame; bits
// 5..23: first partition size), start code 9D 01 2A, 14-bit sides (each
// with 2 bits of scaling above).
constexpr size_t kVp8StartCodeAt = 3;
constexpr size_t kVp8SidesAt = 6;
// Lossless header: signature byte 2F, then 14-bit sides, alpha bit and a
// 3-bit version in the top bits of byte 4.
constexpr size_t kVp8lVersionByte = 4;
// Extended header: flags, 3 reserved bytes, 24-bit sides less one.
constexpr size_t kVp8xWidthAt = 4;
// Frame header inside ANMF: 24-bit offsets (halved), 24-bit sides less one.
constexpr size_t kAnmfLeftAt = 0;

INSTANTIATE_TEST_SUITE_P(
    WebP, Corrupted,
    ::testing::Values(
        Mutation{"riff_tag", Base::Lossy, [](Bytes& b) { b[0] = 'X'; }},
        Mutation{"form_tag", Base::Lossy, [](Bytes& b) { b[8] = 'X'; }},
        Mutation{"riff_size_past_data", Base::Lossy, [](Bytes& b) { AddLe32(b, 4, 2); }},
        Mutation{"image_chunk_size_past_data", Base::Lossy, [](Bytes& b) { AddLe32(b, ChunkAt(b, "VP8 ") + 4, 2); }},
        Mutation{"image_chunk_tag", Base::Lossy, [](Bytes& b) { b[ChunkAt(b, "VP8 ") + 3] = '9'; }},
        Mutation{"not_a_key_frame", Base::Lossy, [](Bytes& b) { b[PayloadOf(b, "VP8 ")] |= 1; }},
        Mutation{"start_code", Base::Lossy, [](Bytes& b) { b[PayloadOf(b, "VP8 ") + kVp8StartCodeAt] ^= 0xFF; }},
        Mutation{"first_partition_past_data", Base::Lossy,
                 [](Bytes& b) {
                     const size_t at = PayloadOf(b, "VP8 ");
                     b[at] |= 0xE0;
                     b[at + 1] = b[at + 2] = 0xFF;
                 }},
        Mutation{
            "zero_width", Base::Lossy,
            [](Bytes& b) { b[PayloadOf(b, "VP8 ") + kVp8SidesAt] = b[PayloadOf(b, "VP8 ") + kVp8SidesAt + 1] = 0; }},
        Mutation{"lossless_signature", Base::Lossless, [](Bytes& b) { b[PayloadOf(b, "VP8L")] = 0x2E; }},
        Mutation{"lossless_version", Base::Lossless,
                 [](Bytes& b) { b[PayloadOf(b, "VP8L") + kVp8lVersionByte] |= 0x20; }},
        Mutation{"canvas_wider_than_image", Base::LossyAlpha,
                 [](Bytes& b) { ++b[PayloadOf(b, "VP8X") + kVp8xWidthAt]; }},
        Mutation{"alpha_compression_method", Base::LossyAlpha, [](Bytes& b) { b[PayloadOf(b, "ALPH")] |= 0x03; }},
        Mutation{"frame_past_canvas", Base::Animated, [](Bytes& b) { b[PayloadOf(b, "ANMF") + kAnmfLeftAt] = 10; }},
        Mutation{"frame_chunk_shorter_than_its_image", Base::Animated,
                 [](Bytes& b) { AddLe32(b, ChunkAt(b, "ANMF") + 4, -2u); }},
        Mutation{"frame_image_tag", Base::Animated, [](Bytes& b) { b[ChunkAt(b, "VP8 ") + 3] = '9'; }},
        Mutation{"animation_flag_without_frames", Base::Animated,
                 [](Bytes& b) {
                     const size_t frames = ChunkAt(b, "ANMF");
                     AddLe32(b, 4, -uint32_t(b.size() - frames));
                     b.resize(frames);
                 }}),
    [](const ::testing::TestParamInfo<Mutation>& info) { return std::string(info.param.name); });

// A lossy frame's sides, 14 bits each, after the start code.
void SetLossySides(Bytes& b, uint16_t width, uint16_t height) {
    const size_t at = PayloadOf(b, "VP8 ") + kVp8SidesAt;
    b[at] = uint8_t(width);
    b[at + 1] = uint8_t(width >> 8);
    b[at + 2] = uint8_t(height);
    b[at + 3] = uint8_t(height >> 8);
}

// Every lossy macroblock costs bits: a header claiming the largest sides
// over a hundred-odd bytes is refused from its size alone, before any
// memory is taken, even where the budget would hold the picture.
TEST_F(WebPFiles, LossySizeTheDataCannotFillIsRefusedUpFront) {
    SetMemoryBudget(uint64_t{4} << 30);
    Bytes bytes = File(Base::Lossy);
    SetLossySides(bytes, 16383, 16383);
    TempDir dir;
    testing::WriteFileBytes(dir.File("claim.webp"), bytes);
    EXPECT_FALSE(WebPProbeFile(dir.File("claim.webp")));
    ExpectRefused(bytes);
    EXPECT_EQ(MemoryReserved(), 0u);
}

// Valid files at the other end: a uniform lossy picture takes a few bits a
// macroblock, a uniform lossless one hardly anything whatever its size.
TEST_F(WebPFiles, UniformPicturesWithLittleDataStillRead) {
    TempDir dir;
    testing::WritePam(dir.File("white.pam"), testing::Uniform(1024, 1024, 255));
    testing::WritePam(dir.File("grey.pam"), testing::Uniform(2048, 2048, 128));
    ASSERT_TRUE(testing::RunIn(dir, "cwebp -q 0 white.pam -o lossy.webp && cwebp -lossless grey.pam -o lossless.webp"));
    for (const char* name : {"lossy.webp", "lossless.webp"}) {
        const Bytes bytes = testing::ReadFileBytes(dir.File(name));
        TBitmap decoded;
        WebPLoadFromMemory(bytes.data(), bytes.size(), decoded);
        const int side = std::string(name) == "lossy.webp" ? 1024 : 2048;
        EXPECT_EQ(decoded.Width(), side) << name << ", " << bytes.size() << " bytes";
        EXPECT_EQ(decoded.Height(), side) << name;
        const auto probed = WebPProbeFile(dir.File(name));
        ASSERT_TRUE(probed) << name;
        EXPECT_EQ(probed->width, side) << name;
    }
}

// The library's own working memory counts: a lossless picture whose 24-bit
// storage and file fit the budget, but not the library's whole-frame ARGB
// beside them, is refused before decoding; with room for it, it reads.
TEST_F(WebPFiles, LibraryWorkingMemoryCountsAgainstTheBudget) {
    constexpr int kSide = 512;
    TempDir dir;
    testing::WritePam(dir.File("big.pam"), testing::SourcePicture(kSide, kSide, false));
    ASSERT_TRUE(testing::RunIn(dir, "cwebp -lossless -m 0 big.pam -o big.webp"));
    const Bytes bytes = testing::ReadFileBytes(dir.File("big.webp"));
    const uint64_t picture = RowStride(kSide, 24) * kSide;
    const uint64_t pixels = uint64_t{kSide} * kSide;

    SetMemoryBudget(picture + bytes.size() + pixels);
    TBitmap decoded;
    try {
        WebPLoadFromMemory(bytes.data(), bytes.size(), decoded);
        ADD_FAILURE() << "read within a budget that leaves the library one byte a pixel";
    } catch (const EOutOfResources& e) {
        EXPECT_STREQ(e.what(), msg::kOutOfResources);
    }
    EXPECT_FALSE(WebPProbeFile(dir.File("big.webp")));
    EXPECT_TRUE(decoded.Empty());

    SetMemoryBudget(picture + bytes.size() + 6 * pixels + (1u << 20));
    WebPLoadFromMemory(bytes.data(), bytes.size(), decoded);
    EXPECT_EQ(decoded.Width(), kSide);
    EXPECT_TRUE(WebPProbeFile(dir.File("big.webp")));
}

TEST_F(WebPFiles, PictureBeyondTheBudgetRaisesTheBudgetsError) {
    SetMemoryBudget(2048);
    for (Base base : {Base::Lossy, Base::LossyAlpha, Base::Animated}) {
        const std::string outOfResources = std::string(typeid(EOutOfResources).name()) + ": " + msg::kOutOfResources;
        EXPECT_EQ(ReadAllWays(File(base)), std::vector<std::string>(3, outOfResources)) << int(base);
    }
}

TEST(WebPOpen, MissingFileRaisesTheOpenError) {
    TempDir dir;
    const std::string path = dir.File("absent.webp");
    const std::string expected = std::string(typeid(EFOpenError).name()) + ": " + FormatMessage(msg::kFOpen, {path});
    TBitmap target;
    try {
        WebPLoadFromPath(path, target);
        ADD_FAILURE() << "loaded a missing file";
    } catch (const Exception& e) {
        EXPECT_EQ(ClassAndText(e), expected);
    }
    try {
        WebPOpenRowSource(path);
        ADD_FAILURE() << "opened rows of a missing file";
    } catch (const Exception& e) {
        EXPECT_EQ(ClassAndText(e), expected);
    }
    EXPECT_FALSE(WebPProbeFile(path));
    EXPECT_EQ(WebPOrientationOfFile(path), Orientation::Normal);
}

TEST(WebPMessages, ErrorTextHasItsEnglishForm) {
    RegisterWebPCodec();
    EXPECT_EQ(EnglishMessage(kWebPReadError), "The WebP picture cannot be read");
}

}  // namespace
}  // namespace palimora

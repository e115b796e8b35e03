// Files cjxl wrote, each cut short or broken in one place, and bare headers
// built here: each must fail with this codec's error (class and text) from
// the load and the row source, the probe answering only where the basic
// information is whole; never crash, hang or show part of a picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/jxl/JxlDecode.h"
#include "codecs/jxl/JxlPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"
#include "jxl/JxlSources.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

// The codestream's first bytes, and the 12-byte box that starts a container.
constexpr uint8_t kCodestreamSignature[] = {0xFF, 0x0A};
constexpr size_t kContainerSignatureBytes = 12;
constexpr size_t kBoxHeader = 8;

enum class Base { Codestream, Container, Animation };

const std::vector<uint8_t>& BaseFile(Base base) {
    static const auto make = [](const char* options, bool animated) {
        testing::TempDir dir;
        std::string source = dir.File("source.png");
        if (animated) {
            source = dir.File("source.gif");
            testing::WriteTwoFrameGif(source, 37, 23);
        } else {
            testing::WritePng(source, testing::PatternPicture(37, 23, 3));
        }
        EXPECT_TRUE(testing::RunTool("cjxl " + source + " " + dir.File("base.jxl") + " " + options));
        return testing::ReadFileBytes(dir.File("base.jxl"));
    };
    static const std::vector<uint8_t> codestream = make("-d 0", false);
    static const std::vector<uint8_t> container = make("-d 0 --container=1", false);
    static const std::vector<uint8_t> animation = make("", true);
    return base == Base::Codestream ? codestream : base == Base::Container ? container : animation;
}

// Bits packed from the lowest bit of each byte up, as JPEG XL headers are.
class BitWriter {
public:
    void Put(uint64_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++count_) {
            if (count_ % 8 == 0) bytes_.push_back(0);
            bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << (count_ % 8));
        }
    }
    std::vector<uint8_t> Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t count_ = 0;
};

// A codestream of nothing but its signature, its size and all-default
// metadata: the basic information is whole, no frame follows.
std::vector<uint8_t> HeaderOnly(uint32_t width, uint32_t height) {
    constexpr int kNotSmall = 0, kWidestSizeField = 3, kSizeBits = 30, kExplicitWidth = 0, kAllDefault = 1;
    BitWriter w;
    for (uint8_t b : kCodestreamSignature) w.Put(b, 8);
    w.Put(kNotSmall, 1);
    w.Put(kWidestSizeField, 2);
    w.Put(height - 1, kSizeBits);
    w.Put(kExplicitWidth, 3);
    w.Put(kWidestSizeField, 2);
    w.Put(width - 1, kSizeBits);
    w.Put(kAllDefault, 1);
    return w.Bytes();
}

std::string Describe(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

template <typename Run>
std::string ErrorOf(Run run) {
    try {
        run();
        return "";
    } catch (const Exception& e) {
        return Describe(e);
    }
}

std::string LoadError(const std::vector<uint8_t>& bytes) {
    return ErrorOf([&] {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        TBitmap picture;
        JxlLoadFromStream(stream, picture);
    });
}

std::string RowSourceError(const std::vector<uint8_t>& bytes) {
    return ErrorOf([&] {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        JxlRowsFromStream(stream);
    });
}

bool Probes(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    return jxl::ProbeJxl(stream).has_value();
}

const std::string kInvalid = Describe(EInvalidGraphic(jxl::kJxlReadError));

struct Refusal {
    const char* name;
    Base base;
    void (*breakIt)(std::vector<uint8_t>& file);
    bool probes;  // the basic information is still whole
};

class JxlRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JxlRefusal, FailsWithTheCodecsError) {
    const Refusal& r = GetParam();
    std::vector<uint8_t> bytes = BaseFile(r.base);
    ASSERT_GT(bytes.size(), kContainerSignatureBytes + kBoxHeader);
    r.breakIt(bytes);
    EXPECT_EQ(LoadError(bytes), kInvalid);
    EXPECT_EQ(RowSourceError(bytes), kInvalid);
    EXPECT_EQ(Probes(bytes), r.probes);
}

// A box's size field: 32 bits, most significant byte first.
uint32_t BoxSize(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Where the container's codestream box starts: after the signature box
// and the file-type box.
size_t CodestreamBox(const std::vector<uint8_t>& b) {
    const size_t fileType = kContainerSignatureBytes;
    return fileType + BoxSize(b, fileType);
}

const Refusal kRefusals[] = {
    {"Empty", Base::Codestream, [](auto& b) { b.clear(); }, false},
    {"SignatureOnly", Base::Codestream, [](auto& b) { b.resize(2); }, false},
    {"CutHalfway", Base::Codestream, [](auto& b) { b.resize(b.size() / 2); }, true},
    {"CutBeforeLastByte", Base::Codestream, [](auto& b) { b.resize(b.size() - 1); }, true},
    {"FrameDataZeroed", Base::Codestream, [](auto& b) { std::fill(b.begin() + 16, b.end(), 0); }, true},
    {"SignatureBroken", Base::Codestream, [](auto& b) { b[1] = 0x0B; }, false},
    {"ContainerCutInsideCodestreamBox", Base::Container,
     [](auto& b) { b.resize(CodestreamBox(b) + kBoxHeader + 4); }, false},
    {"ContainerCodestreamBoxRenamed", Base::Container,
     [](auto& b) { std::memcpy(&b[CodestreamBox(b) + 4], "xxxx", 4); }, false},
    {"AnimationCutInItsFirstFrame", Base::Animation, [](auto& b) { b.resize(b.size() / 3); }, true},
    {"HeaderWithoutFrame", Base::Codestream, [](auto& b) { b = HeaderOnly(37, 23); }, true},
};

INSTANTIATE_TEST_SUITE_P(Files, JxlRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JxlLimits, PictureBeyondTheBudgetIsRefusedAtItsBasicInformation) {
    const std::vector<uint8_t> huge = HeaderOnly(1u << 30, 1u << 30);
    const std::string outOfResources = Describe(EOutOfResources(msg::kOutOfResources));
    EXPECT_EQ(LoadError(huge), outOfResources);
    EXPECT_EQ(RowSourceError(huge), outOfResources);
    EXPECT_FALSE(Probes(huge));
}

TEST(JxlLimits, ProbeReadsTheSizeFromTheHeaderAlone) {
    const std::vector<uint8_t> header = HeaderOnly(4000, 3);
    TReadOnlyMemoryStream stream(header.data(), header.size());
    const auto size = jxl::ProbeJxl(stream);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 4000);
    EXPECT_EQ(size->height, 3);
}

// The first frame is whole before the cut: it is what is shown, and the
// rest of the file is never read.
TEST(JxlLimits, AnimationCutInItsSecondFrameShowsTheFirst) {
    std::vector<uint8_t> bytes = BaseFile(Base::Animation);
    TBitmap whole;
    {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        JxlLoadFromStream(stream, whole);
    }
    bytes.resize(bytes.size() - 8);
    TBitmap cut;
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    JxlLoadFromStream(stream, cut);
    ASSERT_EQ(cut.Width(), whole.Width());
    for (int32_t y = 0; y < whole.Height(); ++y)
        EXPECT_EQ(std::memcmp(cut.RowBytes(y), whole.RowBytes(y), static_cast<size_t>(whole.Width()) * 3), 0);
}

}  // namespace
}  // namespace palimora

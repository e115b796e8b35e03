// Files a tool wrote, each broken in one field or cut short, must fail
// with this codec's error (class and text) from the load, the row source
// and, where the boxes already fail, the probe; never crash or hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/heif/HeifFile.h"
#include "codecs/heif/HeifPicture.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Messages.h"
#include "core/Stream.h"
#include "heif/HeifBoxes.h"
#include "support/TestSupport.h"
#include "support/ToolPictures.h"

namespace palimora {
namespace {

using testing::FindBox;
using testing::Put16;
using testing::Put32;

enum class Base { Avif, Heic };

// The two files every case starts from, written once: an AVIF of one
// coded item and a HEIC grid of one tile (heif-enc's way with odd sizes).
const std::vector<uint8_t>& BaseFile(Base base) {
    static const auto make = [](const char* command, const char* name) {
        testing::TempDir dir;
        const std::string png = dir.File("source.png");
        const std::string out = dir.File(name);
        testing::WritePng(png, testing::PatternPicture(37, 23, 3));
        std::string c = command;
        c.replace(c.find("{in}"), 4, png);
        c.replace(c.find("{out}"), 5, out);
        EXPECT_TRUE(testing::RunTool(c)) << c;
        return testing::ReadFileBytes(out);
    };
    static const std::vector<uint8_t> avif = make("avifenc {in} {out}", "base.avif");
    static const std::vector<uint8_t> heic = make("heif-enc -q 80 {in} -o {out}", "base.heic");
    return base == Base::Avif ? avif : heic;
}

std::string Describe(const Exception& e) { return std::string(typeid(e).name()) + ": " + e.what(); }

// What loading the bytes raises (class and text), or "" when it loads.
std::string LoadError(const std::vector<uint8_t>& bytes) {
    try {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        TBitmap picture;
        HeifLoadFromStream(stream, picture);
        return "";
    } catch (const Exception& e) {
        return Describe(e);
    }
}

std::string RowSourceError(const std::vector<uint8_t>& bytes) {
    try {
        TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
        HeifRowsFromStream(stream);
        return "";
    } catch (const Exception& e) {
        return Describe(e);
    }
}

std::string HeifText(const std::string& libheifMessage) {
    return FormatMessage(heif::kHeifReadError, {libheifMessage});
}

struct Refusal {
    const char* name;
    Base base;
    void (*breakIt)(std::vector<uint8_t>& file);
    // libheif's words; {data} stands for where the coded data starts in the
    // unbroken file. nullptr: the budget refuses (EOutOfResources).
    const char* libheifMessage;
    bool probeFails = true;     // the boxes alone show the fault
};

class HeifRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HeifRefusal, FailsWithTheCodecsError) {
    const Refusal& r = GetParam();
    std::vector<uint8_t> bytes = BaseFile(r.base);
    ASSERT_FALSE(bytes.empty());
    const std::string data = std::to_string(FindBox(bytes, {"mdat"})->content);
    r.breakIt(bytes);
    std::string message = r.libheifMessage ? r.libheifMessage : "";
    if (const size_t at = message.find("{data}"); at != std::string::npos) message.replace(at, 6, data);
    const std::string expected = r.libheifMessage ? Describe(EInvalidGraphic(HeifText(message)))
                                                  : Describe(EOutOfResources(msg::kOutOfResources));
    EXPECT_EQ(LoadError(bytes), expected);
    EXPECT_EQ(RowSourceError(bytes), expected);
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    EXPECT_EQ(HeifProbeStream(stream).has_value(), !r.probeFails);
}

void CutTo(std::vector<uint8_t>& b, size_t size) { b.resize(size); }

void Rename(std::vector<uint8_t>& b, std::initializer_list<const char*> path, const char* type) {
    std::memcpy(&b[FindBox(b, path)->offset + 4], type, 4);
}

void ZeroCodedData(std::vector<uint8_t>& b) {
    const auto mdat = FindBox(b, {"mdat"});
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(mdat->content),
              b.begin() + static_cast<std::ptrdiff_t>(mdat->offset + mdat->size), 0);
}

size_t IspeWidth(const std::vector<uint8_t>& b) { return FindBox(b, {"meta", "iprp", "ipco", "ispe"})->content; }

// libheif 1.15's words for each fault.
constexpr const char* kNoFileType = "Invalid input: No 'ftyp' box";
constexpr const char* kNoMeta = "Invalid input: No 'meta' box";
constexpr const char* kDataOutsideFile =
    "Invalid input: Unexpected end of file: Extent in iloc box references data outside of file bounds "
    "(points to file position {data})";
constexpr const char* kNoPrimary =
    "Invalid input: Non-existing item ID referenced: 'pitm' box references a non-existing image";

const Refusal kRefusals[] = {
    {"Empty", Base::Avif, [](auto& b) { CutTo(b, 0); }, kNoFileType},
    {"CutInsideFileType", Base::Avif, [](auto& b) { CutTo(b, 12); }, kNoFileType},
    {"CutInsideMeta", Base::Avif, [](auto& b) { CutTo(b, FindBox(b, {"meta"})->offset + 40); }, kNoMeta},
    {"CutBeforeLastCodedByte", Base::Avif, [](auto& b) { CutTo(b, b.size() - 1); }, kDataOutsideFile},
    {"HeicCutHalfwayThroughCodedData", Base::Heic,
     [](auto& b) { CutTo(b, FindBox(b, {"mdat"})->content + FindBox(b, {"mdat"})->size / 2); }, kDataOutsideFile},
    {"PrimaryItemMissing", Base::Avif, [](auto& b) { Put16(b, FindBox(b, {"meta", "pitm"})->content, 0x7777); },
     kNoPrimary},
    {"NoMetaBox", Base::Avif, [](auto& b) { Rename(b, {"meta"}, "free"); }, kNoMeta},
    {"NoCodecConfiguration", Base::Avif, [](auto& b) { Rename(b, {"meta", "iprp", "ipco", "av1C"}, "xxxx"); },
     "Invalid input: No 'av1C' box"},
    {"HeicNoCodecConfiguration", Base::Heic, [](auto& b) { Rename(b, {"meta", "iprp", "ipco", "hvcC"}, "xxxx"); },
     "Invalid input: No 'hvcC' box: No hvcC property in hvc1 type image"},
    // An item of a type libheif does not know is no picture.
    {"UnknownItemType", Base::Avif,
     [](auto& b) { std::memcpy(&b[FindBox(b, {"meta", "iinf", "infe"})->content + 4], "zzzz", 4); }, kNoPrimary},
    {"CodedDataZeroed", Base::Avif, ZeroCodedData, "Decoder plugin generated an error: Unspecified", false},
    {"HeicCodedDataZeroed", Base::Heic, ZeroCodedData,
     "Invalid input: Unspecified: NAL stream was rejected because a length field is truncated.", false},
    {"DeclaredSizeSmallerThanCoded", Base::Avif, [](auto& b) { Put32(b, IspeWidth(b) + 4, 20); },
     "the decoded picture's size differs from its declared size", false},
    {"SideBeyondAnyBudget", Base::Avif, [](auto& b) { Put32(b, IspeWidth(b), 0x7FFFFFFF); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Files, HeifRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace palimora

// The streaming join against the whole-picture reference: the same pixels
// and bytes, the same error for the same inputs, whatever the thread count
// and timing, and memory that does not grow with the joined picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <typeinfo>

#include "bmp/BmpBuilder.h"
#include "codecs/Codecs.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Join.h"
#include "core/Loader.h"
#include "support/ReferenceJoin.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// Format numbers as JoinOptions takes them: 0 is JPEG, 1 is PNG.
constexpr int kJpeg = 0;
constexpr int kPng = 1;
// Direction numbers: 0 stacks the pictures vertically, 1 places them in a row.
constexpr int kOneUnderAnother = 0;
constexpr int kSideBySide = 1;

// What a join left: the file's bytes (or, for PNG, what must match), or
// the error it raised.
struct Outcome {
    // Set whenever the target exists after the join, even if the join threw, so a partial file is
    // seen too.
    bool written = false;
    std::vector<uint8_t> bytes;
    std::string errorType;  // empty when nothing was raised
    std::string error;
};

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths.
uint32_t Be32At(const std::vector<uint8_t>& f, size_t at) {
    return (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
}

// What two PNG writes of the same picture share: the chunk sequence, image
// data cut into 32768-byte chunks but the last, the zlib header, and the
// decoded pixels. Image data deflated on several threads has other bytes,
// and the time stamp differs between runs.
std::vector<uint8_t> PngEssentials(const std::string& path) {
    constexpr uint32_t kIdatBytes = 32768;
    auto png = ReadFileBytes(path);
    std::string summary;
    std::vector<uint32_t> idat;
    constexpr size_t kSignatureBytes = 8;
    // Each chunk is 4 length bytes, 4 type bytes, its data and a 4-byte CRC, hence the step of 12
    // + length. The walk stops when fewer than 12 bytes remain.
    for (size_t at = kSignatureBytes; at + 12 <= png.size();) {
        uint32_t length = Be32At(png, at);
        std::string type(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        if (type == "IDAT") {
            // Only the first image-data chunk carries the zlib header, so its two bytes are
            // recorded once; later chunks add only their lengths.
            if (idat.empty())
                summary += "IDAT, zlib " + std::to_string(png[at + 8]) + " " + std::to_string(png[at + 9]) + ";";
            idat.push_back(length);
        } else if (type != "tIME") {
            summary += type + ";";
        }
        at += 12 + length;
    }
    // Every IDAT but the last must hold exactly 32768 bytes: lengths 32768, 32768, 900 pass, while
    // 32768, 900, 900 adds a note for chunk 1.
    for (size_t i = 0; i + 1 < idat.size(); ++i)
        if (idat[i] != kIdatBytes) summary += "IDAT " + std::to_string(i) + " is short;";
    std::vector<uint8_t> out(summary.begin(), summary.end());
    TBitmap picture;
    // The decoded pixels follow the summary, so two pictures that differ show up here even when
    // their chunk layouts match.
    LoadImageFile(path, picture);
    picture.ConvertTo24Bit();
    for (int32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.RowBytes(y), picture.RowBytes(y) + picture.Width() * 3);
    return out;
}

// Runs either the reference join or the streaming one, and catches any std::exception, recording
// its dynamic type name and its text.
Outcome Join(bool reference, const std::string& target, FileList files, const JoinOptions& options) {
    Outcome o;
    try {
        if (reference) {
            reference::JoinFiles(target, files, options);
        } else {
            JoinFiles(target, files, options);
        }
    } catch (const std::exception& e) {
        o.errorType = typeid(e).name();
        o.error = e.what();
    }
    // A JPEG is compared byte for byte. The target is then removed, so the next join starts with
    // no file there.
    if (fs::exists(target)) {
        o.written = true;
        o.bytes = options.format == kJpeg ? ReadFileBytes(target) : PngEssentials(target);
        fs::remove(target);
    }
    return o;
}

// Joins the files both ways and expects the same outcome; returns it.
Outcome ExpectSameAsReference(const TempDir& dir, const FileList& files, int direction, int format,
                              unsigned threads = 0) {
    // Quality 75. A thread count of 0 is passed on as given when the caller names none.
    JoinOptions options{direction, format, 75, {}, threads};
    std::string target = dir.File(format == kJpeg ? "joined.jpg" : "joined.png");
    std::vector<std::string> expectedCaptions, captions;
    // Each join's captions are collected in call order and must match as whole sequences.
    options.onCaption = [&](const std::string& c) { expectedCaptions.push_back(c); };
    Outcome expected = Join(true, target, files, options);
    options.onCaption = [&](const std::string& c) { captions.push_back(c); };
    Outcome got = Join(false, target, files, options);
    std::string what = (direction ? "side by side, " : "one under another, ") +
                       std::string(format == kJpeg ? "JPEG" : "PNG") + ", " + files.front() + " ...";
    EXPECT_EQ(got.errorType, expected.errorType) << what;
    EXPECT_EQ(got.error, expected.error) << what;
    EXPECT_EQ(got.written, expected.written) << what;
    EXPECT_TRUE(got.bytes == expected.bytes) << what << ": bytes differ";
    EXPECT_EQ(captions, expectedCaptions) << what;
    return got;
}

// Deterministic pixels with detail everywhere, so every row matters.
TBitmap Pattern(int width, int height, uint32_t seed) {
    TBitmap picture;
    picture.ConvertTo24Bit();
    picture.SetSize(width, height);
    // The seed is spread by a multiplication that wraps modulo 2^32, so nearby seeds start far
    // apart.
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = picture.RowBytes(y);
        for (int x = 0; x < width; ++x) {
            // One linear congruential step per pixel. Only its top 4 bits (0 to 15) reach blue and
            // its top 2 bits (0 to 3) reach red; green depends on the row and seed alone.
            state = state * 1664525u + 1013904223u;
            row[3 * x] = static_cast<uint8_t>(x * 3 + (state >> 28));
            row[3 * x + 1] = static_cast<uint8_t>(y * 5 + seed);
            row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + (state >> 30));
        }
    }
    return picture;
}

std::string Encoded(const TempDir& dir, const std::string& name, int format, int width, int height,
                    uint32_t seed) {
    // The pattern is written through the join's own save path at quality 85.
    SaveJoinedImage(dir.File(name), Pattern(width, height, seed), {1, format, 85, {}});
    return dir.File(name);
}

std::string Bmp(const TempDir& dir, const std::string& name, int width, int height, bool topDown,
                uint32_t seed) {
    testing::BmpBuilder b;
    b.width = width;
    b.height = topDown ? -height : height;
    TBitmap picture = Pattern(width, height, seed);
    // Rows are padded to 4 bytes: width 5 gives 15 bytes padded to 16, and width 19 gives 57
    // padded to 60.
    size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    for (int r = 0; r < height; ++r) {
        // A bottom-up file stores the last row first, so file row r holds picture row height - 1 -
        // r.
        const uint8_t* row = picture.RowBytes(topDown ? r : height - 1 - r);
        b.pixels.insert(b.pixels.end(), row, row + static_cast<size_t>(width) * 3);
        b.pixels.resize(b.pixels.size() + stride - static_cast<size_t>(width) * 3, 0);
    }
    WriteFileBytes(dir.File(name), b.Build());
    return dir.File(name);
}

class StreamJoin : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterAllCodecs(); }

    // Pictures of every kind the join reads, of odd and unequal sizes.
    FileList Mixed() {
        return {Encoded(dir, "a.jpg", kJpeg, 37, 23, 1),  Bmp(dir, "b.bmp", 5, 61, false, 2),
                Encoded(dir, "c.png", kPng, 300, 17, 3),  Bmp(dir, "d.bmp", 19, 3, true, 4),
                Encoded(dir, "e.jpg", kJpeg, 1, 90, 5),   Encoded(dir, "f.png", kPng, 64, 64, 6),
                Encoded(dir, "g.jpg", kJpeg, 129, 47, 7)};
    }

    TempDir dir;
};

TEST_F(StreamJoin, MixedKindsEqualTheReferenceInEveryDirectionAndFormat) {
    FileList files = Mixed();
    files.push_back(files[2]);  // the same file twice is placed twice
    for (int direction : {kOneUnderAnother, kSideBySide})
        for (int format : {kJpeg, kPng}) {
            Outcome o = ExpectSameAsReference(dir, files, direction, format);
            EXPECT_TRUE(o.written);
        }
}

// A baseline TIFF of the pattern: one strip per 7 rows, uncompressed RGB.
std::string Tiff(const TempDir& dir, const std::string& name, int width, int height, uint32_t seed) {
    constexpr uint32_t kRowsPerStrip = 7;
    const TBitmap picture = Pattern(width, height, seed);
    // The strip count rounds up: height 30 gives (30 + 6) / 7 = 5 strips, the last holding 30 - 28
    // = 2 rows.
    const uint32_t strips = (uint32_t(height) + kRowsPerStrip - 1) / kRowsPerStrip;
    std::vector<uint8_t> f{'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](uint32_t v) { f.insert(f.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    constexpr uint16_t kEntries = 9;
    // 122 bytes: the 8-byte header, the 2-byte entry count, nine entries of 12 and the 4-byte
    // next-directory offset. The three bits-per-sample shorts (6 bytes) follow, so strip offsets
    // start at 128.
    const uint32_t extra = 8 + 2 + kEntries * 12 + 4;  // bits, then strip offsets and counts
    const uint32_t offsets = extra + 6, counts = offsets + 4 * strips, data = counts + 4 * strips;
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(tag), put16(type), put32(count);
        // A SHORT with a count of one sits in the first two bytes of the 4-byte value field. Any
        // other value, or an offset to an array, fills all four bytes.
        if (type == 3 && count == 1) put16(value), put16(0);
        else put32(value);
    };
    put16(kEntries);
    // Tags in ascending order: width, height, bits per sample, compression 1 (none), photometric 2
    // (RGB), strip offsets, samples per pixel, rows per strip and strip byte counts.
    entry(256, 4, 1, uint32_t(width));
    entry(257, 4, 1, uint32_t(height));
    entry(258, 3, 3, extra);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    // With a single strip, the value field holds the data offset itself; otherwise it points to
    // the offset array written after the directory.
    entry(273, 4, strips, strips == 1 ? data : offsets);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, kRowsPerStrip);
    entry(279, 4, strips, strips == 1 ? uint32_t(width) * 3 * uint32_t(height) : counts);
    // A next-directory offset of zero ends the chain after this one image.
    put32(0);
    put16(8), put16(8), put16(8);
    // Strip k starts k * 7 rows into the contiguous pixel data, at 3 bytes per pixel.
    for (uint32_t k = 0; k < strips; ++k) put32(data + k * kRowsPerStrip * uint32_t(width) * 3);
    for (uint32_t k = 0; k < strips; ++k)
        put32(std::min(kRowsPerStrip, uint32_t(height) - k * kRowsPerStrip) * uint32_t(width) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = picture.RowBytes(y) + 3 * x;
            // TIFF wants red, green, blue, so the bitmap's blue-green-red bytes are reversed.
            f.insert(f.end(), {p[2], p[1], p[0]});
        }
    WriteFileBytes(dir.File(name), f);
    return dir.File(name);
}

// The pattern written as PNG and turned into another format by its tool.
std::string ByTool(const TempDir& dir, const std::string& name, const std::string& command, int width,
                   int height, uint32_t seed) {
    const std::string source = Encoded(dir, name + ".source.png", kPng, width, height, seed);
    const std::string out = dir.File(name);
    std::string line = command;
    // Each path is wrapped in single quotes before the shell sees it; IN and OUT are each replaced
    // once.
    line.replace(line.find("IN"), 2, "'" + source + "'");
    line.replace(line.find("OUT"), 3, "'" + out + "'");
    // Tool output is discarded, and a nonzero exit status fails the check.
    EXPECT_EQ(std::system((line + " >/dev/null 2>&1").c_str()), 0) << line;
    return out;
}

// Every format of today beside those of old, in one join: the streamed
// TIFF, the formats decoded whole, all measured by their probes.
TEST_F(StreamJoin, NewFormatsJoinLikeTheReference) {
    FileList files = {ByTool(dir, "a.webp", "cwebp -quiet -lossless IN -o OUT", 37, 23, 11),
                      Tiff(dir, "b.tif", 61, 30, 12),
                      ByTool(dir, "c.jxl", "cjxl IN OUT -d 0", 19, 44, 13),
                      Encoded(dir, "d.jpg", kJpeg, 40, 40, 14),
                      ByTool(dir, "e.avif", "avifenc -l IN OUT", 33, 17, 15),
                      ByTool(dir, "f.heic", "heif-enc -q 90 IN -o OUT", 64, 32, 16),
                      ByTool(dir, "g.webp", "cwebp -quiet -q 80 IN -o OUT", 9, 70, 17)};
    // Each file must first load at its own size, so a tool that wrote something unexpected is
    // caught before any join.
    const char* sizes[] = {"37 * 23", "61 * 30", "19 * 44", "40 * 40", "33 * 17", "64 * 32", "9 * 70"};
    for (size_t i = 0; i < files.size(); ++i) {
        TBitmap picture;
        EXPECT_EQ(LoadImageFile(files[i], picture), sizes[i]) << files[i];
    }
    for (int direction : {kOneUnderAnother, kSideBySide})
        for (int format : {kJpeg, kPng}) {
            Outcome o = ExpectSameAsReference(dir, files, direction, format, 3);
            EXPECT_TRUE(o.written);
        }
}

TEST_F(StreamJoin, BytesDoNotDependOnTheThreadCount) {
    FileList files = Mixed();
    for (int direction : {kOneUnderAnother, kSideBySide})
        for (int format : {kJpeg, kPng}) {
            JoinOptions one{direction, format, 75, {}, 1};
            // The same join with one thread and with five must give identical bytes.
            JoinOptions many{direction, format, 75, {}, 5};
            std::string target = dir.File("t.out");
            FileList copy = files;
            JoinFiles(target, copy, one);
            auto a = ReadFileBytes(target);
            JoinFiles(dir.File("u.out"), copy, many);
            auto b = ReadFileBytes(dir.File("u.out"));
            fs::remove(target);
            fs::remove(dir.File("u.out"));
            if (format == kPng) {
                // Only the time stamp may differ (a second may pass between the writes).
                constexpr size_t kTimeAt = 8 + 25 + 8;  // after the signature and IHDR, tIME's data
                ASSERT_GT(a.size(), kTimeAt + 7);
                ASSERT_EQ(a.size(), b.size());
                // 11 bytes are cleared: tIME's 7 data bytes and its 4-byte CRC.
                std::fill(a.begin() + kTimeAt, a.begin() + kTimeAt + 11, 0);
                std::fill(b.begin() + kTimeAt, b.begin() + kTimeAt + 11, 0);
            }
            EXPECT_TRUE(a == b) << direction << " " << format;
        }
}

// Inputs whose headers are sound but whose data fails: the failure comes
// from the placing pass, while other inputs are still being decoded.
std::string JpegWithoutQuantTables(const TempDir& dir, const std::string& name) {
    auto f = ReadFileBytes(Encoded(dir, name, kJpeg, 64, 48, 9));
    constexpr uint8_t kDqt = 0xDB;
    // From just after SOI, each segment is 0xFF, a marker byte and a two-byte big-endian length
    // that counts itself. The walk ends at the first byte that is not 0xFF, which happens at the
    // latest inside the scan data.
    for (size_t i = 2; i + 4 < f.size();) {
        if (f[i] != 0xFF) break;
        size_t length = (size_t{f[i + 2]} << 8) | f[i + 3];
        if (f[i + 1] == kDqt) {
            // The whole DQT segment (2 marker bytes plus its length) is removed, and i stays put
            // because the next segment now starts there.
            f.erase(f.begin() + static_cast<long>(i), f.begin() + static_cast<long>(i + 2 + length));
            continue;
        }
        i += 2 + length;
    }
    WriteFileBytes(dir.File(name), f);
    return dir.File(name);
}

// A PNG whose last image-data chunk holds damaged deflate data (with a
// correct chunk CRC): the decoder fails only near the bottom.
std::string PngDamagedAtTheBottom(const TempDir& dir, const std::string& name) {
    auto f = ReadFileBytes(Encoded(dir, name, kPng, 300, 400, 11));
    size_t lastIdat = 0;
    // Walks every chunk and keeps the offset of the last IDAT.
    for (size_t at = 8; at + 12 <= f.size();) {
        uint32_t length = (uint32_t{f[at]} << 24) | (uint32_t{f[at + 1]} << 16) | (uint32_t{f[at + 2]} << 8) | f[at + 3];
        if (std::string(f.begin() + static_cast<long>(at) + 4, f.begin() + static_cast<long>(at) + 8) == "IDAT")
            lastIdat = at;
        at += 12 + length;
    }
    uint32_t length = (uint32_t{f[lastIdat]} << 24) | (uint32_t{f[lastIdat + 1]} << 16) |
                      (uint32_t{f[lastIdat + 2]} << 8) | f[lastIdat + 3];
    // Inverts up to 64 bytes starting at the middle of that chunk's data, never past its end.
    for (size_t i = lastIdat + 8 + length / 2; i < lastIdat + 8 + length / 2 + 64 && i < lastIdat + 8 + length; ++i)
        f[i] = static_cast<uint8_t>(~f[i]);
    // The CRC covers the chunk type and data, 4 + length bytes from at + 4. It is written
    // big-endian after the data, so only the inflate step meets the damage.
    uint32_t crc = static_cast<uint32_t>(crc32(0, f.data() + lastIdat + 4, length + 4));
    for (int k = 0; k < 4; ++k) f[lastIdat + 8 + length + static_cast<size_t>(k)] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    WriteFileBytes(dir.File(name), f);
    return dir.File(name);
}

TEST_F(StreamJoin, FailingInputAtEachPositionGivesTheReferenceErrorAndNoFile) {
    std::string late = PngDamagedAtTheBottom(dir, "late.png");
    std::string early = JpegWithoutQuantTables(dir, "early.jpg");
    FileList good{Encoded(dir, "g1.jpg", kJpeg, 400, 300, 21), Encoded(dir, "g2.png", kPng, 200, 300, 22),
                  Encoded(dir, "g3.jpg", kJpeg, 300, 200, 23)};
    for (const std::string& bad : {late, early})
        for (size_t position = 0; position <= good.size(); ++position) {
            // The bad file goes in at each position from 0 to 3: before, between and after the
            // three good files.
            FileList files = good;
            files.insert(files.begin() + static_cast<long>(position), bad);
            for (int direction : {kOneUnderAnother, kSideBySide}) {
                Outcome o = ExpectSameAsReference(dir, files, direction, kJpeg);
                EXPECT_FALSE(o.error.empty()) << bad << " at " << position;
            }
        }
    // Of two failing inputs the first in list order is reported, though the
    // later one fails at once and the earlier only near its end.
    FileList both{good[0], late, good[1], early};
    for (int direction : {kOneUnderAnother, kSideBySide})
        for (unsigned threads : {1u, 2u, 4u}) {
            Outcome o = ExpectSameAsReference(dir, both, direction, kPng, threads);
            Outcome lateAlone = Join(true, dir.File("x.png"), {late}, {direction, kPng, 75, {}});
            EXPECT_EQ(o.error, lateAlone.error);
        }
    size_t entries = 0;
    // Only g1, g2, g3, late.png and early.jpg may remain: no failing join leaves a target or any
    // other file behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.Path())) ++entries;
    EXPECT_EQ(entries, good.size() + 2) << "only the inputs remain";
}

TEST_F(StreamJoin, UnwritableTargetIsReportedOnlyWhenEveryInputDecoded) {
    std::string early = JpegWithoutQuantTables(dir, "early.jpg");
    FileList files{Encoded(dir, "g1.jpg", kJpeg, 40, 30, 21), early};
    std::string target = dir.File("no-such-folder/out.jpg");
    FileList copy = files;
    // The bad JPEG's decoding error wins over the missing folder, so the target is not created
    // until every input has decoded.
    EXPECT_THROW(JoinFiles(target, copy, {1, kJpeg, 75, {}}), EJpegError);
    copy = {files[0]};
    // With only the good input left, the missing folder surfaces as a create error.
    EXPECT_THROW(JoinFiles(target, copy, {1, kJpeg, 75, {}}), EFCreateError);
}

TEST_F(StreamJoin, JoinTooLargeForJpegIsRefusedBeforeDecoding) {
    // 2 x 40000 twice one under another: 80000 rows.
    std::string tall = Encoded(dir, "tall.png", kPng, 2, 40000, 3);
    FileList files{tall, tall};
    try {
        JoinFiles(dir.File("out.jpg"), files, {kOneUnderAnother, kJpeg, 75, {}});
        FAIL() << "joined";
    } catch (const EInvalidGraphic& e) {
        // The Japanese message names the joined size, 2 x 80000, and JPEG's limit of 65500 pixels
        // a side.
        EXPECT_EQ(e.Message(),
                  "結合した画像 (2 x 80000 ピクセル) は JPEG には大きすぎます: 一辺 65500 ピクセルまでです");
    }
    EXPECT_FALSE(fs::exists(dir.File("out.jpg")));
}

TEST_F(StreamJoin, ConformanceCorpusEqualsTheReference) {
    fs::path corpus = testing::SharedCorpus();
    if (corpus.empty()) GTEST_SKIP() << "no shared corpus beside the project";
    std::vector<std::string> paths;
    // Note files (.md, .txt) and anything under a reference folder are left out.
    for (const auto& entry : fs::recursive_directory_iterator(corpus))
        if (entry.is_regular_file() && entry.path().extension() != ".md" && entry.path().extension() != ".txt" &&
            entry.path().string().find("/reference/") == std::string::npos)
            paths.push_back(entry.path().string());
    // Sorting fixes the grouping whatever order the directory walk returns.
    std::sort(paths.begin(), paths.end());
    ASSERT_GT(paths.size(), 100u);
    // Groups of five; the last group may hold fewer.
    constexpr size_t kGroup = 5;
    for (size_t first = 0; first < paths.size(); first += kGroup) {
        FileList group(paths.begin() + static_cast<long>(first),
                       paths.begin() + static_cast<long>(std::min(paths.size(), first + kGroup)));
        // The format is (group + direction) % 2, so each group is joined once as JPEG and once as
        // PNG: group 0 is JPEG one under another and PNG side by side.
        for (int direction : {kOneUnderAnother, kSideBySide})
            ExpectSameAsReference(dir, group, direction, (first / kGroup + static_cast<size_t>(direction)) % 2);
    }
}

#ifndef PALIMORA_SANITIZED
// Peak resident size of a join run in a child process, in KiB.
long JoinInChild(const std::string& target, FileList files, const JoinOptions& options, std::string& error) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The child reports "ok" or the exception's text through the pipe, then leaves through
        // _exit, which runs no atexit handlers or static destructors.
        std::string report = "ok";
        try {
            JoinFiles(target, files, options);
        } catch (const std::exception& e) {
            report = e.what();
        }
        ssize_t ignored = ::write(fds[1], report.data(), report.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    char buffer[512];
    error.clear();
    // Reads until end of file, which arrives once the child exits, because the parent closed its
    // own write end before reading.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) error.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    // The child must have exited normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // wait4 filled usage with the child's peak resident size, which Linux reports in KiB.
    return usage.ru_maxrss;
}

TEST_F(StreamJoin, MemoryStaysBoundedWhateverTheJoinedSize) {
    // 128 MiB.
    constexpr long kBoundKiB = 128 * 1024;
    // Smooth pictures: the deflate of 1.4 GB of rows stays quick.
    TBitmap smooth;
    smooth.ConvertTo24Bit();
    // 4000 x 3000 at 3 bytes per pixel is 36 MB per picture.
    smooth.SetSize(4000, 3000);
    for (int y = 0; y < smooth.Height(); ++y)
        for (int x = 0; x < smooth.Width(); ++x) {
            uint8_t* p = smooth.RowBytes(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x / 16), p[1] = static_cast<uint8_t>(y / 12), p[2] = 0x80;
        }
    std::string a = dir.File("a.png"), b = dir.File("b.jpg");
    SaveJoinedImage(a, smooth, {1, kPng, 85, {}});
    SaveJoinedImage(b, smooth, {1, kJpeg, 85, {}});
    FileList files;
    // 40 files alternating JPEG (even i) and PNG stack to 4000 x 120000, about 1.44 GB of 24-bit
    // rows, over ten times the bound.
    for (int i = 0; i < 40; ++i) files.push_back(i % 2 ? a : b);
    std::string error;
    long peak = JoinInChild(dir.File("out.png"), files, {kOneUnderAnother, kPng, 75, {}}, error);
    EXPECT_EQ(error, "ok");
    EXPECT_LT(peak, kBoundKiB) << "peak resident KiB for a 4000 x 120000 join";
    EXPECT_TRUE(fs::exists(dir.File("out.png")));
}
#endif

}  // namespace
}  // namespace palimora

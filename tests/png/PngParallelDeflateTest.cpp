// The image data deflated on several threads: one zlib stream that inflates
// to the input, whose bytes do not depend on the thread count.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "codecs/png/PngParallelDeflate.h"

namespace palimora {
namespace {

// Feeds the input in pieces of `feed` bytes and collects every byte the sink receives. A feed
// larger than the input gives a single Compress call, and empty input gives none before Finish.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& input, unsigned threads, size_t feed, int level = -1) {
    std::vector<uint8_t> out;
    ParallelDeflater deflater(level, threads, [&](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
    for (size_t at = 0; at < input.size(); at += feed)
        deflater.Compress(input.data() + at, std::min(feed, input.size() - at));
    deflater.Finish();
    return out;
}

// The buffer is one byte larger than expected, so a stream that inflates to too much shows up as a
// size mismatch or a failed uncompress, not a silent match. It also keeps the buffer non-empty
// when zero bytes are expected.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& stream, size_t expected) {
    std::vector<uint8_t> out(expected + 1);
    uLongf size = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    out.resize(size);
    return out;
}

// Repetitive text with noise: long matches across block boundaries.
std::vector<uint8_t> Input(size_t size) {
    // For each position i, offsets 0 to 699 of every 1000 repeat the 24-character phrase and
    // offsets 700 to 999 take the top byte of a linear congruential generator. For example, i =
    // 705 is noise and i = 1024 is phrase character 16.
    std::vector<uint8_t> v(size);
    uint32_t state = 7;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>((i % 1000 < 700) ? "palimora joins pictures "[i % 24] : state >> 24);
    }
    return v;
}

struct SizeCase {
    const char* name;
    size_t bytes;
};

class ParallelDeflate : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ParallelDeflate, InflatesToTheInputWithTheSameBytesForAnyThreadCountAndFeed) {
    std::vector<uint8_t> input = Input(GetParam().bytes);
    // The single-thread, single-feed output is the reference that every other thread count and
    // feed size must match byte for byte.
    std::vector<uint8_t> one = Deflate(input, 1, input.size() + 1);
    EXPECT_EQ(Inflate(one, input.size()), input);
    // zlib's own header for the default level.
    ASSERT_GE(one.size(), 2u);
    EXPECT_EQ(one[0], 0x78);
    EXPECT_EQ(one[1], 0x9C);
    // Neither 1000 nor 4097 is a whole number of blocks in general, so pieces handed to Compress
    // straddle block boundaries differently for each feed.
    for (unsigned threads : {2u, 5u})
        for (size_t feed : {size_t{1000}, size_t{4097}})
            EXPECT_EQ(Deflate(input, threads, feed), one) << threads << " threads, fed " << feed;
}

// The sizes cover the cases of no input, less than one block, a block boundary landing exactly at
// the end, and several full blocks followed by a partial one.
INSTANTIATE_TEST_SUITE_P(Sizes, ParallelDeflate,
                         ::testing::Values(SizeCase{"Empty", 0}, SizeCase{"OneByte", 1},
                                           SizeCase{"ExactlyOneBlock", ParallelDeflater::kBlockBytes},
                                           SizeCase{"ManyBlocksAndAPart", ParallelDeflater::kBlockBytes * 9 + 123}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second header byte carries the compression level in zlib's format, so for levels 0 to 9 the
// first two bytes must equal what compress2 writes for the same level.
TEST(ParallelDeflateLevels, HeaderNamesTheLevelAsZlibDoes) {
    std::vector<uint8_t> input = Input(1000);
    for (int level = 0; level <= 9; ++level) {
        std::vector<uint8_t> ours = Deflate(input, 2, 100, level);
        std::vector<uint8_t> zlibs(compressBound(1000));
        uLongf size = static_cast<uLongf>(zlibs.size());
        ASSERT_EQ(compress2(zlibs.data(), &size, input.data(), 1000, level), Z_OK);
        EXPECT_EQ(ours[0], zlibs[0]) << level;
        EXPECT_EQ(ours[1], zlibs[1]) << level;
        EXPECT_EQ(Inflate(ours, input.size()), input) << level;
    }
}

}  // namespace
}  // namespace palimora

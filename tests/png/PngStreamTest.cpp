// Buffered streams and chunk framing: windows, straddling values, the
// MacBinary skip, repositioning, large blocks, and the write thresholds.
#include <gtest/gtest.h>

#include <numeric>

#include "codecs/png/BufferedStream.h"
#include "codecs/png/PngStream.h"
#include "png/PngTestUtil.h"
#include "support/TestSupport.h"

namespace palimora {
namespace {

using testing::Bytes;
using testing::SpyStream;

// A byte stream that is not a memory stream (so the reader buffers it) and
// records the furthest byte any read asked for.
class FileLikeStream : public TStream {
public:
    // Not a memory stream, so the reader must buffer it through Read calls.
    explicit FileLikeStream(Bytes bytes) : bytes_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t count) override {
        // Records the end of the requested range, not of the bytes delivered. Bounds on furthest
        // therefore check what the reader asked for.
        furthest = std::max<uint64_t>(furthest, pos_ + count);
        ++reads;
        // At or past the end, n is 0 and nothing is copied.
        size_t n = pos_ >= bytes_.size() ? 0 : std::min<size_t>(count, bytes_.size() - pos_);
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    size_t Write(const void*, size_t) override { return 0; }
    uint64_t Position() const override { return pos_; }
    void SetPosition(uint64_t p) override { pos_ = p; }
    uint64_t Size() const override { return bytes_.size(); }
    uint64_t furthest = 0;
    // Counts Read calls, so tests can check that bulk data went out in a few large reads.
    int reads = 0;

private:
    Bytes bytes_;
    uint64_t pos_ = 0;
};

class Reader : public TBufferedReadStream {};

// Adding i / 251 shifts each block, so bytes 256 apart differ: b[0] is 0, while b[256] is 1793 mod
// 256 = 1.
Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return b;
}

TEST(BufferedReadStream, ValueStraddlingTheBufferEndNearTheFileEnd) {
    // 65 538 bytes: after skipping 65 534 the value's four bytes span the
    // first buffer's end and the last two bytes of the file.
    Bytes data = Counting(kStreamBufferSize + 2);
    // The comma operator sets all four bytes in one statement.
    data[65534] = 0x12, data[65535] = 0x34, data[65536] = 0x56, data[65537] = 0x78;
    FileLikeStream stream(data);
    Reader r;
    r.BeginRead(stream, 0);
    r.Skip(65534);
    EXPECT_EQ(r.ReadUInt32BE(), 0x12345678u);
    EXPECT_FALSE(r.PastEnd());
    EXPECT_LE(stream.furthest, data.size());
    // Only the file's end lies past the value, so the next byte reads as 0 and sets PastEnd.
    EXPECT_EQ(r.ReadUInt8(), 0u);
    EXPECT_TRUE(r.PastEnd());
    r.EndRead();
    // 65534 skipped plus 4 read gives 65538 consumed bytes, the whole file. The failed byte read
    // does not count.
    EXPECT_EQ(stream.Position(), data.size());
}

TEST(BufferedReadStream, RefillNeverReadsPastTheWindow) {
    Bytes data = Counting(200000);
    FileLikeStream stream(data);
    stream.SetPosition(10);
    Reader r;
    // The window covers stream bytes 10 to 70009.
    r.BeginRead(stream, 70000);
    Bytes got(69990);
    r.Skip(5);
    r.ReadBytes(got.data(), 69990);
    EXPECT_FALSE(r.PastEnd());
    // The read starts at data[15]: the stream position 10 plus the skip of 5.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + 15));
    EXPECT_LE(stream.furthest, 10u + 70000u);
    // 5 + 69990 = 69995 bytes consumed, so the value comes from data[70005] and data[70006].
    EXPECT_EQ(r.ReadUInt16BE(), (data[70005] << 8) | data[70006]);
    r.ReadUInt32BE();
    // Only three bytes are left in the window, so the four-byte read fails without reading beyond
    // it.
    EXPECT_TRUE(r.PastEnd());
    EXPECT_LE(stream.furthest, 10u + 70000u);
    r.EndRead();
    // The failed read consumed nothing: 69997 bytes after the starting position of 10.
    EXPECT_EQ(stream.Position(), 10u + 69997u);
}

// A window asked for beyond the stream's end ends at its last byte: running
// out reads as PastEnd, never as a failed refill.
TEST(BufferedReadStream, WindowLongerThanTheStreamEndsAtItsEnd) {
    Bytes data = Counting(70000);
    FileLikeStream stream(data);
    Reader r;
    r.BeginRead(stream, 1000000);
    // The requested window is cut back to the stream's 70000 bytes.
    EXPECT_EQ(r.DataSize(), 70000);
    Bytes out(69999);
    r.ReadBytes(out.data(), 69999);
    // One byte is left for a two-byte value, so the read gives 0.
    EXPECT_EQ(r.ReadUInt16BE(), 0u);
    EXPECT_TRUE(r.PastEnd());
    EXPECT_LE(stream.furthest, data.size());
    r.EndRead();
    // 69999 bytes were consumed; the failed two-byte read added none.
    EXPECT_EQ(stream.Position(), 69999u);
}

TEST(BufferedReadStream, WindowShorterThanAValueSetsPastEnd) {
    TMemoryStream stream(Bytes{1, 2, 3});
    Reader r;
    r.BeginRead(stream, 0);
    EXPECT_EQ(r.ReadUInt32BE(), 0u);
    EXPECT_TRUE(r.PastEnd());
    // Sticky: even a byte that exists is no longer read.
    EXPECT_EQ(r.ReadUInt8(), 0u);
    r.EndRead();
    // Nothing was consumed, so EndRead leaves the stream where it started.
    EXPECT_EQ(stream.Position(), 0u);
}

TEST(BufferedReadStream, EmptyWindowIsPastEndAtOnce) {
    TMemoryStream stream;
    Reader r;
    r.BeginRead(stream, 0);
    EXPECT_TRUE(r.PastEnd());
    r.EndRead();
}

TEST(BufferedReadStream, ZeroCountStopsAndCrossingCountCopiesNothing) {
    TMemoryStream stream(Counting(100));
    Reader r;
    r.BeginRead(stream, 0);
    Bytes out(200, 0xEE);
    // 101 bytes from a 100-byte window.
    r.ReadBytes(out.data(), 101);
    EXPECT_TRUE(r.PastEnd());
    // A crossing read copies nothing, not even the bytes that do exist.
    EXPECT_EQ(out[0], 0xEE);
    Reader s;
    // Rewinds so each new reader starts from the first byte.
    stream.SetPosition(0);
    s.BeginRead(stream, 0);
    s.ReadBytes(out.data(), 0);
    EXPECT_TRUE(s.Stopped());
    // Once stopped, later reads give 0.
    EXPECT_EQ(s.ReadUInt8(), 0u);
    Reader k;
    stream.SetPosition(0);
    k.BeginRead(stream, 0);
    k.Skip(0);
    EXPECT_TRUE(k.Stopped());
}

struct MacBinaryCase {
    const char* name;
    size_t length;
    uint8_t byte0;
    uint8_t byte74;
    bool memory;
    bool skipped;
};

class MacBinary : public ::testing::TestWithParam<MacBinaryCase> {};

TEST_P(MacBinary, HeaderIsSkippedOnlyWhenBothMarkerBytesAreZero) {
    const auto& c = GetParam();
    Bytes data = Counting(c.length);
    data[0] = c.byte0;
    data[74] = c.byte74;
    // A marker at offset 128, the first byte after a skipped header, so the first read shows
    // whether the skip happened.
    if (c.length > 128) data[128] = 0xAB;
    std::unique_ptr<TStream> stream;
    if (c.memory) stream = std::make_unique<TMemoryStream>(data);
    else stream = std::make_unique<FileLikeStream>(data);
    Reader r;
    r.SkipMacBinary = true;
    r.BeginRead(*stream, 0);
    EXPECT_EQ(r.MacBinarySkipped, c.skipped);
    // After a skip the first byte is the marker; otherwise it is the stream's own first byte.
    EXPECT_EQ(r.ReadUInt8(), c.skipped ? 0xAB : c.byte0);
    r.EndRead();
    // 128 header bytes plus the one read byte give 129; without a skip the position is 1.
    EXPECT_EQ(stream->Position(), c.skipped ? 129u : 1u);
}

// A 128-byte stream is not skipped even with zero markers, while a 129-byte one is. 0x89 is the
// first byte of the PNG signature.
INSTANTIATE_TEST_SUITE_P(
    Cases, MacBinary,
    ::testing::Values(MacBinaryCase{"ZeroMarkersFile", 300, 0, 0, false, true},
                      MacBinaryCase{"ZeroMarkersMemory", 300, 0, 0, true, true},
                      MacBinaryCase{"PngSignature", 300, 0x89, 0, true, false},
                      MacBinaryCase{"Byte74Set", 300, 0, 1, false, false},
                      MacBinaryCase{"Exactly128Bytes", 128, 0, 0, true, false},
                      MacBinaryCase{"Exactly129Bytes", 129, 0, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BufferedReadStream, LargeBlockAndSkipBypassTheBuffer) {
    Bytes data = Counting(400000);
    FileLikeStream file(data);
    TMemoryStream memory(data);
    // The same steps run over a buffered file-like stream and over a memory stream.
    for (TStream* s : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
        Reader r;
        r.BeginRead(*s, 0);
        r.Skip(3);
        Bytes big(200000);
        r.ReadBytes(big.data(), 200000);
        EXPECT_TRUE(std::equal(big.begin(), big.end(), data.begin() + 3));
        r.Skip(150000);
        // 3 + 200000 + 150000 = 350003, the index of this byte.
        EXPECT_EQ(r.ReadUInt8(), data[350003]);
        EXPECT_EQ(r.Consumed(), 350004);
        r.EndRead();
        EXPECT_EQ(s->Position(), 350004u);
    }
    // The bulk went straight to the destination: a handful of reads only.
    EXPECT_LT(file.reads, 8);
}

// A memory stream is read in place: the data arrives without any call to Read.
TEST(BufferedReadStream, MemoryStreamIsReadInPlaceWithoutReads) {
    class CountingMemory : public TMemoryStream {
    public:
        using TMemoryStream::TMemoryStream;
        size_t Read(void* b, size_t n) override {
            ++reads;
            return TMemoryStream::Read(b, n);
        }
        int reads = 0;
    } stream(Counting(1000));
    Reader r;
    r.BeginRead(stream, 0);
    Bytes out(900);
    r.ReadBytes(out.data(), 900);
    // Bytes 900 to 903 taken straight from the stream's storage.
    EXPECT_EQ(r.ReadUInt32BE(), testing::BigEndian32(stream.Data() + 900));
    EXPECT_EQ(stream.reads, 0);
}

TEST(PngChunkFraming, IendIsTwelveFixedBytes) {
    class Writer : public TBufferedWriteStream {};
    TMemoryStream out;
    Writer w;
    w.BeginWrite(out);
    // An empty chunk: a zero length, the type, and the CRC-32 over "IEND", which is the fixed
    // value AE 42 60 82.
    WritePngChunk(w, kChunkIEND, nullptr, 0);
    // Flush moves the buffered twelve bytes into out before they are compared.
    w.Flush();
    EXPECT_EQ(out.Bytes(), (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngChunkFraming, WrongCrcReadsLikeARightOne) {
    Bytes good{0, 0, 0, 2, 't', 'E', 'S', 't', 7, 9};
    // The CRC covers the type and the two data bytes that start at offset 8.
    uint32_t crc = PngChunkCrc(PngChunkType("tESt"), good.data() + 8, 2);
    Bytes bad = good;
    // Appended high byte first, as chunks store it.
    for (int i = 3; i >= 0; --i) good.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    // bad carries a CRC that cannot match.
    for (int i = 0; i < 4; ++i) bad.push_back(0x55);
    for (const Bytes& bytes : {good, bad}) {
        Bytes withNext = bytes;
        // A byte after the chunk shows where EndPngChunk leaves the reader.
        withNext.push_back(0x42);
        TMemoryStream s(withNext);
        Reader r;
        r.BeginRead(s, 0);
        PngChunkFrame f = BeginPngChunk(r);
        EXPECT_EQ(f.type, PngChunkType("tESt"));
        EXPECT_EQ(f.Remaining, 2);
        EXPECT_EQ(r.ReadUInt8(), 7u);
        // The caller accounts for the byte it read, so EndPngChunk skips one data byte and the
        // four CRC bytes.
        f.Remaining -= 1;
        EndPngChunk(r, f);
        // Both CRCs end the chunk at the same place, and neither raises an error.
        EXPECT_EQ(r.ReadUInt8(), 0x42u);
        EXPECT_FALSE(r.PastEnd());
    }
}

class Writer : public TBufferedWriteStream {};

TEST(BufferedWriteStream, BlocksFromThresholdGoStraightThrough) {
    SpyStream out;
    Writer w;
    w.BeginWrite(out);
    // Sizes at, below and well under the direct-write threshold.
    Bytes small(10, 1), direct(kDirectWriteThreshold, 2), under(kDirectWriteThreshold - 1, 3);
    w.WriteBytes(small.data(), 10);
    // Ten bytes stay buffered.
    EXPECT_TRUE(out.writes.empty());
    w.WriteBytes(direct.data(), static_cast<int64_t>(direct.size()));
    // The 10 buffered bytes first, then the block itself.
    ASSERT_EQ(out.writes.size(), 2u);
    EXPECT_EQ(out.writes[0], 10u);
    EXPECT_EQ(out.writes[1], direct.size());
    // One byte under the threshold is buffered, so no new write reaches the stream.
    w.WriteBytes(under.data(), static_cast<int64_t>(under.size()));
    EXPECT_EQ(out.writes.size(), 2u);
    w.WriteUInt32BE(0x01020304);
    w.Flush();
    // 10 + threshold + (threshold − 1) + 4 bytes in total.
    EXPECT_EQ(w.Total(), static_cast<int64_t>(10 + direct.size() + under.size() + 4));
    EXPECT_EQ(out.Data().size(), static_cast<size_t>(w.Total()));
    // The value is stored big-endian.
    EXPECT_EQ(Bytes(out.Data().end() - 4, out.Data().end()), (Bytes{1, 2, 3, 4}));
}

TEST(BufferedWriteStream, BufferFlushesBeforeReachingItsSize) {
    SpyStream out;
    Writer w;
    w.BeginWrite(out);
    Bytes a(kStreamBufferSize - 4, 1);
    // Uses only part of a: 40000 and then 25532 bytes.
    w.WriteBytes(a.data(), 40000);
    w.WriteBytes(a.data(), 25532);  // 65 532 buffered: one more value reaches 65 536
    EXPECT_TRUE(out.writes.empty());
    w.WriteUInt32BE(7);
    ASSERT_EQ(out.writes.size(), 1u);
    // The buffered 65532 bytes are written before the value goes in.
    EXPECT_EQ(out.writes[0], 65532u);
}

TEST(BufferedWriteStream, ZeroCountStopsEveryLaterWrite) {
    SpyStream out;
    Writer w;
    w.BeginWrite(out);
    uint8_t b = 1;
    // A zero count stops the writer.
    w.WriteBytes(&b, 0);
    EXPECT_TRUE(w.Stopped());
    w.WriteBytes(&b, 1);
    w.WriteUInt32BE(5);
    w.Flush();
    // Nothing written after the stop reaches the stream, not even on Flush.
    EXPECT_TRUE(out.Data().empty());
}

TEST(BufferedWriteStream, ShortWriteOfTheByteStreamRaisesItsError) {
    SpyStream out(5);
    Writer w;
    w.BeginWrite(out);
    Bytes a(10, 1);
    w.WriteBytes(a.data(), 10);
    // The ten bytes stay buffered until Flush, so the error must come from Flush, not from
    // WriteBytes.
    try {
        w.Flush();
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), msg::kWriteError);
    }
}

TEST(GraphicWriteStream, FailedImageWriteDropsTheBufferedBytes) {
    class Failing : public TGraphicWriteStream {
    public:
        // Buffers three bytes and then fails, as an image writer can partway through.
        void WriteImage() override {
            uint8_t b[3] = {1, 2, 3};
            WriteBytes(b, 3);
            throw EPngError("failed");
        }
    };
    SpyStream out;
    Failing w;
    TBitmap image;
    EXPECT_THROW(w.WriteToStream(image, out), EPngError);
    // The failure propagates, and the three buffered bytes never reach the stream.
    EXPECT_TRUE(out.Data().empty());
}

}  // namespace
}  // namespace palimora

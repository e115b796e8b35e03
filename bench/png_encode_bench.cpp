// Encoding a 4000 x 3000 Bits24 picture with the default PNG settings, and
// how much of that time is the writer's own work (row conversion, chunk
// framing, CRCs, buffering) beyond zlib's deflate of the same rows.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/png/PngPicture.h"
#include "core/Bitmap.h"
#include "core/Stream.h"

namespace palimora {
namespace {

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// CPU time of this thread: other processes on a shared machine do not
// count against either side of the comparison.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Counts what is written and keeps nothing, so memory growth is not timed.
class NullStream : public TStream {
public:
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void*, size_t count) override {
        size_ += count;
        return count;
    }
    uint64_t Position() const override { return size_; }
    void SetPosition(uint64_t) override {}
    uint64_t Size() const override { return size_; }

private:
    uint64_t size_ = 0;
};

// A photo-like picture: smooth gradients with a little noise, so deflate
// does the work it does on real joins.
const TBitmap& Picture() {
    static TBitmap image = [] {
        TBitmap b;
        b.ChangeLayout(PixelLayout::Bits24);
        b.SetSize(kWidth, kHeight);
        uint32_t seed = 12345;
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = b.RowBytes(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                int noise = static_cast<int>((seed >> 16) & 7);
                row[3 * x] = static_cast<uint8_t>((x / 16 + noise) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((y / 12 + x / 40 + noise) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 28 + noise) & 0xFF);
            }
        }
        return b;
    }();
    return image;
}

// The rows exactly as the default writer hands them to deflate: filter
// byte 0, then red, green, blue.
const std::vector<std::vector<uint8_t>>& FilteredRows() {
    static std::vector<std::vector<uint8_t>> rows = [] {
        std::vector<std::vector<uint8_t>> out;
        const TBitmap& b = Picture();
        for (int32_t y = 0; y < kHeight; ++y) {
            std::vector<uint8_t> r(static_cast<size_t>(kWidth) * 3 + 1);
            const uint8_t* src = b.RowBytes(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                r[1 + 3 * x] = src[3 * x + 2];
                r[2 + 3 * x] = src[3 * x + 1];
                r[3 + 3 * x] = src[3 * x];
            }
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

double EncodeSeconds() {
    TPngPicture picture;
    picture.CopyImageFrom(Picture());
    NullStream out;
    double start = ThreadSeconds();
    picture.SaveToStream(out);
    double end = ThreadSeconds();
    benchmark::DoNotOptimize(out.Size());
    return end - start;
}

// zlib alone over the same rows, with the same calls and a 32 KiB output
// buffer that is discarded when full.
double DeflateSeconds() {
    const auto& rows = FilteredRows();
    std::vector<uint8_t> buffer(32768);
    double start = ThreadSeconds();
    z_stream z{};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    uint64_t produced = 0;
    auto drain = [&] {
        if (z.avail_out == 0) {
            produced += buffer.size();
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
        }
    };
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    for (const auto& r : rows) {
        z.next_in = const_cast<Bytef*>(r.data());
        z.avail_in = static_cast<uInt>(r.size());
        while (z.avail_in > 0) {
            deflate(&z, Z_NO_FLUSH);
            drain();
        }
    }
    int ret;
    do {
        ret = deflate(&z, Z_FINISH);
        drain();
    } while (ret == Z_OK);
    deflateEnd(&z);
    double end = ThreadSeconds();
    benchmark::DoNotOptimize(produced);
    return end - start;
}

void BM_PngEncodeDefault(benchmark::State& state) {
    Picture();
    for (auto _ : state) {
        TPngPicture picture;
        picture.CopyImageFrom(Picture());
        NullStream out;
        picture.SaveToStream(out);
        benchmark::DoNotOptimize(out.Size());
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_PngEncodeDefault)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeflateOnly(benchmark::State& state) {
    FilteredRows();
    for (auto _ : state) benchmark::DoNotOptimize(DeflateSeconds());
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 3);
}
BENCHMARK(BM_DeflateOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both timed back to back in each iteration; the counter "own_share" is the
// writer's own part of the encode time (must stay below 0.10). The fastest
// run of each side is compared, which filters out interference from other
// work on the machine.
void BM_PngEncoderOwnShare(benchmark::State& state) {
    Picture();
    FilteredRows();
    double encode = 1e30, deflateOnly = 1e30;
    for (auto _ : state) {
        encode = std::min(encode, EncodeSeconds());
        deflateOnly = std::min(deflateOnly, DeflateSeconds());
    }
    state.counters["encode_ms"] = encode * 1000;
    state.counters["deflate_ms"] = deflateOnly * 1000;
    state.counters["own_share"] = (encode - deflateOnly) / encode;
}
BENCHMARK(BM_PngEncoderOwnShare)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace palimora

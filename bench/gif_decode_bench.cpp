// Decoding a 2000 x 2000 8-bit GIF: our reader against giflib in the same
// run (giflib is loaded at run time, so the benchmark links nothing extra;
// without it only our side runs).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gif_lib.h>

#include <cstring>
#include <vector>

#include "codecs/gif/GifPicture.h"
#include "core/Bitmap.h"
#include "core/Stream.h"
#include "tests/gif/GifBuilder.h"

namespace {

// Width and height of the test picture in pixels.
constexpr int kSide = 2000;

// A smooth picture with some noise over 256 colours, so the LZW strings
// are of a realistic length.
const std::vector<uint8_t>& TestGif() {
    // Built once on first use and shared by all benchmarks, so generating and encoding the picture
    // is never timed.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide);
        uint32_t state = 7;
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                // A linear congruential step, wrapping modulo 2^32; the fixed seed gives the same
                // picture on every run.
                state = state * 1664525u + 1013904223u;
                // Only when the top three bits are zero, about one pixel in eight, is a noise
                // value of 0 to 4 added.
                int noise = (state >> 29) == 0 ? static_cast<int>((state >> 20) % 5) : 0;
                // A diagonal gradient wrapped to 0..255, so all 256 palette entries occur.
                pixels[static_cast<size_t>(y) * kSide + x] = static_cast<uint8_t>((x / 9 + y / 13 + noise) & 0xFF);
            }
        }
        return palimora::testing::GifBuilder()
            .Header(kSide, kSide, 256)
            .Image(0, 0, kSide, kSide)
            .Pixels(pixels, 8)
            .Trailer()
            .Take();
    }();
    return bytes;
}

void OursDecode(benchmark::State& state) {
    const auto& gif = TestGif();
    for (auto _ : state) {
        // A fresh stream and picture each iteration, so every pass decodes from the first byte.
        palimora::TReadOnlyMemoryStream stream(gif.data(), gif.size());
        palimora::TGifPicture picture;
        picture.LoadFromStream(stream);
        benchmark::DoNotOptimize(picture.Frames[0].Pixels());
    }
    // Counts decoded pixels at one byte each, not the compressed file size, so both readers report
    // the same rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(OursDecode)->Unit(benchmark::kMillisecond);

// Times the decode plus the conversion of the first frame into a bitmap; no rate is reported here.
void OursDecodeAndRender(benchmark::State& state) {
    const auto& gif = TestGif();
    for (auto _ : state) {
        palimora::TReadOnlyMemoryStream stream(gif.data(), gif.size());
        palimora::TGifPicture picture;
        picture.LoadFromStream(stream);
        palimora::TBitmap raster;
        raster.CopyImageFrom(picture);
        benchmark::DoNotOptimize(raster.RowBytes(0));
    }
}
BENCHMARK(OursDecodeAndRender)->Unit(benchmark::kMillisecond);

struct Giflib {
    decltype(&DGifOpen) open = nullptr;
    decltype(&DGifSlurp) slurp = nullptr;
    decltype(&DGifCloseFile) close = nullptr;
    // All three entry points must be found before giflib is used.
    bool Loaded() const { return open && slurp && close; }
};

const Giflib& LoadGiflib() {
    static const Giflib library = [] {
        Giflib g;
        // Looked up once; a missing library or symbol leaves null pointers, and the giflib
        // benchmark then skips itself.
        void* handle = dlopen("libgif.so.7", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return g;
        g.open = reinterpret_cast<decltype(&DGifOpen)>(dlsym(handle, "DGifOpen"));
        g.slurp = reinterpret_cast<decltype(&DGifSlurp)>(dlsym(handle, "DGifSlurp"));
        g.close = reinterpret_cast<decltype(&DGifCloseFile)>(dlsym(handle, "DGifCloseFile"));
        return g;
    }();
    return library;
}

struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t position = 0;
};

// The input callback giflib reads through: copies at most the bytes left and returns how many, 0
// at the end.
int ReadMemory(GifFileType* gif, GifByteType* buffer, int count) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    size_t n = std::min<size_t>(static_cast<size_t>(count), reader->bytes->size() - reader->position);
    std::memcpy(buffer, reader->bytes->data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

void GiflibDecode(benchmark::State& state) {
    const Giflib& lib = LoadGiflib();
    if (!lib.Loaded()) {
        state.SkipWithError("libgif.so.7 not available");
        return;
    }
    const auto& gif = TestGif();
    for (auto _ : state) {
        // Starts at position 0 each iteration so the whole file is read again.
        Reader reader{&gif};
        int error = 0;
        GifFileType* file = lib.open(&reader, &ReadMemory, &error);
        if (!file || lib.slurp(file) != GIF_OK) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(file->SavedImages[0].RasterBits);
        // Frees the decoded file inside the loop, so allocation and release are part of each timed
        // pass.
        lib.close(file, &error);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(GiflibDecode)->Unit(benchmark::kMillisecond);

}  // namespace

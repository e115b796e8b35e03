// The window's result preview of eight 3000 x 2000 JPEG photographs-like
// pictures: measuring, reduced decoding and composing from a cold cache,
// and composing alone once the reduced copies are kept.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codecs/Codecs.h"
#include "codecs/jpeg/JpegEncode.h"
#include "core/Bitmap.h"
#include "core/FileSystem.h"
#include "core/PreviewJoin.h"
#include "core/Stream.h"

namespace {

using namespace palimora;

constexpr int kWidth = 3000;
constexpr int kHeight = 2000;
constexpr int kCount = 8;
// A preview area of a maximised window on a common screen.
constexpr int kAreaWidth = 1500;
constexpr int kAreaHeight = 850;

// Smooth gradients with some texture, at quality 90: the coded size of a
// camera picture rather than of a flat one.
const std::vector<std::string>& Inputs() {
    static const std::vector<std::string> paths = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "palimora-preview-bench";
        std::filesystem::create_directories(folder);
        TBitmap raster;
        raster.AllocateStorage(kWidth, kHeight, PixelLayout::Bits24, true, TBitmap::Fill::Zero);
        std::vector<std::string> out;
        for (int i = 0; i < kCount; ++i) {
            const std::string path = (folder / ("p" + std::to_string(i) + ".jpg")).string();
            out.push_back(path);
            if (FileExists(path)) continue;
            for (int32_t y = 0; y < kHeight; ++y) {
                uint8_t* row = raster.RowBytes(y);
                for (int32_t x = 0; x < kWidth; ++x) {
                    row[3 * x] = static_cast<uint8_t>(x * 255 / kWidth + i * 20);
                    row[3 * x + 1] = static_cast<uint8_t>(y * 255 / kHeight);
                    row[3 * x + 2] = static_cast<uint8_t>(((x ^ y) & 31) * 4 + i * 10);
                }
            }
            TMemoryStream bytes;
            jpeg::EncodeJpeg(raster, 90, bytes);
            TFileStream file(path, TFileStream::Mode::Create);
            file.WriteBuffer(bytes.Bytes().data(), bytes.Bytes().size());
        }
        return out;
    }();
    return paths;
}

PictureSize Fit(PictureSize joined) {
    const double scale = std::min({1.0, double(kAreaWidth) / joined.width, double(kAreaHeight) / joined.height});
    return {static_cast<int32_t>(joined.width * scale), static_cast<int32_t>(joined.height * scale)};
}

// direction, pictures per line
void BM_PreviewColdCache(benchmark::State& state) {
    RegisterAllCodecs();
    const std::vector<std::string>& paths = Inputs();
    LayoutSettings layout;
    layout.wrapAfter = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        PreviewCache cache;
        PreviewCache::Result result = cache.Build(paths, static_cast<int>(state.range(0)), layout, Fit);
        benchmark::DoNotOptimize(result.picture.StorageBytes());
    }
}
BENCHMARK(BM_PreviewColdCache)->Args({1, 0})->Args({0, 0})->Args({1, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewKeptCopies(benchmark::State& state) {
    RegisterAllCodecs();
    const std::vector<std::string>& paths = Inputs();
    PreviewCache cache;
    LayoutSettings layout;
    layout.wrapAfter = 4;
    cache.Build(paths, 1, layout, Fit);
    int spacing = 0;
    for (auto _ : state) {
        layout.spacing = spacing++ % 50;  // a layout change: nothing decoded again
        PreviewCache::Result result = cache.Build(paths, 1, layout, Fit);
        benchmark::DoNotOptimize(result.picture.StorageBytes());
    }
}
BENCHMARK(BM_PreviewKeptCopies)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

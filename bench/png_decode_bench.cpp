// Decoding a 4000 x 3000 RGB PNG with this decoder and with libpng, in the
// same run, for rows stored with filter None and with adaptive filters.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codecs/png/PngPicture.h"
#include "core/Stream.h"

namespace {

// Shared by the encoder and both decoders; every iteration counts 4000 * 3000 * 3 = 36,000,000 raw
// bytes.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// Smooth gradients with a little noise: compresses like a photograph.
std::vector<uint8_t> PhotoLikePixels() {
    // Interleaved RGB, 12,000 bytes per row.
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    // The fixed seed gives the same pixels, and so the same encoded files, in every run.
    std::mt19937 random(1);
    size_t i = 0;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Noise of 0..7 is added to all three channels of a pixel alike.
            unsigned noise = random() & 7;
            rgb[i++] = static_cast<uint8_t>((x / 16 + y / 24 + noise) & 0xFF);
            rgb[i++] = static_cast<uint8_t>((x / 20 + 2 * (y / 32) + noise) & 0xFF);
            rgb[i++] = static_cast<uint8_t>((128 + (x ^ y) / 64 + noise) & 0xFF);
        }
    }
    return rgb;
}

void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

std::vector<uint8_t> EncodeWithLibpng(int filters) {
    // Static, so the pixels are generated once and both encodings start from the same raster.
    static const std::vector<uint8_t> pixels = PhotoLikePixels();
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng's output is appended to file through WriteToVector; a vector has nothing to flush.
    png_set_write_fn(png, &file, WriteToVector, NoFlush);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // PNG_FILTER_NONE stores every row unfiltered; PNG_ALL_FILTERS lets libpng choose a filter per
    // row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kHeight; ++y)
        png_write_row(png, pixels.data() + static_cast<size_t>(y) * kWidth * 3);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

const std::vector<uint8_t>& FilterNoneFile() {
    // Encoded once, on first use; the callers evaluate this before their timed loop starts.
    static const std::vector<uint8_t> file = EncodeWithLibpng(PNG_FILTER_NONE);
    return file;
}

const std::vector<uint8_t>& AdaptiveFile() {
    static const std::vector<uint8_t> file = EncodeWithLibpng(PNG_ALL_FILTERS);
    return file;
}

void DecodeOurs(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        // A fresh stream and picture in each iteration, so every pass decodes the whole file from
        // its first byte.
        palimora::TReadOnlyMemoryStream stream(file.data(), file.size());
        palimora::TPngPicture picture;
        picture.LoadFromStream(stream);
        // Reading a byte of the last row makes the decoded image a result the compiler must keep.
        benchmark::DoNotOptimize(picture.MainImage().RowBytes(kHeight - 1)[0]);
    }
    // Throughput is measured in raw RGB bytes, not file size, so all four benchmarks use the same
    // measure.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

struct MemoryReader {
    const std::vector<uint8_t>* file;
    size_t at;
};

void ReadFromVector(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // A read past the end goes to png_error instead of copying beyond the vector.
    if (r->at + count > r->file->size()) png_error(png, "short");
    std::memcpy(out, r->file->data() + r->at, count);
    r->at += count;
}

void DecodeLibpng(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // at is the next byte to hand to libpng, starting from 0 in each iteration.
        MemoryReader reader{&file, 0};
        png_set_read_fn(png, &reader, ReadFromVector);
        png_read_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        std::vector<uint8_t> image(rowBytes * kHeight);
        // With no transforms set, each row for this 8-bit RGB file is 12,000 bytes.
        for (uint32_t y = 0; y < kHeight; ++y) png_read_row(png, image.data() + y * rowBytes, nullptr);
        // Reads the chunks after the image data, so the whole file is consumed as in the other
        // decoder.
        png_read_end(png, nullptr);
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(image.back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 3);
}

// Each pair decodes the same file, so the two decoders are compared on identical input.
void BM_OursFilterNone(benchmark::State& state) { DecodeOurs(state, FilterNoneFile()); }
void BM_LibpngFilterNone(benchmark::State& state) { DecodeLibpng(state, FilterNoneFile()); }
void BM_OursAdaptive(benchmark::State& state) { DecodeOurs(state, AdaptiveFile()); }
void BM_LibpngAdaptive(benchmark::State& state) { DecodeLibpng(state, AdaptiveFile()); }

BENCHMARK(BM_OursFilterNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngFilterNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAdaptive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngAdaptive)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once
// The loader's signature table and the join's encoder table. The core owns
// the rows; each codec module fills its row through its Register function,
// so the core includes no codec header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/RowSource.h"

namespace palimora {

class TBitmap;
class TGraphic;

// Kinds of picture file the loader recognises by their first bytes.
// HEIF and AVIF share one row: one library reads both containers.
enum class ImageKind { Bmp, Gif, Png, Jpeg, WebP, Tiff, Heif, Jxl };
inline constexpr size_t kImageKindCount = 8;

// Reads the file at path and replaces target by its picture only on success.
using DecoderFn = void (*)(const std::string& path, TBitmap& target);
// Size of the picture the decoder would deliver, read from the file's
// headers, or nothing when the headers alone cannot tell it with certainty
// (then the caller loads the file). Never throws: any doubt is "nothing".
struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};
using ProbeFn = std::optional<PictureSize> (*)(const std::string& path);
// Reads the file at path reduced to about 1/divisor of its size (divisor
// 1, 2, 4 or 8; each side ceil(side / divisor)) into target, which is
// replaced only on success. For codecs that decode a smaller picture
// faster than the whole one; the result preview falls back to the decoder.
using ReducedDecoderFn = void (*)(const std::string& path, int divisor, TBitmap& target);
// The EXIF orientation the file at path records (Orientation::Normal when
// it records none). Registered by kinds whose files carry the tag while
// their pixels stay as stored; applied only when the user asks. Never
// throws: any doubt is Normal.
enum class Orientation : uint8_t;
using OrientationFn = Orientation (*)(const std::string& path);
// Creates an encoder object; quality is the JPEG quality byte.
using EncoderFactory = std::unique_ptr<TGraphic> (*)(uint8_t quality);

// Output format indices: 0 JPEG, anything else PNG.
enum class EncoderRow { Jpeg, Png };

void RegisterDecoder(ImageKind kind, DecoderFn decoder);
DecoderFn FindDecoder(ImageKind kind);
void RegisterReducedDecoder(ImageKind kind, ReducedDecoderFn decoder);
ReducedDecoderFn FindReducedDecoder(ImageKind kind);
void RegisterProbe(ImageKind kind, ProbeFn probe);
ProbeFn FindProbe(ImageKind kind);
void RegisterOrientation(ImageKind kind, OrientationFn orientation);
OrientationFn FindOrientation(ImageKind kind);
void RegisterEncoder(EncoderRow row, EncoderFactory factory);
EncoderFactory FindEncoder(EncoderRow row);
// Streaming ends of the join; a kind without a row source is decoded whole
// and served from memory.
void RegisterRowSource(ImageKind kind, RowSourceFn source);
RowSourceFn FindRowSource(ImageKind kind);
void RegisterRowSink(EncoderRow row, RowSinkFactory factory);
RowSinkFactory FindRowSink(EncoderRow row);

}  // namespace palimora

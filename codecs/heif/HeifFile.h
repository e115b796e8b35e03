#pragma once
// The boundary with libheif: a file opened from our stream, its primary
// picture found, and that picture decoded into a 24-bit bitmap. Every
// failure of the library becomes EInvalidGraphic with libheif's own words
// in this codec's text; the memory the library will take is reserved from
// the budget before it is asked for anything large.
#include <cstdint>
#include <memory>
#include <optional>

#include <libheif/heif.h>

#include "codecs/heif/HeifInput.h"

namespace palimora {

class TBitmap;
class TStream;

namespace heif {

// English: "The HEIF/AVIF picture cannot be read: %s" (libheif's message).
inline constexpr const char* kHeifReadError = "HEIF/AVIF 画像を読み込めません: %s";

// Bytes libheif and its decoders hold per pixel of the picture while it is
// decoded: the codec's frame, libheif's copy of its planes, the alpha
// picture and the interleaved 8-bit result. Measured at 28 for a 10-bit
// 4:4:4 AVIF with alpha, the costliest form, with libheif 1.15.
inline constexpr uint64_t kLibraryBytesPerPixel = 32;

// Longest side over shortest of a picture that libheif's side limit lets
// through whenever its pixels fit in the budget.
inline constexpr double kElongationAllowance = 16;

// Threads libheif decodes a grid's tiles on; each thread holds one tile.
inline constexpr int kTileThreads = 4;

[[noreturn]] void ThrowHeifError(const char* message);

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};

// What the file says of its primary picture, as libheif reads it.
struct HeifPrimary {
    int32_t width = 0;      // shown width after rotation and crop: 1..INT32_MAX
    int32_t height = 0;     // shown height after rotation and crop: 1..INT32_MAX
    bool hasAlpha = false;  // an alpha picture comes with it
};

// A HEIF or AVIF file read from the stream's position to its end. The
// stream must outlive the object; libheif reads from it while decoding.
class HeifFile {
public:
    explicit HeifFile(TStream& stream);
    HeifFile(const HeifFile&) = delete;
    HeifFile& operator=(const HeifFile&) = delete;

    const HeifPrimary& Primary() const { return primary_; }
    // Bytes a decode holds at its peak beside the stream: the bitmap and
    // the library's share; nothing when that does not fit in 64 bits.
    std::optional<uint64_t> DecodeBytes() const;
    // The primary picture with its transformations applied, as blue,
    // green, red rows.
    TBitmap Decode();

private:
    HeifInputState input_;
    std::unique_ptr<heif_context, ContextDeleter> context_;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle_;
    HeifPrimary primary_;
};

}  // namespace heif
}  // namespace palimora

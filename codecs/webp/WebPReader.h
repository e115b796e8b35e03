#pragma once
// Reads WebP files (lossy, lossless, with alpha, the first frame of an
// animation) through libwebp into 24-bit pictures, flattened on white.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Orientation.h"
#include "core/Registry.h"
#include "core/RowSource.h"

namespace palimora {

class TBitmap;

// Raised as EInvalidGraphic for any file the library or the container
// checks refuse. English: "The WebP picture cannot be read".
inline constexpr const char* kWebPReadError = "WebP 画像を読み込めません";

// Decodes the bytes; target is replaced only on success.
void WebPLoadFromMemory(const uint8_t* data, size_t size, TBitmap& target);
// Opens the file for reading (EFOpenError with the path) and decodes it.
void WebPLoadFromPath(const std::string& path, TBitmap& target);

// The canvas size from the file's headers, without decoding pixels;
// nothing when the headers are bad or the picture would not fit the budget.
std::optional<PictureSize> WebPProbeFile(const std::string& path);

// The picture's rows; the library has no use for a partial output buffer,
// so the picture is decoded whole when the source is opened.
std::unique_ptr<RowSource> WebPRowsFromMemory(const uint8_t* data, size_t size);
std::unique_ptr<RowSource> WebPOpenRowSource(const std::string& path);

// The EXIF orientation an extended file records; Normal otherwise. Never throws.
Orientation WebPOrientation(const uint8_t* data, size_t size);
Orientation WebPOrientationOfFile(const std::string& path);

// Fills the WebP row of the loader's tables (decoder, probe, row source,
// orientation) and registers the error text's English form.
void RegisterWebPCodec();

}  // namespace palimora

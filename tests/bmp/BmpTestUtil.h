#pragma once
// Loading helpers shared by the bitmap reader's tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "codecs/bmp/BmpReader.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora::testing {

inline TBitmap LoadBmpBytes(const std::vector<uint8_t>& bytes) {
    TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    TBitmap image;
    BmpLoadFromStream(stream, image);
    return image;
}

// The picture as blue, green, red bytes, top row first, without padding.
inline std::vector<std::vector<uint8_t>> BgrRows(TBitmap image) {
    image.ConvertTo24Bit();
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t r = 0; r < image.Height(); ++r) {
        const uint8_t* row = image.RowBytes(r);
        rows.emplace_back(row, row + static_cast<size_t>(image.Width()) * 3);
    }
    return rows;
}

// The failures the reader raises, by exact class and text.
enum class BmpFailure { ReadError, InvalidBitmap, OutOfResources };

inline const char* FailureText(BmpFailure f) {
    switch (f) {
        case BmpFailure::ReadError: return "ストリームからの読み込みエラー";
        case BmpFailure::InvalidBitmap: return "ビットマップイメージが不正です";
        case BmpFailure::OutOfResources: return "システム リソースが足りません";
    }
    return "";
}

inline const std::type_info& FailureClass(BmpFailure f) {
    switch (f) {
        case BmpFailure::ReadError: return typeid(EReadError);
        case BmpFailure::InvalidBitmap: return typeid(EInvalidGraphic);
        case BmpFailure::OutOfResources: return typeid(EOutOfResources);
    }
    return typeid(void);
}

}  // namespace palimora::testing

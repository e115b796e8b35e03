/*
 * Fixed message texts for the PNG reader's failures, one per condition: the signature check, the
 * header's field checks (colour type, compression, filter, interlace, bit depth, alpha), a zlib
 * failure and a failed image read.
 */
#pragma once
// Messages of the PNG reader, raised as EPngError.
namespace palimora::pngmsg {

inline constexpr const char* kNotPngFormat = "PNG LoadStream: Not PNG Format";
inline constexpr const char* kTwoIhdr = "Read Header(PNG): appear two IHDR";
inline constexpr const char* kErrorColorType = "Read Header(PNG): Error ColorType";
inline constexpr const char* kNotSupportCompression = "Read Header(PNG): not support Compression";
inline constexpr const char* kNotSupportFilter = "Read Header(PNG): not supprt Filter";
inline constexpr const char* kNotInterlaceType = "Read Header(PNG): not interlace type";
inline constexpr const char* kErrorBitdepth = "Read Header(PNG): Error Bitdepth";
inline constexpr const char* kNotUseAlphaChannel = "Read Header(PNG): not Use AlphaChannel";
// Differs from kErrorBitdepth only in the case of one letter, so code that matches on message text
// must compare it exactly.
inline constexpr const char* kErrorBitDepthCapital = "Read Header(PNG): Error BitDepth";
inline constexpr const char* kErrorZlib = "PNG LoadStream: Error ZLIB";
inline constexpr const char* kReadError = "Read Image (PNG): Read Error";

}  // namespace palimora::pngmsg

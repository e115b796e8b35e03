/*
 * Byte values, record sizes, flags and message texts shared by the GIF reader. The values follow
 * the GIF format's block layout, and the texts go into the errors and warnings the extension
 * readers raise.
 */
#pragma once
// Byte values and message texts of the GIF reader.
#include <cstdint>

namespace palimora::gif {

// Each block after the screen descriptor starts with one of these three bytes.
inline constexpr uint8_t kExtensionIntroducer = 0x21;
inline constexpr uint8_t kImageSeparator = 0x2C;
inline constexpr uint8_t kTrailer = 0x3B;

// Labels are the byte after kExtensionIntroducer; LookupExtensionClass maps each one to its
// extension class.
inline constexpr uint8_t kPlainTextLabel = 0x01;
inline constexpr uint8_t kGraphicControlLabel = 0xF9;
inline constexpr uint8_t kCommentLabel = 0xFE;
inline constexpr uint8_t kApplicationLabel = 0xFF;

inline constexpr int kSignatureSize = 6;
inline constexpr int kSignaturePrefixSkip = 4;  // a second try after this many leading bytes
// Logical screen width and height (two bytes each), the packed flags, the background index and the
// aspect byte.
inline constexpr int kScreenDescriptorSize = 7;
// Includes the separator byte in front of the nine descriptor bytes.
inline constexpr int kImageDescriptorSize = 10;
// The graphic control body read after the label: block size, packed flags, two-byte delay,
// transparent index and the terminator.
inline constexpr int kGraphicControlRecordSize = 6;
// Read whole by TGifTextExtension before its text sub-blocks.
inline constexpr int kPlainTextRecordSize = 13;
inline constexpr int kAppIdentifierSize = 11;
inline constexpr int kMaxColors = 256;

inline constexpr uint8_t kColorTableFlag = 0x80;  // both descriptors
// The low three bits hold N, and the table then has 2 << N entries.
inline constexpr uint8_t kColorTableSizeMask = 0x07;
inline constexpr uint8_t kInterlaceFlag = 0x40;
// Bit of the graphic control record's packed byte.
inline constexpr uint8_t kTransparentFlag = 0x01;

// Passed with kPrematureEnd when a graphic control record is cut short, which is reported as a
// warning, not thrown.
inline constexpr int kWarningSeverity = 1;

// 2 shifted left by a descriptor's table size field: 2 .. 256 entries.
inline constexpr int ColorTableEntries(uint8_t packed) { return 2 << (packed & kColorTableSizeMask); }

inline constexpr uint16_t kDefaultRenderOptions = 0x060F;
inline constexpr unsigned kDitherBit = 9;
inline constexpr unsigned kAutoDitherBit = 10;

namespace msg {
inline constexpr const char* kPrematureEnd = "Premature end of data";
inline constexpr const char* kInvalidSignature = "Invalid GIF signature";
inline constexpr const char* kUnknownExtension = "Unknown extension type";
inline constexpr const char* kInvalidIntroducer = "Invalid extension introducer";
// Thrown when the label read differs from the label of the class doing the reading.
inline constexpr const char* kLabelMismatch =
    "Internal error: Extension Instance does not match Extension Label";
inline constexpr const char* kAppBlockSize = "Unsupported Application Extension block size";
// Thrown by the base application extension, which has no data format of its own.
inline constexpr const char* kAppBlockSizeTooLarge =
    "Unsupported Application Extension block size: larger than 11";
inline constexpr const char* kInvalidData = "Invalid GIF data";
inline constexpr const char* kCircularEntry = "Circular decoder table entry";
inline constexpr const char* kUnknownBlock = "Unknown GIF block type";
inline constexpr const char* kInvalidTrailer = "Invalid Image trailer";
inline constexpr const char* kImageExceedsScreen = "Image exceeds Logical Screen size";
inline constexpr const char* kBitBufferUnderRun = "Decoder bit buffer under-run";
inline constexpr const char* kNoColorTable = "No global or local color table defined";
inline constexpr const char* kDibAllocation = "Failed to allocate memory for GIF DIB";
inline constexpr const char* kUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* kInvalidDimensions = "Invalid image dimensions";
inline constexpr const char* kLoading = "Loading...";
inline constexpr const char* kRendering = "Rendering...";
inline constexpr const char* kSaveUnsupported = "Saving GIF pictures is not supported";
}  // namespace msg

}  // namespace palimora::gif

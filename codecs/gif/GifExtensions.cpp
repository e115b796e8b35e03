/*
 * Reads GIF extension blocks into objects tied to a frame. Each class record pairs a name and
 * label with a flag for the application family and a factory. ResolveExtensionClass peeks at the
 * label and, for application extensions, at the identifier block to choose a more specific class,
 * then rewinds. The object the factory builds reads the whole extension through LoadFromStream,
 * which checks the introducer and label and hands the rest to its ReadBody. Graphic control
 * extensions also set and clear the frame's ControlExtension and HasTransparency.
 */
#include "codecs/gif/GifExtensions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifFrame.h"
#include "codecs/gif/GifInput.h"
#include "core/Errors.h"

namespace palimora {

namespace {

// Factory kept in each class record; it builds the extension bound to the given frame.
template <class T>
std::unique_ptr<TGifExtension> Create(TGifFrame& frame) {
    return std::make_unique<T>(frame);
}

constexpr int kAppBlockSizeShort = 10;  // identifier without its last byte
constexpr int kAppBlockSizeFull = 11;   // 8-byte identifier, 3-byte code
constexpr uint8_t kLoopRepeatId = 1;
constexpr uint8_t kLoopBufferId = 2;
// Only the low three bits of a loop sub-block's id choose its kind. For example, id 0x09 is read
// as 1, a repeat count.
constexpr uint8_t kLoopIdMask = 7;

// Copies exactly the identifier's size from text, so text must be at least that long.
GifAppIdentifier MakeIdentifier(const char* text) {
    GifAppIdentifier id{};
    std::memcpy(id.data(), text, id.size());
    return id;
}

}  // namespace

// Application-family classes are refined further by their identifier block in RefineClass.
const GifExtensionClass kGifGraphicControlExtensionClass{
    "TGifGraphicControlExtension", gif::kGraphicControlLabel, false,
    &Create<TGifGraphicControlExtension>};
const GifExtensionClass kGifTextExtensionClass{"TGifTextExtension", gif::kPlainTextLabel, false,
                                               &Create<TGifTextExtension>};
const GifExtensionClass kGifCommentExtensionClass{"TGifCommentExtension", gif::kCommentLabel,
                                                  false, &Create<TGifCommentExtension>};
const GifExtensionClass kGifAppExtensionClass{"TGifAppExtension", gif::kApplicationLabel, true,
                                              &Create<TGifAppExtension>};
const GifExtensionClass kGifUnknownAppExtensionClass{
    "TGifUnknownAppExtension", gif::kApplicationLabel, true, &Create<TGifUnknownAppExtension>};
const GifExtensionClass kGifLoopExtensionClass{"TGifLoopExtension", gif::kApplicationLabel, true,
                                               &Create<TGifLoopExtension>};

// Searched from the back, so a later entry for the same label would win. An unknown label gives
// nullptr.
const GifExtensionClass* LookupExtensionClass(uint8_t label) {
    static const std::vector<std::pair<uint8_t, const GifExtensionClass*>> registry = {
        {gif::kPlainTextLabel, &kGifTextExtensionClass},
        {gif::kGraphicControlLabel, &kGifGraphicControlExtensionClass},
        {gif::kCommentLabel, &kGifCommentExtensionClass},
        {gif::kApplicationLabel, &kGifAppExtensionClass},
    };
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if (it->first == label) return it->second;
    return nullptr;
}

const GifExtensionClass* LookupAppExtensionClass(const GifAppIdentifier& identifier) {
    static const std::vector<std::pair<GifAppIdentifier, const GifExtensionClass*>> registry = {
        {MakeIdentifier("NETSCAPE2.0"), &kGifLoopExtensionClass},
        {MakeIdentifier("ANIMEXTS1.0"), &kGifLoopExtensionClass},
    };
    for (auto it = registry.rbegin(); it != registry.rend(); ++it)
        if (it->first == identifier) return it->second;
    return nullptr;
}

// With block size 11 and a known identifier the class becomes the loop class. Size 10 gives the
// unknown class after 10 bytes. Any other size rewinds and returns asked, which settles the
// search. End of input gives nullptr.
const GifExtensionClass* RefineClass(const GifExtensionClass& asked, GifInput& input) {
    if (!asked.applicationFamily) return &asked;
    const uint64_t start = input.Position();
    int blockSize = input.ReadByte();
    if (blockSize < 0) return nullptr;
    GifAppIdentifier identifier{};
    if (blockSize == kAppBlockSizeShort) {
        if (input.Read(identifier.data(), kAppBlockSizeShort) != kAppBlockSizeShort) return nullptr;
        return &kGifUnknownAppExtensionClass;
    }
    if (blockSize == kAppBlockSizeFull &&
        input.Read(identifier.data(), identifier.size()) == identifier.size()) {
        const GifExtensionClass* found = LookupAppExtensionClass(identifier);
        return found ? found : &kGifUnknownAppExtensionClass;
    }
    input.SetPosition(start);
    return &asked;
}

// Expects the input at the label byte. The position is always restored, so this only looks ahead.
const GifExtensionClass* ResolveExtensionClass(GifInput& input) {
    const uint64_t start = input.Position();
    const GifExtensionClass* result = nullptr;
    int label = input.ReadByte();
    if (label >= 0) {
        const GifExtensionClass* current = LookupExtensionClass(static_cast<uint8_t>(label));
        // Each further look-ahead reads on from where the last stopped and
        // takes at least 10 bytes, so the loop ends with the input.
        while (current) {
            const GifExtensionClass* refined = RefineClass(*current, input);
            // A class is chosen only when a look-ahead returns its input unchanged. nullptr ends
            // the loop with no class.
            if (refined == current) {
                result = current;
                break;
            }
            current = refined;
        }
    }
    input.SetPosition(start);
    return result;
}

// Each sub-block becomes one line, cut at its first zero byte: "ab\0c" gives "ab". A zero size
// byte or the end of the input ends the list.
void ReadSubBlockLines(GifInput& input, std::vector<std::string>& lines) {
    lines.clear();
    int size = input.ReadByte();
    while (size > 0) {
        std::string line(static_cast<size_t>(size), '\0');
        ReadExact(input, line.data(), line.size());
        line.resize(std::strlen(line.c_str()));
        lines.push_back(std::move(line));
        size = input.ReadByte();
    }
}

TGifExtension::TGifExtension(TGifFrame& frame) : TGifItem(frame.Image()), frame_(&frame) {}

// The input must sit at the introducer, not at the label.
void TGifExtension::LoadFromStream(GifInput& input) {
    uint8_t head[2];
    ReadExact(input, head, sizeof head);
    if (head[0] != gif::kExtensionIntroducer) throw EGifError(gif::msg::kInvalidIntroducer);
    if (head[1] != ExtensionLabel()) throw EGifError(gif::msg::kLabelMismatch);
    ReadBody(input);
}

TGifGraphicControlExtension::TGifGraphicControlExtension(TGifFrame& frame) : TGifExtension(frame) {
    // Only the first graphic control extension built for a frame becomes its ControlExtension;
    // later ones do not replace it.
    if (!frame.ControlExtension) frame.ControlExtension = this;
}

TGifGraphicControlExtension::~TGifGraphicControlExtension() {
    TGifFrame& frame = Frame();
    // Only the extension the frame points to clears the pointer, and it clears HasTransparency
    // only when its own flag is set.
    if (frame.ControlExtension == this) {
        frame.ControlExtension = nullptr;
        if (TransparentColorFlag()) frame.HasTransparency = false;
    }
}

void TGifGraphicControlExtension::ReadBody(GifInput& input) {
    std::array<uint8_t, gif::kGraphicControlRecordSize> record{};
    // A short record is only a warning: record_ keeps its earlier bytes and the frame's
    // transparency is left as it was.
    if (input.Read(record.data(), record.size()) < record.size()) {
        ReportWarning(gif::kWarningSeverity, gif::msg::kPrematureEnd);
        return;
    }
    record_ = record;
    if (TransparentColorFlag()) Frame().HasTransparency = true;
}

void TGifTextExtension::ReadBody(GifInput& input) {
    ReadExact(input, record_.data(), record_.size());
    ReadSubBlockLines(input, Lines);
}

void TGifCommentExtension::ReadBody(GifInput& input) { ReadSubBlockLines(input, Lines); }

void TGifAppExtension::ReadBody(GifInput& input) {
    int blockSize = input.ReadByte();
    if (blockSize < 0) throw EGifError(gif::msg::kPrematureEnd);
    // A block size above 11 reads the identifier and then skips the surplus. For example, size 14
    // reads 11 bytes and skips 3.
    if (blockSize < kAppBlockSizeShort) throw EGifError(gif::msg::kAppBlockSize);
    if (blockSize == kAppBlockSizeShort) {
        // The 10-byte form lacks the identifier's last byte: the byte after
        // the block stands in for it and is read again as data.
        Identifier.fill(0);
        ReadExact(input, Identifier.data(), Identifier.size());
        input.StepBack();
    } else {
        ReadExact(input, Identifier.data(), Identifier.size());
        input.Skip(static_cast<uint64_t>(blockSize - kAppBlockSizeFull));
    }
    ReadData(input);
}

// Reached only by the base class, so an application extension with no specific class fails here.
void TGifAppExtension::ReadData(GifInput&) {
    throw EGifError(gif::msg::kAppBlockSizeTooLarge);
}

// Keeps the raw sub-blocks until a zero size byte or the end of the input.
void TGifUnknownAppExtension::ReadData(GifInput& input) {
    DataBlocks.clear();
    for (;;) {
        int size = input.ReadByte();
        if (size <= 0) return;
        TGifBlock block;
        block.data.resize(static_cast<size_t>(size));
        ReadExact(input, block.data.data(), block.data.size());
        DataBlocks.push_back(std::move(block));
    }
}

TGifLoopExtension::TGifLoopExtension(TGifFrame& frame) : TGifAppExtension(frame) {
    // ReadBody later overwrites this with the identifier actually read.
    Identifier = MakeIdentifier("NETSCAPE2.0");
}

// For example, sub-block size 3, id 1 and bytes 0x05 0x00 give RepeatCount 5 and nothing left to
// skip.
void TGifLoopExtension::ReadData(GifInput& input) {
    for (;;) {
        int size = input.ReadByte();
        if (size <= 0) return;
        int id = input.ReadByte();
        if (id < 0) return;
        int remaining = size - 1;
        switch (id & kLoopIdMask) {
            case kLoopRepeatId: {
                // size counts the id byte, so a repeat count needs 1 + 2 bytes and a buffer size 1
                // + 4.
                if (size < 3) throw EGifError(gif::msg::kInvalidData);
                uint8_t bytes[2];
                ReadExact(input, bytes, sizeof bytes);
                RepeatCount = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
                remaining = size - 3;
                break;
            }
            case kLoopBufferId: {
                if (size < 5) throw EGifError(gif::msg::kInvalidData);
                uint8_t bytes[4];
                ReadExact(input, bytes, sizeof bytes);
                BufferBytes = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 |
                              static_cast<uint32_t>(bytes[3]) << 24;
                remaining = size - 5;
                break;
            }
            default: break;
        }
        // Bytes past the known fields, or the whole body of an unknown id, are skipped.
        if (remaining > 0) input.Skip(static_cast<uint64_t>(remaining));
    }
}

}  // namespace palimora

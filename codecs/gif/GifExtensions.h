#pragma once
// Extension blocks in front of an image, their class registries and the
// class resolution that looks ahead into application extensions.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/GifItems.h"

namespace palimora {

class TGifExtension;
class TGifFrame;

// A class reference: what the registries map to and RefineClass returns.
struct GifExtensionClass {
    const char* name;
    uint8_t label;
    bool applicationFamily;  // RefineClass looks ahead only for these
    std::unique_ptr<TGifExtension> (*create)(TGifFrame& frame);
};

extern const GifExtensionClass kGifGraphicControlExtensionClass;
extern const GifExtensionClass kGifTextExtensionClass;
extern const GifExtensionClass kGifCommentExtensionClass;
extern const GifExtensionClass kGifAppExtensionClass;
extern const GifExtensionClass kGifUnknownAppExtensionClass;
extern const GifExtensionClass kGifLoopExtensionClass;

using GifAppIdentifier = std::array<uint8_t, 11>;

// Label -> class, and 11-byte application identifier -> class. Built on
// first use; searched from the last entry back.
const GifExtensionClass* LookupExtensionClass(uint8_t label);
const GifExtensionClass* LookupAppExtensionClass(const GifAppIdentifier& identifier);

// The class-level look-ahead: the class asked on for every class outside the
// application family; for that family it reads the Block Size and the
// identifier. Null means none.
const GifExtensionClass* RefineClass(const GifExtensionClass& asked, GifInput& input);
// With the input just after 0x21: the class of the extension there, or
// null. The input is set back to the label byte.
const GifExtensionClass* ResolveExtensionClass(GifInput& input);

// Reads sub-blocks as lines until a zero size or the end of the input; a
// line ends at its first 0x00.
void ReadSubBlockLines(GifInput& input, std::vector<std::string>& lines);

class TGifExtension : public TGifItem {
public:
    explicit TGifExtension(TGifFrame& frame);
    int Version() const override { return 2; }
    virtual const GifExtensionClass& Class() const = 0;
    uint8_t ExtensionLabel() const { return Class().label; }
    TGifFrame& Frame() const { return *frame_; }
    // Reads introducer and label, then ReadBody.
    void LoadFromStream(GifInput& input) override;

protected:
    virtual void ReadBody(GifInput& input) = 0;

private:
    TGifFrame* frame_;
};

class TGifGraphicControlExtension : public TGifExtension {
public:
    explicit TGifGraphicControlExtension(TGifFrame& frame);
    ~TGifGraphicControlExtension() override;
    const GifExtensionClass& Class() const override { return kGifGraphicControlExtensionClass; }

    uint8_t BlockSize() const { return record_[0]; }
    uint8_t PackedFields() const { return record_[1]; }
    int DisposalMethod() const { return (record_[1] >> 2) & 7; }
    bool UserInput() const { return (record_[1] & 2) != 0; }
    bool TransparentColorFlag() const { return (record_[1] & 1) != 0; }
    uint16_t DelayTime() const { return static_cast<uint16_t>(record_[2] | record_[3] << 8); }
    uint8_t TransparentColorIndex() const { return record_[4]; }

protected:
    void ReadBody(GifInput& input) override;

private:
    std::array<uint8_t, 6> record_{4, 0, 0, 0, 0, 0};
};

class TGifTextExtension : public TGifExtension {
public:
    using TGifExtension::TGifExtension;
    const GifExtensionClass& Class() const override { return kGifTextExtensionClass; }
    const std::array<uint8_t, 13>& Record() const { return record_; }
    std::vector<std::string> Lines;

protected:
    void ReadBody(GifInput& input) override;

private:
    std::array<uint8_t, 13> record_{12};
};

class TGifCommentExtension : public TGifExtension {
public:
    using TGifExtension::TGifExtension;
    const GifExtensionClass& Class() const override { return kGifCommentExtensionClass; }
    std::vector<std::string> Lines;

protected:
    void ReadBody(GifInput& input) override;
};

class TGifAppExtension : public TGifExtension {
public:
    using TGifExtension::TGifExtension;
    const GifExtensionClass& Class() const override { return kGifAppExtensionClass; }
    GifAppIdentifier Identifier{};

protected:
    // Block Size and identifier, then ReadData.
    void ReadBody(GifInput& input) override;
    // The plain application extension has no data reader of its own: it is
    // chosen only for a Block Size other than 10 and 11, which it refuses.
    virtual void ReadData(GifInput& input);
};

class TGifUnknownAppExtension : public TGifAppExtension {
public:
    using TGifAppExtension::TGifAppExtension;
    const GifExtensionClass& Class() const override { return kGifUnknownAppExtensionClass; }
    std::vector<TGifBlock> DataBlocks;

protected:
    void ReadData(GifInput& input) override;
};

class TGifLoopExtension : public TGifAppExtension {
public:
    explicit TGifLoopExtension(TGifFrame& frame);
    const GifExtensionClass& Class() const override { return kGifLoopExtensionClass; }
    uint16_t RepeatCount = 0;
    uint32_t BufferBytes = 0;

protected:
    void ReadData(GifInput& input) override;
};

}  // namespace palimora

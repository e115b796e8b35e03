#pragma once
// Base classes of the GIF object model: items and owning lists linked to
// their picture, colour tables, raw data sub-blocks and the screen header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace palimora {

class GifInput;
class TGifPicture;

// Header, frames, extensions and trailer.
class TGifItem {
public:
    explicit TGifItem(TGifPicture& image) : image_(&image) {}
    virtual ~TGifItem() = default;
    TGifItem(const TGifItem&) = delete;
    TGifItem& operator=(const TGifItem&) = delete;

    TGifPicture& Image() const { return *image_; }
    // 1: GIF87a-level content, 2: GIF89a-level.
    virtual int Version() const { return 1; }
    // Forwards to the picture's WarningHandler, if one is set.
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void LoadFromStream(GifInput& input) = 0;

private:
    TGifPicture* image_;
};

// An owning list of items; each derived list reads its own kind.
class TGifList {
public:
    explicit TGifList(TGifPicture& image) : image_(&image) {}
    virtual ~TGifList() = default;
    TGifList(const TGifList&) = delete;
    TGifList& operator=(const TGifList&) = delete;

    TGifPicture& Image() const { return *image_; }
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void LoadFromStream(GifInput& input, TGifItem* parent) = 0;

private:
    TGifPicture* image_;
};

class TGifColorMap {
public:
    virtual ~TGifColorMap() = default;
    // RGB triples in file order; EntryCount() of them are valid.
    const uint8_t* Entries() const { return entries_.data(); }
    int EntryCount() const { return count_; }  // 0 .. 256
    int Capacity() const { return capacity_; }  // 0, 16, 32, 64, ... 256
    // Room for n entries: 16 up to 16, else n rounded up to 32, at most 256.
    void EnsureCapacity(int n);
    void Clear() { count_ = 0; }
    // Empties the table, then reads n entries with ReadExact.
    void Read(GifInput& input, int n);

private:
    std::vector<uint8_t> entries_;
    int count_ = 0;
    int capacity_ = 0;
};

class TGifGlobalColorMap : public TGifColorMap {};
class TGifLocalColorMap : public TGifColorMap {};

// One raw data sub-block.
struct TGifBlock {
    std::vector<uint8_t> data;  // 1 .. 255 bytes
    size_t Size() const { return data.size(); }
};

class TGifHeader : public TGifItem {
public:
    using TGifItem::TGifItem;
    // Signature check (with the retry behind a 4-byte prefix), the Logical
    // Screen Descriptor and the global colour table.
    void LoadFromStream(GifInput& input) override;

    uint16_t ScreenWidth() const { return static_cast<uint16_t>(descriptor_[0] | descriptor_[1] << 8); }
    uint16_t ScreenHeight() const { return static_cast<uint16_t>(descriptor_[2] | descriptor_[3] << 8); }
    uint8_t PackedFields() const { return descriptor_[4]; }
    uint8_t BackgroundColorIndex() const { return descriptor_[5]; }
    uint8_t PixelAspectRatio() const { return descriptor_[6]; }
    // Reset: screen size 0, no global colours.
    void Clear();

    TGifGlobalColorMap GlobalColors;

private:
    std::array<uint8_t, 7> descriptor_{};  // as in the file
};

}  // namespace palimora

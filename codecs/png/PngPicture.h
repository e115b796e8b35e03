#pragma once
// TPngPicture: the PNG member of the decoded pictures. It owns a main image
// and an 8-bit mask image (255 minus alpha) and the PNG attributes that a
// load fills and a save writes.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/png/PngTypes.h"
#include "core/Bitmap.h"
#include "core/Graphic.h"

namespace palimora {

class TPngWriteStream;

class TPngPicture : public TGraphic {
public:
    TPngPicture();
    ~TPngPicture() override;

    const char* ClassName() const override { return "TPngPicture"; }

    // The target becomes a copy of the current main image; the mask is never
    // delivered.
    void CopyImageTo(TBitmap& target) const override;
    // Takes a raster image as the own main image (the encoder's input).
    void CopyImageFrom(const TBitmap& source) override;
    // Takes another PNG object (its images and the attributes a save uses),
    // or any other decoded picture through its CopyImageTo.
    void CopyImageFrom(const TGraphic& source);
    // Reads from the stream's position to its end (defined with the decoder).
    void LoadFromStream(TStream& stream) override;
    // Writes the current main image (with alpha from the mask when HasMask).
    void SaveToStream(TStream& stream) override;
    // Hands the writing options and attribute records to a writer (which
    // must not outlive this picture); the mask is left to the caller.
    void ConfigureWriter(TPngWriteStream& writer) const;

    TBitmap& MainImage() { return outsideMain_ ? *outsideMain_ : ownMain_; }
    const TBitmap& MainImage() const { return outsideMain_ ? *outsideMain_ : ownMain_; }
    TBitmap& MaskImage() { return outsideMask_ ? *outsideMask_ : ownMask_; }
    const TBitmap& MaskImage() const { return outsideMask_ ? *outsideMask_ : ownMask_; }
    void SetOutsideMainImage(TBitmap* image) { outsideMain_ = image; }
    void SetOutsideMaskImage(TBitmap* image) { outsideMask_ = image; }

    int32_t Width() const { return MainImage().Width(); }
    int32_t Height() const { return MainImage().Height(); }
    bool Empty() const { return MainImage().Empty(); }
    // Sets the size of the main and the mask image, each only when not empty.
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);

    const std::vector<PaletteEntry>& Palette() const { return MainImage().Palette(); }
    void SetPalette(std::vector<PaletteEntry> palette) { MainImage().SetPalette(std::move(palette)); }

    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

    // Attributes, with the values of a new object.
    int32_t IdatSize = 32768;            // handed to the writer (range-checked there)
    int32_t CompressionLevel = -1;       // zlib level; outside 0..9 means -1
    uint8_t FilterMode = 1;              // 0 adaptive, 1 None, 2 Sub, 3 Up, 4 Average, 5 Paeth
    uint8_t Interlace = 0;               // 0 none, 1 Adam7
    bool GrayOutput = false;             // write gray samples
    bool HasMask = false;                // the mask holds alpha; a save writes it
    int32_t SourceBits = 0;              // bits per pixel reported by the last load
    ColourValue BackgroundColour = kNoColour;
    ColourValue TransparentColour = kNoColour;
    std::string Comment;                 // tEXt "Comment"
    double Gamma = 0.45455;              // gAMA (written as 45455)
    uint32_t SignificantBits = 0;        // sBIT: red 0-7, green 8-15, blue 16-23, alpha 24-31
    uint8_t PhysUnit = 0;
    uint32_t PhysX = 0;
    uint32_t PhysY = 0;
    bool SkipMacBinary = true;           // handed to the reader
    bool WriteCurrentTime = true;        // tIME from the clock instead of Time
    PngTime Time;                        // the UTC date and time of construction
    PngChromaticities Chromaticities{};  // cHRM
    PngGifg Gifg{};                      // gIFg
    bool Read16Bit = false;              // the reader's 16-bit option

    // Brings the object's transparent flag in line with the main image's.
    void SyncTransparency();
    bool PaletteModified() const { return paletteModified_; }

private:

    bool syncing_ = false;
    bool transparent_ = false;
    bool paletteModified_ = false;
    TBitmap* outsideMask_ = nullptr;  // not owned
    TBitmap ownMask_;
    TBitmap* outsideMain_ = nullptr;  // not owned
    TBitmap ownMain_;
};

// Fills the PNG rows of the loader's and the join's tables.
void RegisterPngCodec();

// Defined with the decoder: fills the loader's PNG row.
void RegisterPngDecoderRow();

}  // namespace palimora

#pragma once
// TPngWriteStream: writes one raster image as a PNG byte stream, with alpha
// from an optional 8-bit mask image and the attributes of the PNG object.
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/png/BufferedStream.h"
#include "codecs/png/PngTypes.h"

namespace palimora {

inline constexpr int32_t kDefaultIdatSize = 32768;
inline constexpr int32_t kMinIdatSize = 256;
inline constexpr int32_t kMaxIdatSize = 100000;
// The Software text every written file carries.
inline constexpr const char* kPngSoftwareText = "Palimora PNG ver 3.4";
// tEXt keywords must be shorter than this.
inline constexpr size_t kMaxKeywordLength = 80;

namespace pngmsg {
inline constexpr const char* kIdatSize = "Write PNG Param: Err IDAT Size(min:256  max:100000)";
inline constexpr const char* kWriteError = "Write Image (PNG): Write Error";
}  // namespace pngmsg

// What a write derives from the image and the options before any byte.
struct PngWritePlan {
    int sourceBits = 0;     // 1, 4, 8, 15, 16, 24, 32
    int outputBits = 0;     // 1, 4, 8, 24, 32 (8 for gray output of truecolour)
    int bitDepth = 0;       // IHDR bit depth: 1, 4 or 8
    int colourType = 0;     // IHDR colour type: 0, 2, 3, 4, 6
    int bitsPerPixel = 0;   // bits of one raw pixel: 1, 4, 8, 16, 24, 32
    bool gray = false;      // gray output in force
    bool alpha = false;     // colour type 4 or 6
    bool maskUsed = false;  // the mask image qualifies as alpha source
};

class TPngWriteStream : public TGraphicWriteStream {
public:
    TPngWriteStream();
    ~TPngWriteStream() override;

    void WriteImage() override;
    // Writes a picture of 24-bit rows (B, G, R) as they come, without a
    // raster: the bytes equal those of WriteToStream given the same rows in
    // a Bits24 image and the same options, Interlace excepted (rows arrive
    // once, top to bottom, so the file is never interlaced). With
    // deflateThreads > 0 the image data is deflated on that many threads:
    // the same chunks and pixels, other (thread-count independent) bytes.
    void BeginRows(TStream& stream, int32_t width, int32_t height, unsigned deflateThreads = 0);
    void WriteRows(const uint8_t* rows, size_t stride, int32_t count);
    void EndRows();
    void WriteChunk(uint32_t type, const uint8_t* data, int64_t length);

    int32_t IdatSize() const { return idatSize_; }
    // Raises EPngError kIdatSize outside 256..100 000, keeping the old value.
    void SetIdatSize(int32_t size);

    int32_t CompressionLevel = -1;        // outside 0..9 means zlib's default
    uint32_t FilterMode = 1;              // 0 adaptive, 1..5 None..Paeth, else None
    uint32_t Interlace = 0;               // 0 none, 1 Adam7
    bool GrayOutput = false;
    std::string Comment;
    ColourValue BackgroundColour = kNoColour;
    ColourValue TransparentColour = kNoColour;
    double Gamma = 0.0;
    uint32_t PhysUnit = 0;
    uint32_t PhysX = 0;
    uint32_t PhysY = 0;
    uint32_t SignificantBits = 0;         // packed: red 0-7, green 8-15, blue 16-23, alpha 24-31
    bool WriteCurrentTime = true;
    const PngTime* Time = nullptr;        // the PNG object's records (not owned)
    const PngChromaticities* Chromaticities = nullptr;
    const PngGifg* Gifg = nullptr;
    const TBitmap* MaskImage = nullptr;   // alpha source: 255 minus the mask byte
    bool PaletteAsGray = false;
    bool WriteSignature = true;

    // The plan of the last write (for inspection).
    const PngWritePlan& Plan() const { return plan_; }

private:
    struct Deflater;
    struct RowEncoder;
    // What the header chunks and the row packing need of the picture.
    struct Shape {
        int32_t width = 0;   // 1..INT32_MAX while writing
        int32_t height = 0;  // 1..INT32_MAX while writing
        PixelLayout layout = PixelLayout::Bits24;
        const std::vector<PaletteEntry>* palette = nullptr;  // never null while writing
        const ChannelMasks* masks = nullptr;                 // never null while writing
    };
    void MakePlan();
    void WriteHeaderChunks();
    void WriteImageData();
    void WriteTextChunk(const char* keyword, const std::string& text);
    // Colour of bKGD/tRNS as chunk bytes; empty when not written.
    std::basic_string<uint8_t> ColourChunk(ColourValue colour, bool transparency) const;

    int32_t idatSize_ = kDefaultIdatSize;
    PngWritePlan plan_;
    Shape shape_;
    std::unique_ptr<Deflater> deflater_;
    std::unique_ptr<RowEncoder> rows_;  // between BeginRows and EndRows
};

// The first palette entry nearest to the colour (sum of absolute channel
// differences; ties to the lower index), or -1 for an empty palette.
int NearestPaletteEntry(const std::vector<PaletteEntry>& palette, uint8_t red, uint8_t green, uint8_t blue);

}  // namespace palimora

/*
 * Reads one frame's run of blocks: the extensions before it, then its image descriptor, optional
 * local colour table and LZW image data. TGifFrame::Load clears the frame and lets
 * TGifExtensionList read extensions up to the descriptor. It then decodes, checks or only walks
 * the image data, as GifFrameData asks. TGifFrameList loops over such runs, giving Decode or Check
 * to its first frame only and Walk to every later one. Both lists own their items through
 * unique_ptr and destroy them last to first.
 */
#include "codecs/gif/GifFrame.h"

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifInput.h"
#include "codecs/gif/GifLzw.h"
#include "codecs/gif/GifPicture.h"
#include "core/Errors.h"

namespace palimora {

void TGifExtensionList::Clear() {
    // Each item is moved out before pop_back, so it is destroyed after it has left the vector, the
    // most recently read first.
    while (!items_.empty()) {
        std::unique_ptr<TGifExtension> last = std::move(items_.back());
        items_.pop_back();
    }
}

void TGifExtensionList::LoadFromStream(GifInput& input, TGifItem*) {
    int b = input.ReadByte();
    // An empty input, or one ending right after an extension, returns without stepping back, since
    // no byte was read to give back.
    if (b < 0) return;
    while (b != gif::kImageSeparator && b != gif::kTrailer) {
        if (b != gif::kExtensionIntroducer) {
            ReportWarning(gif::kWarningSeverity, gif::msg::kInvalidIntroducer);
            // The stray byte is put back by the StepBack after the loop, so the frame sees it
            // next.
            break;
        }
        // The class lookup leaves the input on the label. StepBack returns it to the introducer,
        // because the extension's own LoadFromStream reads introducer and label.
        const GifExtensionClass* cls = ResolveExtensionClass(input);
        // An unknown class ends the whole load with an error instead of skipping that extension.
        if (!cls) throw EGifError(gif::msg::kUnknownExtension);
        input.StepBack();
        std::unique_ptr<TGifExtension> extension = cls->create(*frame_);
        extension->LoadFromStream(input);
        items_.push_back(std::move(extension));
        b = input.ReadByte();
        if (b < 0) return;
    }
    // Gives the image separator or trailer back for TGifFrame::Load to read.
    input.StepBack();
}

// ExtensionItems is bound to this frame, so each extension it creates is handed this frame.
TGifFrame::TGifFrame(TGifPicture& image) : TGifItem(image), ExtensionItems(image, *this) {}

TGifFrame::~TGifFrame() { ExtensionItems.Clear(); }

void TGifFrame::Clear() {
    ExtensionItems.Clear();
    LocalColors.Clear();
    pixels_.reset();
    pixelCount_ = 0;
    SetField(5, 0);
    SetField(7, 0);
    HasTransparency = false;
    // ControlExtension pointed into ExtensionItems, whose extensions were just destroyed.
    ControlExtension = nullptr;
    hasImage_ = false;
    checkMayDiffer_ = false;
    rasterCache_.reset();
}

// Prefers a local table with entries, then a global one with entries. With neither, it returns the
// empty local table, so callers always get a reference, though its EntryCount may be 0.
const TGifColorMap& TGifFrame::ActiveColorMap() const {
    if (LocalColors.EntryCount() > 0) return LocalColors;
    if (Image().ScreenHeader.GlobalColors.EntryCount() > 0) return Image().ScreenHeader.GlobalColors;
    return LocalColors;
}

void TGifFrame::LoadFromStream(GifInput& input) { Load(input, GifFrameData::Decode); }

void TGifFrame::Load(GifInput& input, GifFrameData data) {
    Clear();
    ExtensionItems.LoadFromStream(input, this);
    // After the extensions the next byte is only peeked. On a trailer or a 0x00 the frame holds
    // extensions alone, HasImage stays false, and the byte is left for TGifFrameList.
    int b = input.ReadByte();
    if (b < 0) return;
    input.StepBack();
    if (b == gif::kTrailer || b == 0x00) return;
    ReadExact(input, descriptor_.data(), descriptor_.size());
    // A zero width or height makes the frame the screen's size: both fields are replaced, not only
    // the zero one.
    if (Width() == 0 || Height() == 0) {
        SetField(7, Image().ScreenHeader.ScreenHeight());
        SetField(5, Image().ScreenHeader.ScreenWidth());
        ReportWarning(gif::kWarningSeverity, gif::msg::kImageExceedsScreen);
    }
    hasImage_ = true;
    if (PackedFields() & gif::kColorTableFlag) LocalColors.Read(input, gif::ColorTableEntries(PackedFields()));

    const int minimumCodeSize = input.ReadByte();
    // The code size byte is only peeked, because DecodeRaster, LzwCodesAreSound and WalkData each
    // read it themselves.
    if (minimumCodeSize >= 0) input.StepBack();
    if (minimumCodeSize > kLzwMaxMinimumCodeSize) throw EGifError(gif::msg::kInvalidData);
    if (data != GifFrameData::Walk) {
        // A few bytes must not claim a frame their codes cannot reach:
        // refused before its pixels are reserved. Missing data counts as
        // none, which still reaches one code's worth.
        const uint64_t bytes = minimumCodeSize < 0 ? 0 : input.Remaining() - 1;
        const uint8_t codeSize = static_cast<uint8_t>(minimumCodeSize < 0 ? 0 : minimumCodeSize);
        // bytes counts everything after the code size byte, sub-block size bytes included. With 2
        // bytes and code size 2 that is 16 bits: 16 / 3 = 5 codes, plus 1, so the frame may claim
        // at most 6 codes' worth of pixels.
        if (uint64_t{Width()} * Height() > LzwPixelReach(bytes, codeSize))
            throw EGifError(gif::msg::kPrematureEnd);
    }
    if (data == GifFrameData::Decode) {
        DecodeRaster(input);
        return;
    }
    if (data == GifFrameData::Check) {
        // The scan consumes the data, so the position goes back to the code size byte and WalkData
        // passes over the same bytes again.
        const uint64_t start = input.Position();
        if (!LzwCodesAreSound(input)) checkMayDiffer_ = true;
        input.SetPosition(start);
    }
    WalkData(input);
}

// Walking only follows sub-block sizes and reads nothing inside a sub-block. A zero size or the
// end of input stops it.
void TGifFrame::WalkData(GifInput& input) {
    if (input.ReadByte() < 0) return;  // the minimum code size
    for (bool first = true;; first = false) {
        const int size = input.ReadByte();
        if (size <= 0) return;
        if (!first && (size == gif::kExtensionIntroducer || size == gif::kImageSeparator))
            checkMayDiffer_ = true;
        // Past the end the position only moves on; the next read ends the walk.
        input.Skip(static_cast<uint64_t>(size));
    }
}

void TGifFrame::DecodeRaster(GifInput& input) {
    pixels_.reset();
    pixelCount_ = 0;
    const size_t count = static_cast<size_t>(Width()) * Height();
    if (count != 0) {
        // A few bytes may claim a 65535 x 65535 frame whose pixels all keep
        // the fill value: the size is capped like any raster, and zeroed
        // pages cost nothing until the data reaches them.
        Image().ReservePixelBytes(count);
        // calloc zeroes the buffer, so pixels the data never reaches stay 0 unless the decoder
        // writes a non-zero fill value there.
        pixels_.reset(static_cast<uint8_t*>(std::calloc(count, 1)));
        if (!pixels_) throw EOutOfMemory(palimora::msg::kOutOfMemory);
        pixelCount_ = count;
    }
    LzwFrameInfo info;
    info.width = Width();
    info.height = Height();
    info.interlaced = Interlaced();
    // Pixels the data does not cover get the transparent index when the frame is transparent and
    // has a control extension; otherwise they get 0.
    info.fillValue = HasTransparency && ControlExtension ? ControlExtension->TransparentColorIndex() : 0;
    // Decoder warnings are reported as this frame's own.
    GifWarningFn warn = [this](const char* message) { ReportWarning(gif::kWarningSeverity, message); };
    palimora::DecodeRaster(input, info, pixels_.get(), warn);
}

void TGifFrameList::Clear() {
    while (!items_.empty()) {
        std::unique_ptr<TGifFrame> last = std::move(items_.back());
        items_.pop_back();
    }
}

void TGifFrameList::LoadFromStream(GifInput& input, TGifItem*) {
    for (;;) {
        // Zero bytes between blocks are skipped.
        int b = input.ReadByte();
        while (b == 0x00) b = input.ReadByte();
        if (b < 0) return;
        if (b == gif::kTrailer) {
            // The trailer is given back for the caller to read.
            input.StepBack();
            return;
        }
        // Any other byte ends the frames with a warning rather than an error, and it is left
        // unread.
        if (b != gif::kExtensionIntroducer && b != gif::kImageSeparator) {
            input.StepBack();
            ReportWarning(gif::kWarningSeverity, gif::msg::kUnknownBlock);
            return;
        }
        // The introducer or separator is put back, since TGifFrame::Load reads it with the
        // extensions or the descriptor.
        input.StepBack();
        auto frame = std::make_unique<TGifFrame>(Image());
        // Only the first frame is ever shown; the others are read for their
        // structure and errors alone.
        GifFrameData data = GifFrameData::Walk;
        if (items_.empty()) data = Image().DecodeFirstFrame ? GifFrameData::Decode : GifFrameData::Check;
        frame->Load(input, data);
        items_.push_back(std::move(frame));
        // The percentage is taken only for a non-empty input, which avoids a division by zero;
        // 5000 of 20000 bytes reports 25.
        if (input.Size() != 0)
            Image().ReportProgress(gif::msg::kLoading,
                                   static_cast<int>(input.Position() * 100 / input.Size()));
    }
}

}  // namespace palimora

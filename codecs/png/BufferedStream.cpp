/*
 * Reads and writes big-endian data through a 64 KiB buffer over a byte stream. A read session runs
 * BeginRead, the reads and skips, then EndRead, which puts the stream just after the last consumed
 * byte; memory streams are read in place without the buffer. Each read first asks Take whether the
 * window still holds the bytes, so running out sets PastEnd and reads return 0. TGraphicReadStream
 * wraps a session around a subclass's ReadImage and sizes the target bitmap in PrepareImage; the
 * write side collects small writes and hands large ones straight through.
 */
#include "codecs/png/BufferedStream.h"

#include <algorithm>
#include <cstring>

namespace palimora {

namespace {

// The memory of an in-memory stream, read in place; null for other streams.
const uint8_t* InPlaceMemory(TStream& stream) {
    if (auto* m = dynamic_cast<TMemoryStream*>(&stream)) return m->Data();
    if (auto* r = dynamic_cast<TReadOnlyMemoryStream*>(&stream)) return r->Data();
    return nullptr;
}

}  // namespace

// ---- reading ----

TBufferedReadStream::TBufferedReadStream() = default;
TBufferedReadStream::~TBufferedReadStream() = default;

bool TBufferedReadStream::Progress(int) { return false; }

void TBufferedReadStream::ReportProgress(int percent) {
    if (stopped_) return;
    int p = progress_.Advance(percent);
    // Progress is consulted only when Advance reports growth, and a stop request latches into
    // stopped_.
    if (p >= 0 && Progress(p)) stopped_ = true;
}

void TBufferedReadStream::BeginRead(TStream& stream, int64_t size) {
    stream_ = &stream;
    consumed_ = 0;
    stopped_ = false;
    pastEnd_ = false;
    MacBinarySkipped = false;
    buffered_ = 0;
    cursor_ = nullptr;
    inPlace_ = false;
    start_ = stream.Position();
    // A window reaching past the stream's end would make a refill fail; it
    // ends at the last byte instead, so short data reads as PastEnd.
    uint64_t available = stream.Remaining();
    // E.g. size 1000 with 600 bytes left gives a 600-byte window; size 0 takes all 600.
    uint64_t window = size <= 0 ? available : std::min<uint64_t>(static_cast<uint64_t>(size), available);
    dataSize_ = static_cast<int64_t>(std::min<uint64_t>(window, INT64_MAX));
    // An empty window marks PastEnd at once, so every read returns 0 and the cursor is never
    // touched.
    if (dataSize_ <= 0) {
        pastEnd_ = true;
        return;
    }
    if (const uint8_t* memory = InPlaceMemory(stream)) {
        inPlace_ = true;
        // The window starts start_ bytes into the stream's memory; the whole window counts as
        // buffered and is never refilled.
        cursor_ = memory + start_;
        buffered_ = dataSize_;
    } else {
        if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(kStreamBufferSize);
        FillBuffer(0);
    }
    // The header bytes are present here: dataSize_ exceeds 128 and the first fill holds up to 64
    // KiB of the window. Skipped bytes count as consumed, so EndRead leaves the stream past them.
    if (SkipMacBinary && dataSize_ > kMacBinaryHeaderSize && cursor_[0] == 0 &&
        cursor_[kMacBinaryZeroOffset] == 0) {
        cursor_ += kMacBinaryHeaderSize;
        buffered_ -= kMacBinaryHeaderSize;
        consumed_ += kMacBinaryHeaderSize;
        MacBinarySkipped = true;
    }
}

void TBufferedReadStream::EndRead() {
    buffer_.reset();
    cursor_ = nullptr;
    buffered_ = 0;
    // Needed because the buffer read ahead of what was consumed; consumed_ includes any skipped
    // MacBinary header.
    if (stream_) stream_->SetPosition(start_ + static_cast<uint64_t>(consumed_));
}

void TBufferedReadStream::FillBuffer(int32_t kept) {
    // The buffer holds the kept bytes at its start; the stream stands just
    // behind them. Never ask for bytes beyond the window.
    int64_t unread = dataSize_ - consumed_ - kept;
    int32_t want = static_cast<int32_t>(std::min<int64_t>(kStreamBufferSize - kept, unread));
    if (want > 0) stream_->ReadBuffer(buffer_.get() + kept, static_cast<size_t>(want));
    buffered_ = kept + std::max(want, 0);
    cursor_ = buffer_.get();
}

bool TBufferedReadStream::Take(int64_t n) {
    if (stopped_ || pastEnd_) return false;
    // Checked against the window, not the buffer: PastEnd stays set and every later read or skip
    // returns without effect.
    if (n > dataSize_ - consumed_) {
        pastEnd_ = true;
        return false;
    }
    return true;
}

void TBufferedReadStream::Ensure(int32_t n) {
    if (buffered_ >= n) return;
    // Only a file-backed buffer can run short; in place holds the window.
    int32_t kept = static_cast<int32_t>(buffered_);
    // Take already confirmed the window holds n bytes, so the leftover (under 4) moves to the
    // front and the refill supplies the rest.
    std::memmove(buffer_.get(), cursor_, static_cast<size_t>(kept));
    FillBuffer(kept);
}

uint8_t TBufferedReadStream::ReadUInt8() {
    if (!Take(1)) return 0;
    Ensure(1);
    uint8_t v = cursor_[0];
    cursor_ += 1;
    buffered_ -= 1;
    consumed_ += 1;
    return v;
}

uint16_t TBufferedReadStream::ReadUInt16BE() {
    if (!Take(2)) return 0;
    Ensure(2);
    // E.g. bytes 0x12 0x34 give 0x1234.
    uint16_t v = static_cast<uint16_t>((cursor_[0] << 8) | cursor_[1]);
    cursor_ += 2;
    buffered_ -= 2;
    consumed_ += 2;
    return v;
}

uint32_t TBufferedReadStream::ReadUInt32BE() {
    if (!Take(4)) return 0;
    Ensure(4);
    uint32_t v = (uint32_t{cursor_[0]} << 24) | (uint32_t{cursor_[1]} << 16) | (uint32_t{cursor_[2]} << 8) |
                 uint32_t{cursor_[3]};
    cursor_ += 4;
    buffered_ -= 4;
    consumed_ += 4;
    return v;
}

void TBufferedReadStream::ReadBytes(void* destination, int64_t count) {
    if (stopped_ || pastEnd_) return;
    if (count <= 0) {
        stopped_ = true;
        return;
    }
    if (!Take(count)) return;
    auto* out = static_cast<uint8_t*>(destination);
    if (count <= buffered_) {
        std::memcpy(out, cursor_, static_cast<size_t>(count));
        cursor_ += count;
        buffered_ -= count;
        consumed_ += count;
        return;
    }
    // File-backed only: drain the buffer, read the bulk directly, and take
    // the tail through a refill.
    int64_t have = buffered_;
    std::memcpy(out, cursor_, static_cast<size_t>(have));
    out += have;
    consumed_ += have;
    buffered_ = 0;
    int64_t wanted = count - have;
    // E.g. count 200000 with 1000 buffered: 199000 wanted, 133464 read directly, and the last
    // 65536 come through one full refill.
    if (wanted > kStreamBufferSize - 1) {
        int64_t direct = wanted - kStreamBufferSize;
        if (direct > 0) {
            stream_->ReadBuffer(out, static_cast<size_t>(direct));
            out += direct;
            consumed_ += direct;
            wanted -= direct;
        }
    }
    FillBuffer(0);
    std::memcpy(out, cursor_, static_cast<size_t>(wanted));
    cursor_ += wanted;
    buffered_ -= wanted;
    consumed_ += wanted;
}

void TBufferedReadStream::Skip(int64_t count) {
    if (stopped_ || pastEnd_) return;
    if (count <= 0) {
        // A negative skip would step back out of the window: treat as zero.
        stopped_ = true;
        return;
    }
    if (!Take(count)) return;
    if (count <= buffered_) {
        cursor_ += count;
        buffered_ -= count;
    } else {
        // The stream stands just behind the buffered bytes, so only the part beyond them moves it;
        // the next read refills from there.
        int64_t beyond = count - buffered_;
        stream_->SetPosition(stream_->Position() + static_cast<uint64_t>(beyond));
        buffered_ = 0;
    }
    consumed_ += count;
}

// Graphic readers look past a MacBinary header by default.
TGraphicReadStream::TGraphicReadStream() { SkipMacBinary = true; }

bool TGraphicReadStream::Progress(int) {
    // No progress handler exists on raster images here; never asks to stop.
    return false;
}

std::array<PaletteEntry, 256>& TGraphicReadStream::PaletteTable() {
    if (!palette_) palette_ = std::make_unique<std::array<PaletteEntry, 256>>();
    return *palette_;
}

void TGraphicReadStream::AttachRead(TBitmap* image, TStream& stream, int64_t size) {
    Image = image;
    HeaderOnly = image == nullptr;
    BeginRead(stream, size);
    Comment.clear();
    PaletteCount = 0;
    PhysUnit = 0;
    PhysX = 0;
    PhysY = 0;
}

void TGraphicReadStream::DetachRead() {
    EndRead();
    palette_.reset();
}

void TGraphicReadStream::ReadFromStream(TBitmap* image, TStream& stream, int64_t size) {
    // DetachRead runs even when ReadImage throws, freeing the buffer and palette and repositioning
    // the stream.
    struct Cleanup {
        TGraphicReadStream& self;
        ~Cleanup() { self.DetachRead(); }
    } cleanup{*this};
    AttachRead(image, stream, size);
    ReadImage();
}

std::vector<PaletteEntry> TGraphicReadStream::PaletteInUse() const {
    if (!palette_) return {};
    // E.g. PaletteCount 300 gives all 256 entries, a negative count none.
    const int n = std::clamp(PaletteCount, 0, 256);
    return std::vector<PaletteEntry>(palette_->begin(), palette_->begin() + n);
}

void TGraphicReadStream::PrepareImage() {
    if (HeaderOnly || !Image) return;
    Image->CopyImageFrom(nullptr);
    Transparency t = Image->TransparencyInfo();
    t.transparent = false;
    Image->SetTransparency(t);
    PixelLayout layout = PixelLayout::Bits24;
    // Bit counts without a case here, 24 among them, keep the 24-bit layout.
    switch (PixelBits) {
        case 1: layout = PixelLayout::Bits1; break;
        case 4: layout = PixelLayout::Bits4; break;
        case 8: layout = PixelLayout::Bits8; break;
        case 15: layout = PixelLayout::Bits15; break;
        case 16: layout = PixelLayout::Bits16; break;
        case 32: layout = PixelLayout::Bits32; break;
        default: break;
    }
    Image->ChangeLayout(layout);
    Image->SetSize(ImageWidth, ImageHeight);
    // A palette is set only when the reader allocated the table through PaletteTable.
    if (palette_) Image->SetPalette(PaletteInUse());
}

// ---- writing ----

TBufferedWriteStream::TBufferedWriteStream() : buffer_(std::make_unique<uint8_t[]>(kStreamBufferSize)) {}
TBufferedWriteStream::~TBufferedWriteStream() = default;

bool TBufferedWriteStream::Progress(int) { return false; }

void TBufferedWriteStream::ReportProgress(int percent) {
    if (stopped_) return;
    int p = progress_.Advance(percent);
    if (p >= 0 && Progress(p)) stopped_ = true;
}

void TBufferedWriteStream::BeginWrite(TStream& stream) {
    stream_ = &stream;
    buffered_ = 0;
    total_ = 0;
    stopped_ = false;
}

void TBufferedWriteStream::Flush() {
    if (buffered_ <= 0) return;
    // total_ counts only bytes handed to the stream, not those still buffered.
    stream_->WriteBuffer(buffer_.get(), static_cast<size_t>(buffered_));
    total_ += buffered_;
    buffered_ = 0;
}

void TBufferedWriteStream::WriteBytes(const void* data, int64_t count) {
    if (stopped_) return;
    if (count <= 0) {
        stopped_ = true;
        return;
    }
    // Large blocks flush what is buffered first, keeping the output in order, then go straight to
    // the stream.
    if (count >= kDirectWriteThreshold) {
        Flush();
        stream_->WriteBuffer(data, static_cast<size_t>(count));
        total_ += count;
        return;
    }
    // Flushing when the sum would reach 65536 keeps buffered_ below kStreamBufferSize; e.g. 65530
    // buffered plus 6 flushes first.
    if (buffered_ + count >= kStreamBufferSize) Flush();
    std::memcpy(buffer_.get() + buffered_, data, static_cast<size_t>(count));
    buffered_ += static_cast<int32_t>(count);
}

void TBufferedWriteStream::WriteUInt32BE(uint32_t value) {
    if (stopped_) return;
    // Same bound as WriteBytes, so the four bytes always fit behind buffered_.
    if (buffered_ + 4 >= kStreamBufferSize) Flush();
    uint8_t* p = buffer_.get() + buffered_;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    buffered_ += 4;
}

bool TGraphicWriteStream::Progress(int) { return false; }

void TGraphicWriteStream::WriteToStream(const TBitmap& image, TStream& stream) {
    BeginWrite(stream);
    Source = &image;
    WriteImage();
    Flush();
}

}  // namespace palimora

#pragma once
// Buffered big-endian reading and writing over a byte stream, with a data
// window that reads may not leave. Running out of data is not an error: it
// sets the sticky PastEnd flag and later reads return 0. A read, skip or
// write of zero bytes sets Stopped, which ends the operation silently.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"
#include "core/Stream.h"

namespace palimora {

// Bytes held by one stream object's buffer.
inline constexpr int32_t kStreamBufferSize = 65536;
// Writes of this many bytes or more bypass the write buffer.
inline constexpr int32_t kDirectWriteThreshold = 65520;
// Length of a MacBinary header in front of the data.
inline constexpr int32_t kMacBinaryHeaderSize = 128;
// Offset of the second zero byte that marks a MacBinary header.
inline constexpr int32_t kMacBinaryZeroOffset = 74;

// Progress reports that only grow, from 0 to 100.
class ProgressBookkeeping {
public:
    void Start() { last_ = -1; }
    // Returns the percentage to report, or -1 when it has not grown.
    int Advance(int percent) {
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        if (percent <= last_) return -1;
        last_ = percent;
        return percent;
    }

private:
    int last_ = -1;  // -1 before the first report, else 0..100
};

class TBufferedReadStream {
public:
    TBufferedReadStream();
    virtual ~TBufferedReadStream();
    TBufferedReadStream(const TBufferedReadStream&) = delete;
    TBufferedReadStream& operator=(const TBufferedReadStream&) = delete;

    // Returns whether to stop; the result is stored in Stopped.
    virtual bool Progress(int percent);

    // Attaches to stream: the window starts at its position and is size bytes
    // long, or runs to its end when size <= 0. The window never reaches past
    // the stream's end.
    void BeginRead(TStream& stream, int64_t size);
    // Frees the buffer and leaves the stream just after the last byte consumed.
    void EndRead();

    uint8_t ReadUInt8();
    uint16_t ReadUInt16BE();
    uint32_t ReadUInt32BE();
    void ReadBytes(void* destination, int64_t count);
    void Skip(int64_t count);

    bool Stopped() const { return stopped_; }
    bool PastEnd() const { return pastEnd_; }
    void Stop() { stopped_ = true; }
    int64_t DataSize() const { return dataSize_; }
    int64_t Consumed() const { return consumed_; }
    // Bytes of the window not yet consumed.
    int64_t WindowRemaining() const { return dataSize_ - consumed_; }

    bool SkipMacBinary = false;
    bool MacBinarySkipped = false;

protected:
    // Reports a percentage when it grows, storing a stop request.
    void ReportProgress(int percent);
    ProgressBookkeeping progress_;
    TStream* stream_ = nullptr;  // not owned; set between BeginRead and EndRead

private:
    void FillBuffer(int32_t kept);
    // True when n more bytes may be taken; sets PastEnd otherwise.
    bool Take(int64_t n);
    // Ensures n (<= 4) bytes are in the buffer, refilling around leftovers.
    void Ensure(int32_t n);

    int64_t dataSize_ = 0;        // window length, >= 0
    int64_t consumed_ = 0;        // 0..dataSize_
    const uint8_t* cursor_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;  // kStreamBufferSize bytes when allocated
    int64_t buffered_ = 0;        // bytes left at cursor_, 0..dataSize_ - consumed_
    uint64_t start_ = 0;          // stream position where the window starts
    bool inPlace_ = false;        // memory stream read without copying
    bool stopped_ = false;
    bool pastEnd_ = false;
};

// A reader that decodes into a raster image (or only parses with HeaderOnly).
class TGraphicReadStream : public TBufferedReadStream {
public:
    TGraphicReadStream();
    bool Progress(int percent) override;
    virtual void ReadImage() = 0;
    virtual void PrepareImage();

    // Entry point: image may be null (HeaderOnly). size <= 0 reads to the end.
    void ReadFromStream(TBitmap* image, TStream& stream, int64_t size);
    // ReadFromStream in halves, for a reader that stops inside ReadImage and
    // goes on later: AttachRead readies everything ReadImage needs,
    // DetachRead frees the buffer and the palette table and leaves the
    // stream just after the last byte consumed.
    void AttachRead(TBitmap* image, TStream& stream, int64_t size);
    void DetachRead();

    // The palette PrepareImage gives the image: the first PaletteCount
    // entries of the table (clamped to 0..256), none without a table.
    std::vector<PaletteEntry> PaletteInUse() const;

    std::string Comment;
    int32_t ImageWidth = 0;
    int32_t ImageHeight = 0;
    int32_t PixelBits = 0;      // 1, 4, 8, 16, 24 or 32: target layout bits
    int32_t SourceBits = 0;     // bit depth or bits per pixel of the source
    int32_t PaletteCount = 0;   // 0..256 entries of the palette table in use
    uint8_t PhysUnit = 0;
    uint32_t PhysX = 0;
    uint32_t PhysY = 0;
    TBitmap* Image = nullptr;   // not owned
    bool HeaderOnly = false;

    // The 256-entry palette table (blue, green, red, 0), allocated on demand.
    std::array<PaletteEntry, 256>& PaletteTable();
    bool HasPaletteTable() const { return palette_ != nullptr; }

private:
    std::unique_ptr<std::array<PaletteEntry, 256>> palette_;
};

class TBufferedWriteStream {
public:
    TBufferedWriteStream();
    virtual ~TBufferedWriteStream();
    TBufferedWriteStream(const TBufferedWriteStream&) = delete;
    TBufferedWriteStream& operator=(const TBufferedWriteStream&) = delete;

    virtual bool Progress(int percent);

    void BeginWrite(TStream& stream);
    void WriteBytes(const void* data, int64_t count);
    void WriteUInt32BE(uint32_t value);
    // Hands the buffered bytes to the stream (EWriteError on a short write).
    void Flush();

    bool Stopped() const { return stopped_; }
    void Stop() { stopped_ = true; }
    int32_t Buffered() const { return buffered_; }
    // Bytes handed to the byte stream so far.
    int64_t Total() const { return total_; }

protected:
    void ReportProgress(int percent);
    ProgressBookkeeping progress_;

private:
    int32_t buffered_ = 0;  // 0..kStreamBufferSize - 1
    int64_t total_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;  // kStreamBufferSize bytes
    TStream* stream_ = nullptr;          // not owned
    bool stopped_ = false;
};

class TGraphicWriteStream : public TBufferedWriteStream {
public:
    bool Progress(int percent) override;
    virtual void WriteImage() = 0;
    // BeginWrite, WriteImage, then the final flush (only when WriteImage
    // returns normally: a failed write leaves its buffered bytes unwritten).
    void WriteToStream(const TBitmap& image, TStream& stream);

protected:
    const TBitmap* Source = nullptr;  // not owned; set during WriteToStream
};

}  // namespace palimora

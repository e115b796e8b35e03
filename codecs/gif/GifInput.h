#pragma once
// GifInput: the bounds-checked byte source of the GIF reader. It reads a
// TStream through a window (or in place when the stream is in memory), so
// the byte-at-a-time block parsing costs no virtual call or system call per
// byte. The position may pass the end, as a seek can; reads there get 0.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace palimora {

class TStream;

class GifInput {
public:
    // Starts at the stream's position; the stream is set to this reader's
    // position by the destructor.
    explicit GifInput(TStream& stream);
    ~GifInput();
    GifInput(const GifInput&) = delete;
    GifInput& operator=(const GifInput&) = delete;

    uint64_t Position() const { return position_; }
    void SetPosition(uint64_t position) { position_ = position; }
    void Skip(uint64_t count) { position_ += count; }
    void StepBack() { --position_; }
    uint64_t Size() const { return size_; }
    uint64_t Remaining() const { return position_ < size_ ? size_ - position_ : 0; }

    // The next byte, or -1 at the end.
    int ReadByte() {
        if (direct_) {
            if (position_ >= size_) return -1;
            return direct_[position_++];
        }
        if (position_ >= windowStart_ && position_ < windowStart_ + windowLength_)
            return window_[static_cast<size_t>(position_++ - windowStart_)];
        return ReadByteSlow();
    }
    // Reads up to count bytes; returns how many arrived.
    size_t Read(void* buffer, size_t count);

private:
    int ReadByteSlow();
    bool FillWindow();

    TStream& stream_;
    const uint8_t* direct_ = nullptr;  // the bytes of an in-memory stream
    uint64_t size_ = 0;                // stream size at construction
    uint64_t position_ = 0;            // 0 .. any (may pass size_ after a skip)
    std::vector<uint8_t> window_;      // file streams: a copy of [windowStart_, +windowLength_)
    uint64_t windowStart_ = 0;
    size_t windowLength_ = 0;          // 0 .. window_.size()
};

// Reads exactly count bytes or fails with EGifError "Premature end of data".
void ReadExact(GifInput& input, void* buffer, size_t count);

}  // namespace palimora

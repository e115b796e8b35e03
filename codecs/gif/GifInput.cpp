/*
 * Serves the GIF reader's bytes from a TStream. In-memory streams are read through a pointer to
 * their data. Other streams go through a 64 KiB window, which is refilled from the reader's own
 * position whenever that position leaves it.
 */
#include "codecs/gif/GifInput.h"

#include <algorithm>
#include <cstring>

#include "codecs/gif/GifConstants.h"
#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora {

namespace {
constexpr size_t kWindowSize = 64 * 1024;
}

GifInput::GifInput(TStream& stream) : stream_(stream) {
    position_ = stream.Position();
    size_ = stream.Size();
    // Only these two stream types are read in place; every other stream gets the window.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&stream)) {
        direct_ = memory->Data();
    } else if (auto* readOnly = dynamic_cast<TReadOnlyMemoryStream*>(&stream)) {
        direct_ = readOnly->Data();
    }
    if (!direct_) window_.resize(kWindowSize);
}

// Leaves the stream where this reader stopped, so the caller sees those bytes as consumed.
GifInput::~GifInput() { stream_.SetPosition(position_); }

bool GifInput::FillWindow() {
    if (position_ >= size_) return false;
    // The stream is sought first, because Skip, StepBack and SetPosition move only this reader's
    // position.
    stream_.SetPosition(position_);
    windowStart_ = position_;
    windowLength_ = stream_.Read(window_.data(), window_.size());
    return windowLength_ != 0;
}

int GifInput::ReadByteSlow() {
    if (!FillWindow()) return -1;
    return window_[static_cast<size_t>(position_++ - windowStart_)];
}

size_t GifInput::Read(void* buffer, size_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (direct_) {
        // Clamped to the bytes left, so a read at or past the end copies nothing and returns 0.
        size_t n = static_cast<size_t>(std::min<uint64_t>(count, Remaining()));
        if (n) std::memcpy(out, direct_ + position_, n);
        position_ += n;
        return n;
    }
    size_t done = 0;
    while (done < count) {
        // A position outside the window reloads the window from there; a failed reload ends the
        // read short.
        if (!(position_ >= windowStart_ && position_ < windowStart_ + windowLength_) && !FillWindow())
            break;
        size_t offset = static_cast<size_t>(position_ - windowStart_);
        size_t n = std::min(count - done, windowLength_ - offset);
        std::memcpy(out + done, window_.data() + offset, n);
        done += n;
        position_ += n;
    }
    return done;
}

void ReadExact(GifInput& input, void* buffer, size_t count) {
    if (input.Read(buffer, count) != count) throw EGifError(gif::msg::kPrematureEnd);
}

}  // namespace palimora

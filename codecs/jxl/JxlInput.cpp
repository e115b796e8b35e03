#include "codecs/jxl/JxlInput.h"

#include <algorithm>
#include <cstring>

#include "core/Stream.h"

namespace palimora::jxl {

JxlInput::JxlInput(TStream& stream) : stream_(stream), remaining_(stream.Remaining()) {}

bool JxlInput::Feed(JxlDecoder* decoder) {
    // What the decoder left unused lies at the end of what it was given.
    const size_t unused = given_ == 0 ? 0 : std::min(given_, JxlDecoderReleaseInput(decoder));
    if (remaining_ == 0) return false;
    if (unused != 0) std::memmove(buffer_.data(), buffer_.data() + (given_ - unused), unused);
    if (unused == buffer_.size()) {
        // The decoder used none of a full buffer: the piece it needs is longer.
        const uint64_t wanted = std::max<uint64_t>(kFirstChunkBytes, uint64_t{buffer_.size()} * 2);
        const uint64_t size = std::min<uint64_t>(wanted, unused + remaining_);
        held_.Resize(size);
        buffer_.resize(static_cast<size_t>(size));
    }
    const size_t count = static_cast<size_t>(std::min<uint64_t>(buffer_.size() - unused, remaining_));
    stream_.ReadBuffer(buffer_.data() + unused, count);
    remaining_ -= count;
    given_ = unused + count;
    if (JxlDecoderSetInput(decoder, buffer_.data(), given_) != JXL_DEC_SUCCESS) return false;
    if (remaining_ == 0) JxlDecoderCloseInput(decoder);
    return true;
}

}  // namespace palimora::jxl

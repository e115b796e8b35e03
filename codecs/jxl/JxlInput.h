#pragma once
// Feeds libjxl the file from our stream a chunk at a time, so that neither
// the probe nor the decoder holds the file whole: the decoder keeps what it
// has not used yet, and the buffer grows (within the memory budget) only
// when one section of the file does not fit in it.
#include <jxl/decode.h>

#include <cstdint>
#include <vector>

#include "core/MemoryBudget.h"

namespace palimora {

class TStream;

namespace jxl {

// Bytes read from the stream in one go at first; doubled whenever the
// decoder needs a longer piece of the file at once.
inline constexpr size_t kFirstChunkBytes = size_t{64} << 10;

class JxlInput {
public:
    // Reads the stream from its position to its end; the stream must
    // outlive the object.
    explicit JxlInput(TStream& stream);

    // Answers JXL_DEC_NEED_MORE_INPUT: hands the decoder what it had not
    // used and the next bytes of the file, closing its input at the end of
    // the file. False when the file has nothing more: it ends short.
    bool Feed(JxlDecoder* decoder);

private:
    TStream& stream_;
    uint64_t remaining_ = 0;       // bytes of the file not read yet: 0 .. stream size
    std::vector<uint8_t> buffer_;  // capacity 0 or kFirstChunkBytes * 2^n
    MemoryReservation held_;       // buffer_.size() bytes
    size_t given_ = 0;             // bytes at the buffer's start handed to the decoder: 0 .. buffer_.size()
};

}  // namespace jxl
}  // namespace palimora

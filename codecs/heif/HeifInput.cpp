#include "codecs/heif/HeifInput.h"

#include "core/Stream.h"

namespace palimora::heif {

namespace {

// Version 1 of libheif's reader interface: the four functions below.
constexpr int kReaderApiVersion = 1;

// The reader's functions report failure by a non-zero result.
constexpr int kReadOk = 0;
constexpr int kReadFailed = 1;

HeifInputState& State(void* userdata) { return *static_cast<HeifInputState*>(userdata); }

int64_t GetPosition(void* userdata) { return static_cast<int64_t>(State(userdata).position); }

int Read(void* data, size_t size, void* userdata) {
    HeifInputState& s = State(userdata);
    if (size > s.size - s.position) return kReadFailed;
    // Nothing may unwind through the library's C interface.
    try {
        s.stream->SetPosition(s.start + s.position);
        s.stream->ReadBuffer(data, size);
    } catch (...) {
        return kReadFailed;
    }
    s.position += size;
    return kReadOk;
}

int Seek(int64_t position, void* userdata) {
    HeifInputState& s = State(userdata);
    if (position < 0 || static_cast<uint64_t>(position) > s.size) return kReadFailed;
    s.position = static_cast<uint64_t>(position);
    return kReadOk;
}

// The file never grows: a size within it is there, any other never will be.
heif_reader_grow_status WaitForFileSize(int64_t targetSize, void* userdata) {
    const HeifInputState& s = State(userdata);
    if (targetSize >= 0 && static_cast<uint64_t>(targetSize) <= s.size)
        return heif_reader_grow_status_size_reached;
    return heif_reader_grow_status_size_beyond_eof;
}

}  // namespace

const heif_reader& StreamReader() {
    static const heif_reader reader = {kReaderApiVersion, GetPosition, Read, Seek, WaitForFileSize};
    return reader;
}

}  // namespace palimora::heif

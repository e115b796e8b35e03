#pragma once
// libheif reads the file through this reader, straight from our stream: the
// boxes it parses and the coded data of the items it decodes, nothing else.
// Every request is checked against the bytes the stream holds, so a box or
// an item location pointing past the end is refused here, not read.
#include <cstdint>

#include <libheif/heif.h>

namespace palimora {

class TStream;

namespace heif {

// Where the reader stands in the stream; libheif sees offsets from start.
struct HeifInputState {
    TStream* stream = nullptr;  // the file's bytes; not owned
    uint64_t start = 0;         // stream offset of the file's first byte: 0 .. stream size
    uint64_t size = 0;          // bytes from start to the stream's end: 0 .. stream size
    uint64_t position = 0;      // next byte libheif reads, from start: 0..size
};

// The reader functions, with a HeifInputState as their user data.
const heif_reader& StreamReader();

}  // namespace heif
}  // namespace palimora

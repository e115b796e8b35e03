#pragma once
// The streaming join: output rows are assembled in bands by a pool of
// worker threads, each band from the rows of every picture whose cell it
// crosses, and handed to the encoder in order as soon as it is complete.
// A bounded ring of bands holds everything in flight, so memory does not
// grow with the joined size; the bytes do not depend on the thread count.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/JoinLayout.h"
#include "core/Loader.h"

namespace palimora {

class RowSink;

struct EngineInput {
    std::string path;
    Cell cell;                           // empty: the input adds nothing
    std::optional<std::string> caption;  // the caption an empty input shows again
};

struct EngineOptions {
    unsigned threads = 0;  // workers; 0 = one per core
    std::function<void(const std::string&)> onCaption;
    uint32_t background = 0xFFFFFF;  // 0xRRGGBB of what no picture covers
    // Rows handed to the encoder so far, of all, and the file those rows
    // have reached; on the calling thread after every band.
    std::function<void(int64_t rows, int64_t total, const std::string& file)> onProgress;
    // Polled while the join runs; once true the join stops with ECancelled.
    const std::atomic<bool>* cancel = nullptr;
    // How the inputs are read; the measuring pass must have used the same.
    LoadOptions load = {};
};

// Streams the inputs into sink (nullptr: rows are decoded and dropped, so
// the inputs' errors still surface). Each input's caption is delivered on
// the calling thread in list order once its rows are all read. When inputs
// fail, the one first in list order raises its error after every worker
// has stopped; when none fails but the sink did, sinkError is raised.
void StreamJoin(const std::vector<EngineInput>& inputs, const JoinLayout& layout, RowSink* sink,
                std::exception_ptr sinkError, const EngineOptions& options);

}  // namespace palimora

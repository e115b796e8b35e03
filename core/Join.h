#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Settings.h"

namespace palimora {

class TStream;

// Options of one join, as the window or the settings give them.
struct JoinOptions {
    int direction = 1;     // 0 one under another; any other value side by side
    int format = 0;        // 0 JPEG; any other value PNG
    uint8_t quality = 70;  // JPEG quality 0..99
    // Receives the size caption of every load (the window's size label), on
    // the calling thread, in list order.
    std::function<void(const std::string&)> onCaption;
    // Worker threads decoding the inputs; 0 = one per core. The bytes
    // written do not depend on it.
    unsigned threads = 0;
    // Set when the target name was derived: the join then never replaces
    // anything, and when an entry appeared at the name while it ran, asks
    // for the next free name (given the one taken) and tries that one; an
    // empty answer gives up with EFCreateError naming the taken name. Unset,
    // the target is the user's own choice and a file there is replaced.
    std::function<std::string(const std::string& taken)> nextName = nullptr;
    // Alignment, spacing, margin, background and lines; the defaults join
    // edge to edge in one line on white.
    LayoutSettings layout = {};
    // When set, the picture goes to this stream and targetPath is unused.
    TStream* output = nullptr;
    // Receives the joined size once the inputs are measured.
    std::function<void(int32_t width, int32_t height)> onSize = nullptr;
    // Rows written so far of all, and the file those rows have reached; on
    // the calling thread after every band of rows.
    std::function<void(int64_t rows, int64_t total, const std::string& file)> onProgress = nullptr;
    // Set from any thread to stop the join: it then raises ECancelled and
    // leaves no file.
    const std::atomic<bool>* cancel = nullptr;
    // Turn each picture as its EXIF orientation says (AutoRotate).
    bool autoRotate = false;
};

using FileList = std::vector<std::string>;

// Largest side of a JPEG picture.
inline constexpr int32_t kJpegMaxSide = 65500;

// Runs the whole job; drops missing entries from files in place. Writes
// nothing when no entry is left or when no input was recognised. Measures
// every input (captions in list order), then streams the rows of all
// inputs through the encoder into a temporary file that is synced and gets
// the target's name only when everything succeeded. Gives the path
// written, empty when nothing was.
std::string JoinFiles(const std::string& targetPath, FileList& files, const JoinOptions& options);

}  // namespace palimora

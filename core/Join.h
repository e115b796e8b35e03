#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace palimora {

class TBitmap;

// Options of one join, as the window or the settings give them.
struct JoinOptions {
    int direction = 1;     // 0 one under another; any other value side by side
    int format = 0;        // 0 JPEG; any other value PNG
    uint8_t quality = 70;  // JPEG quality 0..99
    // Receives the size caption of every load (the window's size label).
    std::function<void(const std::string&)> onCaption;
};

using FileList = std::vector<std::string>;

// Runs the whole job; drops missing entries from files in place. Writes
// nothing when no entry is left or when no input was recognised.
void JoinFiles(const std::string& targetPath, FileList& files, const JoinOptions& options);

void JoinSideBySide(const FileList& files, TBitmap& target, const JoinOptions& options = {});
void JoinOneUnderAnother(const FileList& files, TBitmap& target,
                         const JoinOptions& options = {});
void SaveJoinedImage(const std::string& targetPath, const TBitmap& image,
                     const JoinOptions& options);

}  // namespace palimora

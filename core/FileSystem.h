#pragma once
// File-system queries and the atomic-replace writer.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Stream.h"

namespace palimora {

// True only for an existing regular file (after following links); a
// directory never counts.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Writes a file under a temporary name in the target's directory and moves
// it over the target only on Commit, so a failure never leaves a partial or
// empty file at the target path. Without Commit the temporary is removed.
class AtomicFileWriter {
public:
    // Raises EFCreateError naming `path` when the temporary cannot be made.
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    TStream& Stream();
    // Flushes, then renames over the target. Raises EWriteError on failure
    // (the temporary is removed).
    void Commit();
    const std::string& TargetPath() const { return path_; }

private:
    std::string path_;
    std::string tempPath_;
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

}  // namespace palimora

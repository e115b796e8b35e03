#pragma once
// File-system queries and the writer that publishes a finished file.
#include <cstdint>
#include <memory>
#include <string>

#include "core/Stream.h"

namespace palimora {

// True only for an existing regular file (after following links); a
// directory never counts.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// True when any directory entry has this name: a file, a folder, a FIFO or
// a symbolic link, also one that leads nowhere. Such a name is taken.
bool EntryExists(const std::string& path);

// Writes a file that nobody sees before it is complete: the data goes into
// an unnamed file in the target's folder (or, where the file system has no
// unnamed files, into a short hidden name there) and gets its final name
// only on Commit or CommitAsNew, after it was synced to the disk. A failure
// never leaves a partial or empty file at the target path; without a
// commit the temporary goes. A folder that fails to sync after publication
// is reported as EWriteError, the file staying in place. An interrupt or termination signal while a
// named temporary exists removes it before the program ends.
class AtomicFileWriter {
public:
    // Raises EFCreateError naming `path` when no file can be made there:
    // missing or closed folder, or a file name longer than it allows.
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    TStream& Stream();
    // Publishes under the target path, replacing whatever file is there:
    // for a path the user chose. Raises EWriteError on failure (the data
    // is dropped).
    void Commit();
    // Publishes under `path` (in the target's folder) only while no entry
    // of that name exists; never replaces anything. False, with nothing
    // changed, when the name is taken by now: the writer then stays ready
    // for another name. Raises EFCreateError naming `path` when the folder
    // cannot hold that name, EWriteError on any other failure (the data is
    // dropped).
    bool CommitAsNew(const std::string& path);
    const std::string& TargetPath() const { return path_; }

private:
    // Syncs the data once, before the first attempt to publish it.
    void SyncData();
    // Ends the writer after a failure and raises the error.
    [[noreturn]] void Fail(const std::string& path, int error);
    // A hidden short name in the folder that now holds the unnamed file.
    std::string LinkUnderTemporaryName();
    void Finish(const std::string& published);

    std::string path_;
    std::string folder_;
    std::string tempPath_;  // empty while the file has no name
    int pendingSlot_ = -1;  // the temporary's entry in the signal clean-up list
    std::unique_ptr<TFileStream> stream_;
    bool synced_ = false;
    bool done_ = false;
};

// How AtomicFileWriter keeps its data until publication. Unnamed is used
// where the file system offers it; the named ways are what the others get
// (NamedLink where renaming cannot refuse to replace), and tests choose
// them to cover those file systems.
enum class TemporaryKind { Unnamed, NamedRename, NamedLink };
void SetTemporaryKind(TemporaryKind kind);

}  // namespace palimora

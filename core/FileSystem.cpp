#include "core/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/Errors.h"

namespace palimora {

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path) {
    std::string dir = ".";
    std::string name = path;
    if (auto slash = path.rfind('/'); slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    // Dot-prefixed so a file manager does not show the half-written file.
    std::string pattern = dir + "/." + name + ".XXXXXX";
    if (name.empty() || pattern.size() > 4095) throw EFCreateError(FormatMessage(msg::kFCreate, {path}));
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) throw EFCreateError(FormatMessage(msg::kFCreate, {path}));
    // mkstemp creates 0600; give the result the permissions a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    tempPath_ = buffer.data();
    stream_ = std::make_unique<TFileStream>(fd);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (!committed_) {
        stream_.reset();
        ::unlink(tempPath_.c_str());
    }
}

TStream& AtomicFileWriter::Stream() { return *stream_; }

void AtomicFileWriter::Commit() {
    // No fsync: the rename already guarantees that no reader ever sees a
    // partial file, and the joins are large enough for a sync to be felt.
    int fd = stream_->Release();
    stream_.reset();
    bool ok = ::close(fd) == 0;
    ok = ok && ::rename(tempPath_.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(tempPath_.c_str());
        committed_ = true;
        throw EWriteError(msg::kWriteError);
    }
    committed_ = true;
}

}  // namespace palimora

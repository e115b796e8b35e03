#include "core/FileSystem.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/Errors.h"

namespace palimora {

namespace {

std::atomic<TemporaryKind> gTemporaryKind{TemporaryKind::Unnamed};

// Short, so that it fits wherever the final name fits; hidden, so that a
// file manager does not show the half-written file.
constexpr std::string_view kTemporaryPrefix = ".palimora-";
constexpr std::string_view kTemporaryPattern = ".palimora-XXXXXX";
constexpr int kTemporaryNameTries = 100;

// Named temporaries that a fatal signal must remove. The handler reads them
// without locks: a slot is claimed (1), filled, then published (2).
constexpr int kPendingSlots = 16;
struct PendingName {
    std::atomic<int> state{0};
    char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
PendingName gPending[kPendingSlots];
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: unlink, signal, raise.
void RemovePendingAndDie(int number) {
    for (PendingName& pending : gPending)
        if (pending.state.load(std::memory_order_acquire) == 2) ::unlink(pending.path);
    ::signal(number, SIG_DFL);
    ::raise(number);
}

// Only where the signal would end the program anyway: an ignored signal
// or the program's own handler stays as it is.
void InstallCleanupHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int number : kCleanedSignals) {
            struct sigaction old {};
            if (::sigaction(number, nullptr, &old) != 0) continue;
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = &RemovePendingAndDie;
            sigemptyset(&action.sa_mask);
            ::sigaction(number, &action, nullptr);
        }
    });
}

int RegisterPending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    InstallCleanupHandlers();
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!gPending[i].state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
        std::memcpy(gPending[i].path, path.c_str(), path.size() + 1);
        gPending[i].state.store(2, std::memory_order_release);
        return i;
    }
    return -1;
}

void ReleasePending(int& slot) {
    if (slot >= 0) gPending[slot].state.store(0, std::memory_order_release);
    slot = -1;
}

// Holds the cleaned signals back while a named temporary is made or
// renamed and its clean-up entry does not yet say so.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int number : kCleanedSignals) sigaddset(&set, number);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// A folder that some file systems cannot sync, or that may be written but
// not read, costs only its sync; a failing disk is an error.
bool SyncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP;
    ::close(fd);
    return ok;
}

}  // namespace

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

void SetTemporaryKind(TemporaryKind kind) { gTemporaryKind.store(kind); }

AtomicFileWriter::AtomicFileWriter(const std::string& path) : path_(path), folder_(FolderOf(path)) {
    const std::string name = NameOf(path);
    auto createError = [&] { return EFCreateError(FormatMessage(msg::kFCreate, {path})); };
    if (name.empty() || path.size() >= PATH_MAX) throw createError();
    // Refused now, not after the whole join, as making a file of that name would be.
    long nameMax = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && name.size() > static_cast<size_t>(nameMax)) throw createError();

    int fd = -1;
    if (gTemporaryKind.load() == TemporaryKind::Unnamed) {
        fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        // It can be given a name only through /proc.
        struct stat st {};
        if (fd >= 0 && ::stat(DescriptorPath(fd).c_str(), &st) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        std::string pattern = folder_ + "/" + std::string(kTemporaryPattern);
        if (pattern.size() >= PATH_MAX) throw createError();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        SignalsHeld held;
        fd = ::mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0) throw createError();
        tempPath_ = buffer.data();
        pendingSlot_ = RegisterPending(tempPath_);
        // mkstemp creates 0600; give the result the permissions a plain create would.
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    stream_ = std::make_unique<TFileStream>(fd);
}

AtomicFileWriter::~AtomicFileWriter() {
    if (done_) return;
    stream_.reset();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    ReleasePending(pendingSlot_);
}

TStream& AtomicFileWriter::Stream() { return *stream_; }

void AtomicFileWriter::SyncData() {
    if (synced_) return;
    if (::fsync(stream_->Handle()) != 0) Fail(path_, errno);
    synced_ = true;
}

void AtomicFileWriter::Fail(const std::string& path, int error) {
    stream_.reset();
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    ReleasePending(pendingSlot_);
    done_ = true;
    if (error == ENAMETOOLONG) throw EFCreateError(FormatMessage(msg::kFCreate, {path}));
    throw EWriteError(msg::kWriteError);
}

std::string AtomicFileWriter::LinkUnderTemporaryName() {
    const std::string source = DescriptorPath(stream_->Handle());
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) break;
        std::string name = folder_ + "/" + std::string(kTemporaryPrefix);
        for (unsigned char byte : random) name += "abcdefghijklmnopqrstuvwxyz0123456789"[byte % 36];
        SignalsHeld held;
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            tempPath_ = name;
            pendingSlot_ = RegisterPending(tempPath_);
            return name;
        }
        if (errno != EEXIST) break;
    }
    Fail(path_, errno);
}

void AtomicFileWriter::Commit() {
    SyncData();
    // A link never replaces, so the unnamed file first gets a name of its own.
    if (tempPath_.empty()) LinkUnderTemporaryName();
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0) Fail(path_, errno);
    Finish(path_);
}

bool AtomicFileWriter::CommitAsNew(const std::string& path) {
    SyncData();
    if (tempPath_.empty()) {
        const std::string source = DescriptorPath(stream_->Handle());
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) return false;
            Fail(path, errno);
        }
    } else {
        bool renamed = false;
        if (gTemporaryKind.load() != TemporaryKind::NamedLink) {
            if (::renameat2(AT_FDCWD, tempPath_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
                renamed = true;
            } else if (errno == EEXIST) {
                return false;
            } else if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
                Fail(path, errno);
            }
        }
        // The file system cannot refuse a replacing rename: a link can.
        if (!renamed) {
            if (::link(tempPath_.c_str(), path.c_str()) != 0) {
                if (errno == EEXIST) return false;
                Fail(path, errno);
            }
            ::unlink(tempPath_.c_str());
        }
    }
    Finish(path);
    return true;
}

void AtomicFileWriter::Finish(const std::string& published) {
    ReleasePending(pendingSlot_);
    tempPath_.clear();
    done_ = true;
    int fd = stream_->Release();
    stream_.reset();
    bool ok = ::close(fd) == 0;
    // The name is durable only once its folder is.
    ok = SyncFolder(FolderOf(published)) && ok;
    if (!ok) throw EWriteError(msg::kWriteError);
}

}  // namespace palimora

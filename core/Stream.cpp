/*
 * Implements the byte streams. The exact-transfer helpers sit on top of each class's own Read and
 * Write. The file stream works over a POSIX descriptor and keeps its own position, the memory
 * stream is a growable buffer that owns its bytes, and the read-only stream is a view over
 * borrowed bytes.
 */
#include "core/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/Errors.h"

namespace palimora {

void TStream::ReadBuffer(void* buffer, size_t count) {
    // A zero count never calls Read, so an empty transfer succeeds even at the end of the stream.
    if (count != 0 && Read(buffer, count) != count) throw EReadError(msg::kReadError);
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (count != 0 && Write(buffer, count) != count) throw EWriteError(msg::kWriteError);
}

TFileStream::TFileStream(const std::string& path, Mode mode) {
    if (mode == Mode::Read) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // A directory opens for reading on Linux but is no file.
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ < 0) throw EFOpenError(FormatMessage(msg::kFOpen, {path}));
    } else {
        // An existing file is cut to zero length.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError(FormatMessage(msg::kFCreate, {path}));
    }
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

size_t TFileStream::Read(void* buffer, size_t count) {
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (done < count) {
        // pread at position_ leaves the descriptor's own offset unused, so SetPosition only
        // changes a number. An interrupted call is retried, while 0 (end of file) or an error ends
        // the loop with a short count.
        ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        position_ += static_cast<uint64_t>(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
        position_ += static_cast<uint64_t>(n);
    }
    return done;
}

uint64_t TFileStream::Size() const {
    struct stat st {};
    // A failed fstat reports a size of 0.
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (position_ >= bytes_.size()) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - position_));
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    uint64_t end = position_ + count;
    try {
        if (end > bytes_.size()) {
            // Capacity at least doubles: with capacity 100, a write ending at 120 reserves 200, so
            // many small writes copy the buffer only a few times.
            if (end > bytes_.capacity()) bytes_.reserve(std::max<uint64_t>(end, bytes_.capacity() * 2));
            bytes_.resize(end);
        }
    } catch (const std::bad_alloc&) {
        throw EStreamError(msg::kMemoryStreamGrow);
    } catch (const std::length_error&) {
        throw EStreamError(msg::kMemoryStreamGrow);
    }
    // If position_ was set past the end, resize has already zero-filled the gap before these
    // bytes.
    std::memcpy(bytes_.data() + position_, buffer, count);
    position_ = end;
    return count;
}

void TMemoryStream::SetSize(uint64_t size) {
    try {
        bytes_.resize(size);
    } catch (const std::exception&) {
        throw EStreamError(msg::kMemoryStreamGrow);
    }
    // Shrinking keeps position_ within the new size, so the next Read returns 0.
    if (position_ > size) position_ = size;
}

size_t TReadOnlyMemoryStream::Read(void* buffer, size_t count) {
    if (position_ >= size_) return 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(count, size_ - position_));
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return n;
}

}  // namespace palimora

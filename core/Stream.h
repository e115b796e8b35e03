#pragma once
// Byte streams: the platform's file and in-memory streams with position,
// size, seek, exact reads and writes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace palimora {

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual size_t Read(void* buffer, size_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual size_t Write(const void* buffer, size_t count) = 0;
    virtual uint64_t Position() const = 0;
    virtual void SetPosition(uint64_t position) = 0;
    virtual uint64_t Size() const = 0;

    // Exact transfers: EReadError / EWriteError when fewer bytes move.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);
    uint64_t Remaining() const {
        uint64_t size = Size(), pos = Position();
        return pos < size ? size - pos : 0;
    }
};

// A file opened for reading (others may read it, not write it) or created.
class TFileStream : public TStream {
public:
    enum class Mode { Read, Create };
    // Raises EFOpenError / EFCreateError with the path on failure.
    TFileStream(const std::string& path, Mode mode);
    // Adopts an open descriptor (closed by the destructor).
    explicit TFileStream(int fd) : fd_(fd) {}
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t Size() const override;
    int Handle() const { return fd_; }
    // Gives up the descriptor; the caller closes it.
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
    uint64_t position_ = 0;
};

// A growable in-memory stream that owns its bytes.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    size_t Read(void* buffer, size_t count) override;
    // Raises EStreamError ("memory stream cannot grow") when memory runs out.
    size_t Write(const void* buffer, size_t count) override;
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t Size() const override { return bytes_.size(); }
    // Sets the size, keeping the bytes that remain (new bytes are zero).
    void SetSize(uint64_t size);
    const uint8_t* Data() const { return bytes_.data(); }
    uint8_t* Data() { return bytes_.data(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

// Reads bytes owned by someone else, in place; writing is refused.
class TReadOnlyMemoryStream : public TStream {
public:
    TReadOnlyMemoryStream(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void*, size_t) override { return 0; }
    uint64_t Position() const override { return position_; }
    void SetPosition(uint64_t position) override { position_ = position; }
    uint64_t Size() const override { return size_; }
    const uint8_t* Data() const { return data_; }

private:
    const uint8_t* data_;
    size_t size_;
    uint64_t position_ = 0;
};

}  // namespace palimora

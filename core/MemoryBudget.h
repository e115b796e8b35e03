#pragma once
// One memory budget for everything a join holds at once: decoded pictures
// and their conversions, the join engine's bands and the decoders' working
// buffers. Each holder reserves its bytes before allocating them; a
// reservation beyond the budget raises EOutOfResources, so a picture too
// large for the machine ends in the program's own error rather than in the
// kernel's out-of-memory killer. The counter is process-wide and
// thread-safe: pictures decoded side by side by several workers count
// together.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace palimora {

// Environment variable holding the budget in bytes (decimal digits only);
// meant for tests and for machines whose limits the process cannot see.
inline constexpr const char* kMemoryLimitVariable = "PALIMORA_MEMORY_LIMIT";

// Bytes the process may hold in reservations at once. Unless set, the
// variable's value, else half of AvailableProcessMemory().
uint64_t MemoryBudget();
// Sets the budget; 0 returns to the default.
void SetMemoryBudget(uint64_t bytes);
// Bytes held in reservations now.
uint64_t MemoryReserved();
// Bytes one more reservation may take now: the budget less what is held.
uint64_t MemoryAvailable();

// The least of physical memory, the process's cgroup memory limit (its own
// cgroup and those above it, v2 or v1), RLIMIT_AS and RLIMIT_DATA.
uint64_t AvailableProcessMemory();

// Bytes held against the budget until destruction or Release.
class MemoryReservation {
public:
    MemoryReservation() = default;
    // Raises EOutOfResources when the bytes do not fit the budget.
    explicit MemoryReservation(uint64_t bytes);
    ~MemoryReservation() { Release(); }
    MemoryReservation(MemoryReservation&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;

    uint64_t Bytes() const { return bytes_; }
    // Holds exactly bytes from now on. Growing beyond the budget raises
    // EOutOfResources and keeps the reservation as it was.
    void Resize(uint64_t bytes);
    void Release() noexcept;

private:
    uint64_t bytes_ = 0;
};

// A byte buffer whose size is reserved before it is allocated; its content
// is undefined after Resize.
class ReservedBuffer {
public:
    uint8_t* Data() { return data_.get(); }
    size_t Size() const { return size_; }
    // Raises EOutOfResources when the bytes do not fit the budget.
    void Resize(uint64_t bytes);

private:
    MemoryReservation reservation_;
    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
};

}  // namespace palimora

#include "core/MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/Errors.h"

namespace palimora {

namespace {

// Share of the available memory the budget takes by default: the rest is
// left to the program itself, its threads' stacks and the allocator's slack.
constexpr uint64_t kDefaultShareDivisor = 2;
// Assumed when the system tells nothing.
constexpr uint64_t kFallbackMemory = uint64_t{4} << 30;
// cgroup v1 reports "no limit" as a number near 2^63.
constexpr uint64_t kCgroupNoLimit = uint64_t{1} << 62;
constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr const char* kCgroupV1MemoryRoot = "/sys/fs/cgroup/memory";

// A file's first line parsed as a byte count; nothing for "max", a missing
// file or anything else.
bool ReadLimitFile(const std::string& path, uint64_t& value) {
    std::ifstream in(path);
    std::string text;
    if (!in || !std::getline(in, text) || text.empty() || text.size() > 20) return false;
    if (text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoull(text);
    return value < kCgroupNoLimit;
}

// The least limit in the cgroup at relative path and every cgroup above it.
uint64_t LeastLimitUpwards(const std::string& root, std::string relative, const char* file, uint64_t least) {
    for (;;) {
        uint64_t value = 0;
        if (ReadLimitFile(root + relative + "/" + file, value)) least = std::min(least, value);
        if (relative.empty() || relative == "/") break;
        size_t slash = relative.find_last_of('/');
        relative = slash == std::string::npos ? std::string() : relative.substr(0, slash);
    }
    return least;
}

// The memory limit of the process's own cgroup (from /proc/self/cgroup), or
// `least` when none is set or none can be read.
uint64_t CgroupLimit(uint64_t least) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find(':');
        size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            least = LeastLimitUpwards(kCgroupRoot, path, "memory.max", least);
        } else {
            size_t at = 0;
            while (at <= controllers.size()) {
                size_t comma = controllers.find(',', at);
                if (comma == std::string::npos) comma = controllers.size();
                if (controllers.compare(at, comma - at, "memory") == 0)
                    least = LeastLimitUpwards(kCgroupV1MemoryRoot, path, "memory.limit_in_bytes", least);
                at = comma + 1;
            }
        }
    }
    return least;
}

uint64_t ResourceLimit(int resource, uint64_t least) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        least = std::min<uint64_t>(least, limit.rlim_cur);
    return least;
}

// The variable's value, or 0 when it is unset or not a plain byte count.
uint64_t LimitFromEnvironment() {
    const char* text = std::getenv(kMemoryLimitVariable);
    if (!text || !*text) return 0;
    std::string value(text);
    if (value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoull(value);
}

uint64_t DefaultBudget() {
    uint64_t fromEnvironment = LimitFromEnvironment();
    if (fromEnvironment) return fromEnvironment;
    return std::max<uint64_t>(1, AvailableProcessMemory() / kDefaultShareDivisor);
}

std::atomic<uint64_t> gBudget{0};    // 0 until first asked for
std::atomic<uint64_t> gReserved{0};  // bytes held by every reservation

// Adds bytes to the reserved total unless that would pass the budget.
bool TryReserve(uint64_t bytes) {
    const uint64_t budget = MemoryBudget();
    uint64_t held = gReserved.load(std::memory_order_relaxed);
    do {
        if (bytes > budget || held > budget - bytes) return false;
    } while (!gReserved.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace

uint64_t AvailableProcessMemory() {
    uint64_t least = kFallbackMemory;
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) least = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    least = CgroupLimit(least);
    least = ResourceLimit(RLIMIT_AS, least);
    least = ResourceLimit(RLIMIT_DATA, least);
    return least;
}

uint64_t MemoryBudget() {
    uint64_t budget = gBudget.load(std::memory_order_relaxed);
    if (budget == 0) {
        uint64_t fresh = DefaultBudget();
        // Another thread may have settled it first; its figure is the same.
        if (gBudget.compare_exchange_strong(budget, fresh, std::memory_order_relaxed)) budget = fresh;
    }
    return budget;
}

void SetMemoryBudget(uint64_t bytes) { gBudget.store(bytes, std::memory_order_relaxed); }

uint64_t MemoryReserved() { return gReserved.load(std::memory_order_relaxed); }

uint64_t MemoryAvailable() {
    uint64_t budget = MemoryBudget();
    uint64_t held = MemoryReserved();
    return held < budget ? budget - held : 0;
}

MemoryReservation::MemoryReservation(uint64_t bytes) {
    if (bytes == 0) return;
    if (!TryReserve(bytes)) throw EOutOfResources(msg::kOutOfResources);
    bytes_ = bytes;
}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        Release();
        bytes_ = other.bytes_;
        other.bytes_ = 0;
    }
    return *this;
}

void MemoryReservation::Resize(uint64_t bytes) {
    if (bytes > bytes_) {
        if (!TryReserve(bytes - bytes_)) throw EOutOfResources(msg::kOutOfResources);
    } else {
        gReserved.fetch_sub(bytes_ - bytes, std::memory_order_relaxed);
    }
    bytes_ = bytes;
}

void MemoryReservation::Release() noexcept {
    if (bytes_) gReserved.fetch_sub(bytes_, std::memory_order_relaxed);
    bytes_ = 0;
}

void ReservedBuffer::Resize(uint64_t bytes) {
    if (bytes == size_) return;
    if (bytes > SIZE_MAX) throw EOutOfResources(msg::kOutOfResources);
    data_.reset();
    size_ = 0;
    reservation_.Release();
    reservation_ = MemoryReservation(bytes);
    if (bytes > 0) {
        data_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bytes)]);
        if (!data_) {
            reservation_.Release();
            throw EOutOfResources(msg::kOutOfResources);
        }
    }
    size_ = static_cast<size_t>(bytes);
}

}  // namespace palimora

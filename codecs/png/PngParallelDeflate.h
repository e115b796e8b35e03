#pragma once
// One zlib stream deflated on several threads. The input is cut at fixed
// offsets into blocks; each block is compressed on its own, primed with the
// 32 KiB before it as its dictionary and ended on a byte boundary (sync
// flush), so the blocks join into one stream whose bytes do not depend on
// the number of threads or their timing.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace palimora {

class ParallelDeflater {
public:
    // Uncompressed bytes per block.
    // Large enough that priming each block with its dictionary costs little.
    static constexpr size_t kBlockBytes = 256 * 1024;
    // Receives the stream's bytes in order, on the thread that calls
    // Compress and Finish.
    using Emit = std::function<void(const uint8_t* data, size_t count)>;

    // level: 0..9, or -1 for zlib's default.
    ParallelDeflater(int level, unsigned threads, Emit emit);
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;

    // Raises EPngError "Write Image (PNG): Write Error" when zlib fails, and
    // whatever Emit raises.
    void Compress(const uint8_t* data, size_t count);
    // Ends the stream: the last block, then the Adler-32 of everything.
    void Finish();

private:
    struct Block;
    void Submit(bool last);
    void EmitReady(bool wait);
    void Work();

    int level_;
    Emit emit_;
    std::unique_ptr<Block> filling_;    // the block being filled
    std::vector<uint8_t> history_;      // the last up to 32 KiB of input before filling_
    uint32_t adler_ = 1;                // Adler-32 of the input emitted so far
    bool headerWritten_ = false;
    size_t maxInFlight_ = 2;
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable blockDone_;
    std::deque<std::unique_ptr<Block>> queue_;  // submitted, in stream order
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace palimora

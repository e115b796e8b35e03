/*
 * Compresses one zlib stream on worker threads: Compress cuts the input at fixed kBlockBytes
 * offsets, Submit queues each block with the up to 32 KiB before it as its dictionary, and workers
 * raw-deflate blocks with a sync flush so their outputs concatenate. EmitReady hands finished
 * blocks to emit_ strictly in queue order on the caller's thread and folds each block's Adler-32
 * into the running checksum. The zlib header goes out before the first block and Finish appends
 * the trailer. mutex_ guards the queue and the block flags; workReady_ wakes workers and
 * blockDone_ wakes the emitting thread.
 */
#include "codecs/png/PngParallelDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "codecs/png/PngEncoder.h"
#include "core/Errors.h"

namespace palimora {

namespace {

constexpr size_t kWindowBytes = 32 * 1024;
constexpr int kRawWindowBits = -15;  // raw deflate: the zlib frame is written here
constexpr int kMemoryLevel = 8;
constexpr uint8_t kZlibMethodAndWindow = 0x78;  // deflate, 32 KiB window
// Room beyond deflateBound for the sync flush's empty stored block.
constexpr size_t kFlushSlack = 16;

// The two-byte zlib header zlib itself writes for this level.
std::array<uint8_t, 2> ZlibHeader(int level) {
    // Any level outside 0..9, the default -1 included, is written as level 6, zlib's default.
    if (level < 0 || level > 9) level = 6;
    // The two-bit level field: 0 for levels 0 and 1, 1 for 2 to 5, 2 for 6 and 3 for 7 to 9.
    unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (unsigned{kZlibMethodAndWindow} << 8) | (flags << 6);
    // Raising the header to a multiple of 31 sets the check bits. Example: level 6 gives 0x7880,
    // which is 30848; 30848 % 31 is 3, so 28 is added, giving 0x789C.
    header += 31 - header % 31;
    return {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
}

}  // namespace

struct ParallelDeflater::Block {
    std::vector<uint8_t> dictionary;  // up to 32 KiB of input before this block
    std::vector<uint8_t> input;       // up to kBlockBytes
    std::vector<uint8_t> output;      // compressed, byte-aligned
    uint32_t adler = 1;               // Adler-32 of input alone
    bool last = false;                // ends the stream (Z_FINISH)
    bool taken = false;               // a worker started on it
    bool done = false;
    bool failed = false;              // zlib refused
};

ParallelDeflater::ParallelDeflater(int level, unsigned threads, Emit emit)
    : level_(level < 0 || level > 9 ? Z_DEFAULT_COMPRESSION : level),
      emit_(std::move(emit)),
      filling_(std::make_unique<Block>()) {
    threads = std::max(1u, threads);
    // Bounds the queued blocks so input cannot pile up without limit. Example: 4 threads allow 9
    // blocks in flight.
    maxInFlight_ = 2 * threads + 1;
    filling_->input.reserve(kBlockBytes);
    // A destructor does not run when a constructor throws, so workers already started are stopped
    // and joined here before rethrowing.
    try {
        for (unsigned t = 0; t < threads; ++t) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (auto& w : workers_) w.join();
        throw;
    }
}

ParallelDeflater::~ParallelDeflater() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    workReady_.notify_all();
    for (auto& w : workers_) w.join();
}

void ParallelDeflater::Compress(const uint8_t* data, size_t count) {
    while (count > 0) {
        // Blocks are cut at fixed multiples of kBlockBytes however the caller splits its data,
        // which keeps the output bytes the same.
        size_t take = std::min(count, kBlockBytes - filling_->input.size());
        filling_->input.insert(filling_->input.end(), data, data + take);
        data += take;
        count -= take;
        if (filling_->input.size() == kBlockBytes) Submit(false);
    }
}

void ParallelDeflater::Finish() {
    // The last block can be empty, with no input at all or a multiple of kBlockBytes, and is still
    // submitted so a Z_FINISH block ends the stream.
    Submit(true);
    EmitReady(true);
    uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                          static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    emit_(trailer, sizeof trailer);
}

void ParallelDeflater::Submit(bool last) {
    if (!headerWritten_) {
        auto header = ZlibHeader(level_);
        emit_(header.data(), header.size());
        headerWritten_ = true;
    }
    auto block = std::move(filling_);
    block->last = last;
    // The dictionary is taken before this block's input joins the history.
    block->dictionary = history_;
    // The next block's dictionary: the 32 KiB that end this one.
    const std::vector<uint8_t>& input = block->input;
    if (input.size() >= kWindowBytes) {
        history_.assign(input.end() - kWindowBytes, input.end());
    } else {
        history_.insert(history_.end(), input.begin(), input.end());
        if (history_.size() > kWindowBytes) history_.erase(history_.begin(), history_.end() - kWindowBytes);
    }
    filling_ = std::make_unique<Block>();
    filling_->input.reserve(kBlockBytes);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(std::move(block));
    }
    workReady_.notify_one();
    EmitReady(false);
}

// Hands finished blocks to emit_ in stream order; waits for the front block
// while too many are in flight (or, with wait, until none is left).
void ParallelDeflater::EmitReady(bool wait) {
    for (;;) {
        std::unique_ptr<Block> front;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (queue_.empty()) return;
            // Only the front block is waited for, so finished later blocks stay queued and stream
            // order holds.
            if (wait || queue_.size() >= maxInFlight_) {
                blockDone_.wait(lock, [&] { return queue_.front()->done; });
            } else if (!queue_.front()->done) {
                return;
            }
            front = std::move(queue_.front());
            queue_.pop_front();
        }
        if (front->failed) throw EPngError(pngmsg::kWriteError);
        // adler32_combine needs the length of the second piece to join the block's checksum onto
        // the running one.
        adler_ = static_cast<uint32_t>(adler32_combine(adler_, front->adler, static_cast<z_off_t>(front->input.size())));
        if (!front->output.empty()) emit_(front->output.data(), front->output.size());
    }
}

void ParallelDeflater::Work() {
    z_stream z{};
    // A failed init is not raised here: each block this worker takes is marked failed and raises a
    // write error when emitted.
    bool ready = deflateInit2(&z, level_, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [&] {
                if (stopping_) return true;
                for (auto& b : queue_)
                    if (!b->taken) return true;
                return false;
            });
            // Stopping ends the worker even if blocks remain untaken.
            if (stopping_) break;
            for (auto& b : queue_)
                if (!b->taken) {
                    block = b.get();
                    break;
                }
            block->taken = true;
        }
        // Resetting per block keeps no state between blocks; only the dictionary links a block to
        // the data before it.
        bool ok = ready && deflateReset(&z) == Z_OK;
        if (ok && !block->dictionary.empty())
            ok = deflateSetDictionary(&z, block->dictionary.data(), static_cast<uInt>(block->dictionary.size())) == Z_OK;
        if (ok) {
            block->adler = static_cast<uint32_t>(adler32(1, block->input.data(), static_cast<uInt>(block->input.size())));
            // deflateBound plus slack usually suffices; if not, the loop below doubles the buffer
            // and continues where it stopped.
            block->output.resize(deflateBound(&z, static_cast<uLong>(block->input.size())) + kFlushSlack);
            z.next_in = block->input.data();
            z.avail_in = static_cast<uInt>(block->input.size());
            size_t written = 0;
            // A flush is complete once it leaves output room unused.
            for (;;) {
                z.next_out = block->output.data() + written;
                z.avail_out = static_cast<uInt>(block->output.size() - written);
                // A sync flush ends the block on a byte boundary without ending the stream; only
                // the last block uses Z_FINISH to set the final-block bit.
                int ret = deflate(&z, block->last ? Z_FINISH : Z_SYNC_FLUSH);
                written = block->output.size() - z.avail_out;
                if (ret == Z_STREAM_ERROR) {
                    ok = false;
                    break;
                }
                if (block->last ? ret == Z_STREAM_END : z.avail_out > 0) break;
                block->output.resize(block->output.size() * 2);
            }
            block->output.resize(written);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flags change under the lock because EmitReady reads them under it.
            block->failed = !ok;
            block->done = true;
        }
        blockDone_.notify_all();
    }
    if (ready) deflateEnd(&z);
}

}  // namespace palimora

#include "core/JoinEngine.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/Loader.h"
#include "core/MemoryBudget.h"
#include "core/RowSource.h"

namespace palimora {

namespace {

// Rows of one band: a multiple of every JPEG MCU height, so decoders and the
// encoder work on whole MCU rows.
constexpr int64_t kBandRows = 16;
// Bytes of bands in flight at most, and bands at least: a few bands keep
// every worker busy when all pictures share the same rows (side by side).
constexpr uint64_t kWindowBytes = uint64_t{24} << 20;
constexpr uint64_t kMinWindowBands = 8;
// How often a waiting encoder looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelPoll{20};

// Rows in flight: a picture that starts further down (one under another)
// may be decoded up to half its height ahead of the encoder, so the next
// decoder runs beside the current one; more would only hold memory.
int64_t LookaheadRows(const JoinLayout& layout) {
    int64_t rows = 0;
    for (const Cell& cell : layout.cells)
        if (cell.y > 0) rows = std::max<int64_t>(rows, cell.height / 2);
    return rows;
}

// The background colour as B, G, R bytes, painted a whole run at a time.
class Background {
public:
    explicit Background(uint32_t rgb)
        : bgr_{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16)},
          flat_(bgr_[0] == bgr_[1] && bgr_[1] == bgr_[2]) {}

    void Fill(uint8_t* dst, size_t pixels) const {
        if (pixels == 0) return;
        const size_t total = pixels * 3;
        if (flat_) {
            std::memset(dst, bgr_[0], total);
            return;
        }
        std::memcpy(dst, bgr_, 3);
        // Each copy doubles the run already painted.
        for (size_t done = 3; done < total; done *= 2) std::memcpy(dst + done, dst, std::min(done, total - done));
    }

private:
    uint8_t bgr_[3];  // blue, green, red
    bool flat_;       // all three equal: one memset
};

std::string Caption(int32_t width, int32_t height) {
    return std::to_string(width) + " * " + std::to_string(height);
}

// One input as the workers see it. Fields other than the source are guarded
// by the engine's mutex; the source and rowsRead belong to the worker that
// holds the input busy.
struct InputState {
    const EngineInput* input = nullptr;
    int64_t firstBand = 0;  // bands its cell crosses: firstBand..endBand-1
    int64_t endBand = 0;
    int64_t nextBand = 0;   // next band to fill, firstBand..endBand
    bool busy = false;      // a worker is filling one of its bands
    bool opened = false;    // the file was opened for its rows
    bool done = false;      // every band filled and every row read
    std::exception_ptr error;
    std::optional<std::string> caption;  // set when done
    std::unique_ptr<RowSource> source;   // nullptr when the file adds nothing now
    int32_t rowsRead = 0;   // rows taken from the source, 0..source height
};

class Engine {
public:
    Engine(const std::vector<EngineInput>& inputs, const JoinLayout& layout, RowSink* sink,
           std::exception_ptr sinkError, const EngineOptions& options)
        : layout_(layout),
          background_(options.background),
          sink_(sink),
          sinkError_(std::move(sinkError)),
          options_(options) {
        stride_ = static_cast<size_t>(layout.width) * 3;
        bandRows_ = kBandRows;
        while (bandRows_ > 1 && stride_ * static_cast<size_t>(bandRows_) * 2 > kWindowBytes) bandRows_ /= 2;
        bands_ = (int64_t{layout.height} + bandRows_ - 1) / bandRows_;
        const uint64_t bandBytes = stride_ * static_cast<uint64_t>(bandRows_);
        const uint64_t wanted = std::max<uint64_t>(kMinWindowBands, static_cast<uint64_t>(LookaheadRows(layout) / bandRows_));
        ring_ = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(2, std::min(wanted, kWindowBytes / bandBytes)),
                                                       static_cast<uint64_t>(bands_)));
        size_t working = 0;
        for (const EngineInput& input : inputs)
            if (input.cell.width > 0 && input.cell.height > 0) ++working;
        threads_ = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
        threads_ = std::max<unsigned>(1, std::min<unsigned>(threads_, static_cast<unsigned>(std::max<size_t>(working, 1))));
        // The ring, and a band per worker for the rows read once nothing is
        // encoded any more: reserved now, so a failure later cannot turn
        // into a shortage of memory for the inputs that are still read.
        const uint64_t slotCount = static_cast<uint64_t>(ring_) + threads_;
        if (bandBytes > UINT64_MAX / slotCount) throw EOutOfResources(msg::kOutOfResources);
        bandReservation_ = MemoryReservation(bandBytes * slotCount);
        slots_.resize(ring_);
        pending_.assign(ring_, 0);
        states_.resize(inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            InputState& s = states_[i];
            const Cell& cell = inputs[i].cell;
            s.input = &inputs[i];
            if (cell.width > 0 && cell.height > 0) {
                s.firstBand = cell.y / bandRows_;
                s.endBand = (int64_t{cell.y} + cell.height + bandRows_ - 1) / bandRows_;
            } else {
                s.done = true;
                s.caption = inputs[i].caption;
            }
            s.nextBand = s.firstBand;
        }
        if (sinkError_) drain_ = true;
        cutoff_ = states_.size();
    }

    void Run() {
        for (int64_t k = 0; k < std::min<int64_t>(bands_, static_cast<int64_t>(ring_)); ++k) OpenSlot(k);
        std::vector<std::thread> workers;
        try {
            for (unsigned t = 0; t < threads_; ++t) workers.emplace_back([this] { Work(); });
            Consume();
        } catch (...) {
            Abandon();
            for (auto& w : workers) w.join();
            throw;
        }
        for (auto& w : workers) w.join();
        if (cancelled_) throw ECancelled(msg::kCancelled);
        DeliverCaptions();
        for (InputState& s : states_)
            if (s.error) std::rethrow_exception(s.error);
        if (sinkError_) std::rethrow_exception(sinkError_);
    }

private:
    // Readies the ring slot of band k for its contributors.
    void OpenSlot(int64_t k) {
        size_t slot = static_cast<size_t>(k % static_cast<int64_t>(ring_));
        // Left uninitialised: every byte of a band is written before it is read.
        if (!slots_[slot]) slots_[slot].reset(new uint8_t[stride_ * static_cast<size_t>(bandRows_)]);
        int count = 0;
        for (const InputState& s : states_)
            if (k >= s.firstBand && k < s.endBand) ++count;
        pending_[slot] = count;
    }

    int64_t BandTop(int64_t k) const { return k * bandRows_; }
    int64_t BandBottom(int64_t k) const { return std::min<int64_t>(layout_.height, (k + 1) * bandRows_); }

    void Consume() {
        for (int64_t k = 0; k < bands_; ++k) {
            size_t slot = static_cast<size_t>(k % static_cast<int64_t>(ring_));
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // The cancel flag is set by another thread without a wake-up.
                while (!bandReady_.wait_for(lock, kCancelPoll, [&] { return drain_ || pending_[slot] == 0; }))
                    if (Cancelled()) break;
                if (Cancelled()) {
                    cancelled_ = true;
                    cutoff_ = 0;
                    drain_ = true;
                    workReady_.notify_all();
                }
                if (drain_) break;
            }
            DeliverCaptions();
            PaintBackground(k, slots_[slot].get());
            try {
                if (sink_)
                    sink_->WriteRows(slots_[slot].get(), stride_, static_cast<int32_t>(BandBottom(k) - BandTop(k)));
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                sinkError_ = std::current_exception();
                drain_ = true;
                workReady_.notify_all();
                break;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                consumed_ = k + 1;
                if (k + static_cast<int64_t>(ring_) < bands_) OpenSlot(k + static_cast<int64_t>(ring_));
                workReady_.notify_all();
            }
            ReportProgress(k);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        bandReady_.wait(lock, [&] { return Finished(); });
    }

    bool Cancelled() const { return options_.cancel && options_.cancel->load(std::memory_order_relaxed); }

    // The file whose rows the encoder is at: the first whose cell reaches
    // below the rows written (the last one at the end).
    void ReportProgress(int64_t k) {
        if (!options_.onProgress) return;
        const int64_t written = BandBottom(k);
        const std::string* file = nullptr;
        for (const InputState& s : states_) {
            const Cell& cell = s.input->cell;
            if (cell.width <= 0 || cell.height <= 0) continue;
            file = &s.input->path;
            if (int64_t{cell.y} + cell.height > written) break;
        }
        options_.onProgress(written, layout_.height, file ? *file : std::string());
    }

    // Captions of the inputs done so far, in list order, up to the first
    // that is not (yet) done or failed; on the calling thread.
    void DeliverCaptions() {
        std::vector<std::string> ready;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (delivered_ < states_.size() && states_[delivered_].done && !states_[delivered_].error) {
                if (states_[delivered_].caption) ready.push_back(*states_[delivered_].caption);
                ++delivered_;
            }
        }
        if (options_.onCaption)
            for (const std::string& caption : ready) options_.onCaption(caption);
    }

    // True when no worker has or can get work (mutex held).
    bool Finished() const {
        for (size_t i = 0; i < std::min(cutoff_, states_.size()); ++i)
            if (!states_[i].done && !states_[i].error) return false;
        for (const InputState& s : states_)
            if (s.busy) return false;
        return true;
    }

    // The input whose next band is oldest (the first in list order among
    // equals), or -1 (mutex held).
    int Pick() const {
        int best = -1;
        for (size_t i = 0; i < std::min(cutoff_, states_.size()); ++i) {
            const InputState& s = states_[i];
            if (s.busy || s.done || s.error) continue;
            if (!drain_ && s.nextBand >= consumed_ + static_cast<int64_t>(ring_)) continue;
            if (best < 0 || s.nextBand < states_[static_cast<size_t>(best)].nextBand) best = static_cast<int>(i);
        }
        return best;
    }

    void Work() {
        std::vector<uint8_t> drainBand;  // where rows go once nothing is encoded (reserved with the ring)
        ReservedBuffer row;              // one source row that does not fit its cell
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            int picked = -1;
            workReady_.wait(lock, [&] { return (picked = Pick()) >= 0 || Finished(); });
            if (picked < 0) {
                bandReady_.notify_all();
                return;
            }
            InputState& s = states_[static_cast<size_t>(picked)];
            s.busy = true;
            const int64_t band = s.nextBand;
            uint8_t* slot;
            if (drain_) {
                drainBand.resize(stride_ * static_cast<size_t>(bandRows_));
                slot = drainBand.data();
            } else {
                slot = slots_[static_cast<size_t>(band % static_cast<int64_t>(ring_))].get();
            }
            lock.unlock();
            std::exception_ptr error;
            try {
                Fill(s, band, slot, row);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            s.busy = false;
            if (error) {
                s.error = error;
                s.source.reset();
                cutoff_ = std::min(cutoff_, static_cast<size_t>(picked));
                drain_ = true;
            } else {
                s.nextBand = band + 1;
                if (!drain_) --pending_[static_cast<size_t>(band % static_cast<int64_t>(ring_))];
            }
            workReady_.notify_all();
            bandReady_.notify_all();
        }
    }

    // Writes the input's part of band k: its picture's rows where they
    // reach, background elsewhere in its cell. The last band also reads
    // what the cell could not show, so a fault anywhere in the file surfaces.
    void Fill(InputState& s, int64_t k, uint8_t* slot, ReservedBuffer& row) {
        const Cell& cell = s.input->cell;
        if (!s.opened) {
            bool examined = false;
            s.source = OpenRowSource(s.input->path, &examined, options_.load);
            s.opened = true;
            if (examined) s.caption = s.source ? Caption(s.source->Width(), s.source->Height()) : Caption(0, 0);
        }
        const int32_t width = s.source ? s.source->Width() : 0;
        const int32_t height = s.source ? s.source->Height() : 0;
        // The picture's columns inside the cell, clipped to it.
        const int32_t left = std::min(cell.pictureX, cell.width);
        const int32_t shown = std::min(width, cell.width - left);
        const int32_t right = left + shown;
        const int64_t top = std::max<int64_t>(BandTop(k), cell.y);
        const int64_t bottom = std::min<int64_t>(BandBottom(k), int64_t{cell.y} + cell.height);
        uint8_t* base = slot + static_cast<size_t>(cell.x) * 3;
        int64_t y = top;
        while (y < bottom) {
            uint8_t* dst = base + static_cast<size_t>(y - BandTop(k)) * stride_;
            const int64_t pictureRow = y - cell.y - cell.pictureY;
            if (pictureRow < 0 || pictureRow >= height || shown <= 0) {
                // Above or below the picture: background up to where the
                // picture starts, or to the band's end.
                const int64_t until = pictureRow < 0 && shown > 0
                                          ? std::min<int64_t>(bottom, y - pictureRow)
                                          : bottom;
                for (; y < until; ++y, dst += stride_) background_.Fill(dst, static_cast<size_t>(cell.width));
                continue;
            }
            const int32_t count = static_cast<int32_t>(std::min<int64_t>(bottom - y, height - pictureRow));
            if (width == shown) {
                s.source->ReadRows(dst + static_cast<size_t>(left) * 3, stride_, count);
            } else {
                row.Resize(static_cast<uint64_t>(width) * 3);
                for (int32_t r = 0; r < count; ++r) {
                    s.source->ReadRows(row.Data(), row.Size(), 1);
                    std::memcpy(dst + static_cast<size_t>(r) * stride_ + static_cast<size_t>(left) * 3, row.Data(),
                                static_cast<size_t>(shown) * 3);
                }
            }
            for (int32_t r = 0; r < count; ++r) {
                uint8_t* line = dst + static_cast<size_t>(r) * stride_;
                background_.Fill(line, static_cast<size_t>(left));
                background_.Fill(line + static_cast<size_t>(right) * 3, static_cast<size_t>(cell.width - right));
            }
            s.rowsRead += count;
            y += count;
        }
        if (k + 1 == s.endBand) {
            if (s.rowsRead < height) row.Resize(static_cast<uint64_t>(width) * 3);
            for (; s.rowsRead < height; ++s.rowsRead) s.source->ReadRows(row.Data(), row.Size(), 1);
            s.source.reset();
            std::lock_guard<std::mutex> lock(mutex_);
            s.done = true;
        }
    }

    // Paints the layout's background areas that band k crosses (no cell
    // covers them, so no worker writes there).
    void PaintBackground(int64_t k, uint8_t* slot) const {
        const int64_t top = BandTop(k), bottom = BandBottom(k);
        for (const Rect& r : layout_.background) {
            const int64_t from = std::max<int64_t>(top, r.y), to = std::min<int64_t>(bottom, int64_t{r.y} + r.height);
            for (int64_t y = from; y < to; ++y)
                background_.Fill(slot + static_cast<size_t>(y - top) * stride_ + static_cast<size_t>(r.x) * 3,
                                 static_cast<size_t>(r.width));
        }
    }

    // Stops handing out work after a failure of the calling thread.
    void Abandon() {
        std::lock_guard<std::mutex> lock(mutex_);
        cutoff_ = 0;
        drain_ = true;
        workReady_.notify_all();
    }

    const JoinLayout& layout_;
    const Background background_;
    RowSink* sink_;
    std::exception_ptr sinkError_;
    const EngineOptions& options_;
    size_t stride_ = 0;      // bytes of one joined row
    int64_t bandRows_ = 1;   // rows of a band, 1..kBandRows
    int64_t bands_ = 0;      // bands of the joined picture
    size_t ring_ = 1;        // bands in flight, 1..bands_ (2 at least when there are 2 bands)
    unsigned threads_ = 1;   // workers, 1..inputs with a cell (1 when none has)
    MemoryReservation bandReservation_;  // the ring's bands and one drain band per worker
    std::vector<std::unique_ptr<uint8_t[]>> slots_;  // the ring; band k in slot k mod ring_
    std::vector<int> pending_;                 // contributors a slot still waits for
    std::vector<InputState> states_;
    // Guarded by mutex_:
    int64_t consumed_ = 0;   // bands handed to the sink
    bool drain_ = false;     // nothing more is encoded: rows go to drainBand
    bool cancelled_ = false;  // the user stopped the join
    size_t cutoff_ = 0;      // inputs from here on get no more work
    size_t delivered_ = 0;   // inputs whose caption went out
    std::mutex mutex_;
    std::condition_variable workReady_;
    std::condition_variable bandReady_;
};

}  // namespace

void StreamJoin(const std::vector<EngineInput>& inputs, const JoinLayout& layout, RowSink* sink,
                std::exception_ptr sinkError, const EngineOptions& options) {
    if (layout.width <= 0 || layout.height <= 0) return;
    Engine engine(inputs, layout, sink, std::move(sinkError), options);
    engine.Run();
}

}  // namespace palimora

#include "codecs/tiff/TiffHandle.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "codecs/tiff/TiffReader.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace palimora::tiff {

namespace {

// Longest library text carried into a message; longer ones are cut.
constexpr size_t kMaxReportChars = 240;
// Mode: read only, no memory mapping (the stream is the only way in).
constexpr const char* kOpenMode = "rm";
// Name the library gives the handle; its messages name their function
// instead, so the file needs none.
constexpr const char* kHandleName = "";

}  // namespace

struct TiffHandle::Client {
    TStream* stream = nullptr;
    std::string report;  // first error since ClearReport: printable ASCII, <= kMaxReportChars
    bool reported = false;
};

namespace {

TiffHandle::Client& ClientOf(thandle_t handle) { return *static_cast<TiffHandle::Client*>(handle); }

std::string Printable(const char* module, const char* format, va_list args) {
    char text[kMaxReportChars + 1];
    std::vsnprintf(text, sizeof text, format, args);
    // Messages that name the handle start ": " after its empty name.
    const char* body = std::strncmp(text, ": ", 2) == 0 ? text + 2 : text;
    std::string out;
    if (module != nullptr && module[0] != '\0') out = std::string(module) + ": ";
    return PrintableText((out + body).c_str());
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto& client = *static_cast<TiffHandle::Client*>(user);
    if (!client.reported) {
        client.report = Printable(module, format, args);
        client.reported = true;
    }
    return 1;  // handled: the process-wide handlers are not called
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
    if (count < 0) return -1;
    try {
        return static_cast<tmsize_t>(ClientOf(handle).stream->Read(buffer, static_cast<size_t>(count)));
    } catch (...) {
        return -1;
    }
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    constexpr toff_t kFailed = std::numeric_limits<toff_t>::max();
    constexpr uint64_t kLastPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    try {
        TStream& stream = *ClientOf(handle).stream;
        uint64_t base = 0;
        if (whence == SEEK_CUR) {
            base = stream.Position();
        } else if (whence == SEEK_END) {
            base = stream.Size();
        } else if (whence != SEEK_SET) {
            return kFailed;
        }
        // The library passes backward moves as two's complement offsets.
        const int64_t delta = static_cast<int64_t>(offset);
        uint64_t target = 0;
        if (whence == SEEK_SET) {
            target = offset;
        } else if (delta < 0) {
            const uint64_t back = uint64_t{0} - offset;
            if (back > base) return kFailed;
            target = base - back;
        } else if (__builtin_add_overflow(base, offset, &target)) {
            return kFailed;
        }
        if (target > kLastPosition) return kFailed;
        stream.SetPosition(target);
        return target;
    } catch (...) {
        return kFailed;
    }
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) {
    try {
        return ClientOf(handle).stream->Size();
    } catch (...) {
        return 0;
    }
}

int MapProc(thandle_t, tdata_t*, toff_t*) { return 0; }

void UnmapProc(thandle_t, tdata_t, toff_t) {}

// Messages the library raises without a handle go to its process-wide
// handlers; with none set it prints nothing. Done once, before the first
// handle exists, so no thread ever sees the change half made.
bool SilenceProcessWideHandlers() {
    TIFFSetErrorHandler(nullptr);
    TIFFSetErrorHandlerExt(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFSetWarningHandlerExt(nullptr);
    return true;
}

struct OpenOptions {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    ~OpenOptions() { TIFFOpenOptionsFree(options); }
};

}  // namespace

std::string PrintableText(const char* text) {
    std::string out(text, strnlen(text, kMaxReportChars));
    for (char& c : out)
        if (c < 0x20 || c > 0x7E) c = '?';
    return out;
}

void RaiseTiffError(const std::string& detail) { throw EInvalidGraphic(FormatMessage(kTiffErrorText, {detail})); }

TiffHandle::TiffHandle(TStream& stream) : client_(std::make_unique<Client>()) {
    static const bool silenced = SilenceProcessWideHandlers();
    (void)silenced;
    client_->stream = &stream;
    stream.SetPosition(0);

    OpenOptions open;
    if (open.options == nullptr) throw EOutOfMemory(msg::kOutOfMemory);
    TIFFOpenOptionsSetErrorHandlerExtR(open.options, OnError, client_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(open.options, OnWarning, client_.get());
    // No single allocation of the library beyond what the budget has left
    // (0 would mean no limit at all).
    const uint64_t limit =
        std::clamp<uint64_t>(MemoryAvailable(), 1, static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max()));
    TIFFOpenOptionsSetMaxSingleMemAlloc(open.options, static_cast<tmsize_t>(limit));

    tif_ = TIFFClientOpenExt(kHandleName, kOpenMode, client_.get(), ReadProc, WriteProc, SeekProc, CloseProc,
                             SizeProc, MapProc, UnmapProc, open.options);
    if (tif_ == nullptr) Fail("not a TIFF file");
}

TiffHandle::~TiffHandle() {
    if (tif_ != nullptr) TIFFClose(tif_);
}

uint64_t TiffHandle::FileSize() const { return client_->stream->Size(); }

void TiffHandle::ClearReport() {
    client_->report.clear();
    client_->reported = false;
}

void TiffHandle::Fail(const std::string& fallback) const {
    RaiseTiffError(client_->reported && !client_->report.empty() ? client_->report : fallback);
}

}  // namespace palimora::tiff

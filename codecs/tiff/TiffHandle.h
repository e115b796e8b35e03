#pragma once
// libtiff opened over one of our streams: the bytes reach the library only
// through the stream's bounds-checked reads, and what the library reports
// goes to this handle alone, never to standard error.
#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace palimora {

class TStream;

namespace tiff {

// Raises EInvalidGraphic with the codec's message around detail (ASCII).
[[noreturn]] void RaiseTiffError(const std::string& detail);
// A text of the library as printable ASCII, cut at a readable length: it
// may quote bytes of the file.
std::string PrintableText(const char* text);

class TiffHandle {
public:
    // Opens the stream from its start and reads directory 0; the stream
    // must outlive the handle. Raises the codec's error with libtiff's text
    // when the library refuses the file.
    explicit TiffHandle(TStream& stream);
    ~TiffHandle();
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;

    TIFF* Tif() const { return tif_; }
    uint64_t FileSize() const;

    // Forgets what the library reported so far, before a call whose
    // failure is to be explained by what it reports.
    void ClearReport();
    // Raises the codec's error with the library's first error since the
    // last ClearReport, or with fallback when it reported none.
    [[noreturn]] void Fail(const std::string& fallback) const;

    struct Client;  // the stream and the captured report

private:
    std::unique_ptr<Client> client_;
    TIFF* tif_ = nullptr;
};

}  // namespace tiff
}  // namespace palimora

#pragma once
// The boundary between this program and libjpeg: the error manager, the
// library objects, and the source and destination managers over streams.
//
// libjpeg is C: its error_exit must not return, and a C++ exception must not
// unwind through its frames. error_exit therefore records the message code
// and longjmps back to RunGuarded, which then throws the matching C++
// exception. Code run under RunGuarded keeps no object with a destructor
// alive across a library call, so the jump skips no destructor.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

namespace palimora {

class TStream;

namespace jpeg {

// The library's errors, by message code. English: "JPEG error #%d"
inline constexpr const char* kJpegErrorText = "JPEG エラー #%d";

// Size of one destination block.
inline constexpr size_t kJpegBlockBytes = 4096;

// The error manager shared by every library object the adapter creates.
struct JpegErrors {
    jpeg_error_mgr pub;        // the routines the library calls
    std::jmp_buf jump;         // set by RunGuarded for the call in progress
    std::exception_ptr pending;  // a C++ failure inside a callback, rethrown after the jump
};

// A step run under the error manager's jump point.
using GuardedStep = void (*)(void* arg);

// Runs step(arg). A library error ends it through the jump and is raised as
// EJpegError "JPEG エラー #<code>", or EOutOfMemory when the library could not
// get its working memory; a failure recorded by a callback is rethrown as it
// was. C++ exceptions thrown by step itself pass through unchanged.
void RunGuarded(JpegErrors& errors, GuardedStep step, void* arg);

// A decompressor with this program's error manager, zero-filled before use
// and destroyed with the object on every exit.
class DecompressContext {
public:
    DecompressContext();
    ~DecompressContext();
    DecompressContext(const DecompressContext&) = delete;
    DecompressContext& operator=(const DecompressContext&) = delete;

    jpeg_decompress_struct& Info() { return info_; }
    JpegErrors& Errors() { return errors_; }

private:
    JpegErrors errors_;
    jpeg_decompress_struct info_;
};

class CompressContext {
public:
    CompressContext();
    ~CompressContext();
    CompressContext(const CompressContext&) = delete;
    CompressContext& operator=(const CompressContext&) = delete;

    jpeg_compress_struct& Info() { return info_; }
    JpegErrors& Errors() { return errors_; }

private:
    JpegErrors errors_;
    jpeg_compress_struct info_;
};

// Reads a stream from its current position in blocks of kJpegFileBlockBytes,
// so a file is never held whole. Running out of bytes at the very start is
// JERR_INPUT_EMPTY; later it supplies an end-of-image marker, so a
// truncated file decodes as far as its data goes.
inline constexpr size_t kJpegFileBlockBytes = 65536;
struct JpegFileSource {
    jpeg_source_mgr pub;
    TStream* stream = nullptr;  // not owned
    JpegErrors* errors = nullptr;  // receives a C++ failure of the stream
    bool startOfFile = true;    // no refill has happened yet
    uint8_t buffer[kJpegFileBlockBytes];
};

void AttachFileSource(jpeg_decompress_struct& info, JpegFileSource& source, TStream& stream,
                      JpegErrors& errors);

// Collects the encoded bytes in blocks of kJpegBlockBytes and appends each
// block to the stream; a short write is JERR_FILE_WRITE.
struct JpegStreamDest {
    jpeg_destination_mgr pub;
    TStream* stream = nullptr;   // not owned
    JpegErrors* errors = nullptr;  // receives a C++ failure of the stream
    uint8_t buffer[kJpegBlockBytes];
};

void AttachDest(jpeg_compress_struct& info, JpegStreamDest& dest, TStream& stream,
                JpegErrors& errors);

}  // namespace jpeg
}  // namespace palimora

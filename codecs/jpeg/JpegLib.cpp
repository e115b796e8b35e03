#include "codecs/jpeg/JpegLib.h"

#include <cstring>
#include <string>

#include "core/Errors.h"
#include "core/Stream.h"

namespace palimora::jpeg {

namespace {


JpegErrors& ErrorsOf(j_common_ptr info) { return *static_cast<JpegErrors*>(info->client_data); }

// error_exit: never returns to the library.
[[noreturn]] void ErrorExit(j_common_ptr info) { std::longjmp(ErrorsOf(info).jump, 1); }

// Warnings and traces are dropped: they never stop decoding.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessageText(j_common_ptr, char* buffer) {
    if (buffer) buffer[0] = '\0';
}

void ResetErrorManager(j_common_ptr info) {
    info->err->msg_code = 0;
    info->err->num_warnings = 0;
}

void InitErrors(JpegErrors& errors) {
    std::memset(&errors.pub, 0, sizeof errors.pub);
    errors.pub.error_exit = ErrorExit;
    errors.pub.emit_message = EmitMessage;
    errors.pub.output_message = OutputMessage;
    errors.pub.format_message = FormatMessageText;
    errors.pub.reset_error_mgr = ResetErrorManager;
}

// Kept apart from RunGuarded so that the frame holding the jump point has
// nothing to restore after the jump.
bool CallUnderJump(JpegErrors& errors, GuardedStep step, void* arg) {
    if (setjmp(errors.jump) != 0) return false;
    step(arg);
    return true;
}

[[noreturn]] void Raise(JpegErrors& errors) {
    if (errors.pending) {
        std::exception_ptr pending = errors.pending;
        errors.pending = nullptr;
        std::rethrow_exception(pending);
    }
    int code = errors.pub.msg_code;
    // The memory manager has no backing store: a request beyond its limit
    // means the same as memory that could not be had.
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE)
        throw EOutOfMemory(msg::kOutOfMemory);
    throw EJpegError(FormatMessage(kJpegErrorText, {std::to_string(code)}));
}

// Source routines.
const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void TermSource(j_decompress_ptr) {}

JpegFileSource& FileSourceOf(j_decompress_ptr info) { return *reinterpret_cast<JpegFileSource*>(info->src); }

void InitFileSource(j_decompress_ptr info) { FileSourceOf(info).startOfFile = true; }

// Catches everything: nothing may unwind into the library.
size_t ReadBlock(JpegFileSource& source) noexcept {
    try {
        return source.stream->Read(source.buffer, kJpegFileBlockBytes);
    } catch (...) {
        source.errors->pending = std::current_exception();
        return 0;
    }
}

boolean FillFileBuffer(j_decompress_ptr info) {
    JpegFileSource& source = FileSourceOf(info);
    size_t count = ReadBlock(source);
    if (source.errors->pending) ERREXIT(info, JERR_FILE_READ);
    if (count == 0) {
        if (source.startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source.pub.next_input_byte = kEndOfImage;
        source.pub.bytes_in_buffer = sizeof kEndOfImage;
    } else {
        source.pub.next_input_byte = source.buffer;
        source.pub.bytes_in_buffer = count;
    }
    source.startOfFile = false;
    return TRUE;
}

void SkipFileData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& pub = *info->src;
    size_t left = static_cast<size_t>(count);
    while (left > pub.bytes_in_buffer) {
        left -= pub.bytes_in_buffer;
        FillFileBuffer(info);
    }
    pub.next_input_byte += left;
    pub.bytes_in_buffer -= left;
}

// Destination routines.
JpegStreamDest& DestOf(j_compress_ptr info) { return *reinterpret_cast<JpegStreamDest*>(info->dest); }

void InitDestination(j_compress_ptr info) {
    JpegStreamDest& dest = DestOf(info);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kJpegBlockBytes;
}

// Writes count bytes; false on a short write or when the stream failed (its
// exception is kept for RunGuarded). Catches everything: nothing may unwind
// into the library.
bool WriteBlock(JpegStreamDest& dest, size_t count) noexcept {
    try {
        return dest.stream->Write(dest.buffer, count) == count;
    } catch (...) {
        dest.errors->pending = std::current_exception();
        return false;
    }
}

boolean EmptyOutputBuffer(j_compress_ptr info) {
    JpegStreamDest& dest = DestOf(info);
    if (!WriteBlock(dest, kJpegBlockBytes)) ERREXIT(info, JERR_FILE_WRITE);
    dest.pub.next_output_byte = dest.buffer;
    dest.pub.free_in_buffer = kJpegBlockBytes;
    return TRUE;
}

void TermDestination(j_compress_ptr info) {
    JpegStreamDest& dest = DestOf(info);
    size_t count = kJpegBlockBytes - dest.pub.free_in_buffer;
    if (count > 0 && !WriteBlock(dest, count)) ERREXIT(info, JERR_FILE_WRITE);
}

struct CreateArgs {
    void* info;
};

void CreateDecompressStep(void* arg) {
    jpeg_create_decompress(static_cast<j_decompress_ptr>(static_cast<CreateArgs*>(arg)->info));
}

void CreateCompressStep(void* arg) {
    jpeg_create_compress(static_cast<j_compress_ptr>(static_cast<CreateArgs*>(arg)->info));
}

}  // namespace

void RunGuarded(JpegErrors& errors, GuardedStep step, void* arg) {
    if (!CallUnderJump(errors, step, arg)) Raise(errors);
}

DecompressContext::DecompressContext() {
    InitErrors(errors_);
    std::memset(&info_, 0, sizeof info_);
    info_.err = &errors_.pub;
    info_.client_data = &errors_;
    CreateArgs args{&info_};
    try {
        RunGuarded(errors_, CreateDecompressStep, &args);
    } catch (...) {
        // Creation can fail after the memory manager exists.
        jpeg_destroy_decompress(&info_);
        throw;
    }
}

// jpeg_destroy copes with an object whose creation failed half-way (no
// memory manager yet) and with one that never got its creation call.
DecompressContext::~DecompressContext() { jpeg_destroy_decompress(&info_); }

CompressContext::CompressContext() {
    InitErrors(errors_);
    std::memset(&info_, 0, sizeof info_);
    info_.err = &errors_.pub;
    info_.client_data = &errors_;
    CreateArgs args{&info_};
    try {
        RunGuarded(errors_, CreateCompressStep, &args);
    } catch (...) {
        // Creation can fail after the memory manager exists.
        jpeg_destroy_compress(&info_);
        throw;
    }
}

CompressContext::~CompressContext() { jpeg_destroy_compress(&info_); }

void AttachFileSource(jpeg_decompress_struct& info, JpegFileSource& source, TStream& stream,
                      JpegErrors& errors) {
    std::memset(&source.pub, 0, sizeof source.pub);
    source.pub.init_source = InitFileSource;
    source.pub.fill_input_buffer = FillFileBuffer;
    source.pub.skip_input_data = SkipFileData;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermSource;
    source.stream = &stream;
    source.errors = &errors;
    source.startOfFile = true;
    info.src = &source.pub;
}

void AttachDest(jpeg_compress_struct& info, JpegStreamDest& dest, TStream& stream,
                JpegErrors& errors) {
    std::memset(&dest.pub, 0, sizeof dest.pub);
    dest.pub.init_destination = InitDestination;
    dest.pub.empty_output_buffer = EmptyOutputBuffer;
    dest.pub.term_destination = TermDestination;
    dest.stream = &stream;
    dest.errors = &errors;
    info.dest = &dest.pub;
}

}  // namespace palimora::jpeg

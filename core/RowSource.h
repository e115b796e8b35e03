#pragma once
// The two ends of the streaming join: decoders that hand out a picture's
// rows top to bottom, and encoders that take the joined picture's rows as
// they become ready. Neither end ever holds the joined picture whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace palimora {

class TBitmap;
class TStream;

// One file opened for reading its rows in order, each Width() pixels of
// blue, green, red (3 bytes a pixel, the form the join places). The pixels
// equal those of loading the whole file and converting it to 24 bits, and
// every failure carries the class and text the whole load would raise for
// the same bytes (raised at the latest when the row that needs the bad data
// is asked for). A source is used by one thread at a time.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int32_t Width() const = 0;   // 1..INT32_MAX
    virtual int32_t Height() const = 0;  // 1..INT32_MAX
    // Writes the next count rows (1 <= count <= rows not yet read) at dst,
    // dst + stride, ...; stride >= Width() * 3.
    virtual void ReadRows(uint8_t* dst, size_t stride, int32_t count) = 0;
};

// Opens the file at path, whose first bytes matched the codec's signature,
// and reads what the picture's size needs. Raises the whole load's errors.
using RowSourceFn = std::unique_ptr<RowSource> (*)(const std::string& path);

// Serves the rows of a picture already decoded whole (any layout), each row
// converted when it is read. An empty picture is not a source: nullptr.
std::unique_ptr<RowSource> WholePictureRows(TBitmap picture);

// Writes one picture to a stream from its rows, top to bottom.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Once, before any row: the size of the whole picture (both >= 1).
    virtual void Begin(int32_t width, int32_t height) = 0;
    // The next count rows of width * 3 bytes (B, G, R) at rows, rows + stride, ...
    virtual void WriteRows(const uint8_t* rows, size_t stride, int32_t count) = 0;
    // After the last row: completes the file.
    virtual void Finish() = 0;
};

// Creates an encoder writing to out; quality is the JPEG quality byte.
using RowSinkFactory = std::unique_ptr<RowSink> (*)(TStream& out, uint8_t quality);

}  // namespace palimora

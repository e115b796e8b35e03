/*
 * Keeps one process-wide table for each kind of codec function. Each table is indexed by the enum
 * value of the image kind or the encoder row, so codec modules fill rows through the Register
 * functions and the core looks them up through the Find functions. The tables are plain arrays
 * with no locking, and Find returns whatever the last Register call stored for that row.
 */
#include "core/Registry.h"

#include <array>

namespace palimora {

namespace {
// The {} value-initialises each row to a null function pointer, so Find returns null for a kind
// that no module registered.
std::array<DecoderFn, kImageKindCount> gDecoders{};
std::array<ReducedDecoderFn, kImageKindCount> gReducedDecoders{};
std::array<ProbeFn, kImageKindCount> gProbes{};
std::array<OrientationFn, kImageKindCount> gOrientations{};
// Two rows, one for each EncoderRow value, Jpeg and Png.
std::array<EncoderFactory, 2> gEncoders{};
std::array<RowSourceFn, kImageKindCount> gRowSources{};
std::array<RowSinkFactory, 2> gRowSinks{};
}  // namespace

void RegisterDecoder(ImageKind kind, DecoderFn decoder) {
    gDecoders[static_cast<size_t>(kind)] = decoder;
}

DecoderFn FindDecoder(ImageKind kind) { return gDecoders[static_cast<size_t>(kind)]; }

void RegisterReducedDecoder(ImageKind kind, ReducedDecoderFn decoder) {
    gReducedDecoders[static_cast<size_t>(kind)] = decoder;
}

ReducedDecoderFn FindReducedDecoder(ImageKind kind) { return gReducedDecoders[static_cast<size_t>(kind)]; }

void RegisterProbe(ImageKind kind, ProbeFn probe) { gProbes[static_cast<size_t>(kind)] = probe; }

ProbeFn FindProbe(ImageKind kind) { return gProbes[static_cast<size_t>(kind)]; }

void RegisterOrientation(ImageKind kind, OrientationFn orientation) {
    gOrientations[static_cast<size_t>(kind)] = orientation;
}

OrientationFn FindOrientation(ImageKind kind) { return gOrientations[static_cast<size_t>(kind)]; }

void RegisterEncoder(EncoderRow row, EncoderFactory factory) {
    gEncoders[static_cast<size_t>(row)] = factory;
}

EncoderFactory FindEncoder(EncoderRow row) { return gEncoders[static_cast<size_t>(row)]; }

void RegisterRowSource(ImageKind kind, RowSourceFn source) {
    gRowSources[static_cast<size_t>(kind)] = source;
}

RowSourceFn FindRowSource(ImageKind kind) { return gRowSources[static_cast<size_t>(kind)]; }

void RegisterRowSink(EncoderRow row, RowSinkFactory factory) {
    gRowSinks[static_cast<size_t>(row)] = factory;
}

RowSinkFactory FindRowSink(EncoderRow row) { return gRowSinks[static_cast<size_t>(row)]; }

}  // namespace palimora

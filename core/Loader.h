#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/Registry.h"

namespace palimora {

class TBitmap;

// Which row of the signature table the first bytes match, if any.
std::optional<ImageKind> MatchSignature(const uint8_t* bytes, size_t count);

// Loads the file into target (unchanged unless a decoder succeeded) and
// returns the size caption "W * H"; nothing when the file was not examined.
std::optional<std::string> LoadImageFile(const std::string& path, TBitmap& target);

// What emptying a working image and loading the file into it would give:
// the caption and the size. Read from the headers where the decoder's probe
// can tell the size for certain (the picture is then not decoded), else by
// loading the file into work. Errors are those of LoadImageFile.
struct Measured {
    std::optional<std::string> caption;
    PictureSize size;
};
Measured MeasureImageFile(const std::string& path, TBitmap& work);

// The file's rows as the join places them: its codec's row source, or the
// picture decoded whole where the codec has none. nullptr when a load would
// leave the working image empty (missing, too short, unrecognised). Errors
// are those of LoadImageFile. examined, when given, says whether a load
// would have given a caption.
std::unique_ptr<RowSource> OpenRowSource(const std::string& path, bool* examined = nullptr);

}  // namespace palimora

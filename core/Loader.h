#pragma once
#include <memory>
#include <optional>
#include <string>

#include "core/Registry.h"

namespace palimora {

class TBitmap;

// Most leading bytes the signature test looks at.
inline constexpr size_t kSignatureBytes = 64;

// Which kind of picture the first bytes (count of them, at least 4 to match
// anything) say the file is, if any. Never the file's name.
std::optional<ImageKind> MatchSignature(const uint8_t* bytes, size_t count);

// The kind of the file at path from its first bytes: nothing when it is not
// examined (missing, a folder, shorter than 4 bytes) or not recognised;
// examined says which.
std::optional<ImageKind> ExamineFile(const std::string& path, bool& examined);

// How a file's pixels are read beyond what its format requires.
struct LoadOptions {
    // Turn the picture as its EXIF orientation says (formats that register
    // an orientation reader); off, the stored pixels are used as they are.
    bool autoRotate = false;
};

// Loads the file into target (unchanged unless a decoder succeeded) and
// returns the size caption "W * H"; nothing when the file was not examined.
std::optional<std::string> LoadImageFile(const std::string& path, TBitmap& target,
                                         const LoadOptions& options = {});

// What emptying a working image and loading the file into it would give:
// the caption and the size. Read from the headers where the decoder's probe
// can tell the size for certain (the picture is then not decoded), else by
// loading the file into work. Errors are those of LoadImageFile.
struct Measured {
    std::optional<std::string> caption;
    PictureSize size;
};
Measured MeasureImageFile(const std::string& path, TBitmap& work, const LoadOptions& options = {});

// The file's rows as the join places them: its codec's row source, or the
// picture decoded whole where the codec has none. nullptr when a load would
// leave the working image empty (missing, too short, unrecognised). Errors
// are those of LoadImageFile. examined, when given, says whether a load
// would have given a caption.
std::unique_ptr<RowSource> OpenRowSource(const std::string& path, bool* examined = nullptr,
                                         const LoadOptions& options = {});

}  // namespace palimora

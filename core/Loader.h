#pragma once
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

}  // namespace palimora

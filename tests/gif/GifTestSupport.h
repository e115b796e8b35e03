#pragma once
// Loading built GIF bytes with the warnings collected, for the GIF tests.
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif/GifPicture.h"
#include "core/Stream.h"
#include "gif/GifBuilder.h"

namespace palimora::testing {

struct LoadedGif {
    std::unique_ptr<TGifPicture> picture = std::make_unique<TGifPicture>();
    std::vector<std::string> warnings;
};

// Loads the bytes from a memory stream; warnings go to result.warnings.
inline std::unique_ptr<LoadedGif> LoadGif(const Bytes& bytes) {
    auto result = std::make_unique<LoadedGif>();
    LoadedGif* raw = result.get();
    raw->picture->WarningHandler = [raw](const void*, int severity, const std::string& message) {
        if (severity == 1) raw->warnings.push_back(message);
    };
    TMemoryStream stream(bytes);
    raw->picture->LoadFromStream(stream);
    return result;
}

inline Bytes FramePixels(const TGifFrame& frame) {
    return Bytes(frame.Pixels(), frame.Pixels() + frame.PixelCount());
}

}  // namespace palimora::testing

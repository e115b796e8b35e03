#pragma once
// The whole-picture join, kept beside the tests as the reference the
// streaming join is compared with: every input decoded whole, placed into
// one target raster, and the raster handed to the format's encoder object.
#include <string>

#include "core/Join.h"

namespace palimora {

class TBitmap;

namespace reference {

void JoinSideBySide(const FileList& files, TBitmap& target, const JoinOptions& options = {});
void JoinOneUnderAnother(const FileList& files, TBitmap& target, const JoinOptions& options = {});
// Writes the raster through the encoder object of the format.
void SaveJoinedImage(const std::string& targetPath, const TBitmap& image, const JoinOptions& options);
// The whole job as it ran before joins streamed.
void JoinFiles(const std::string& targetPath, FileList& files, const JoinOptions& options);

}  // namespace reference

using reference::SaveJoinedImage;

}  // namespace palimora

/*
 * Path-based loading and saving for pictures, built on the subclasses' stream methods.
 */
#include "core/Graphic.h"

#include "core/FileSystem.h"
#include "core/Stream.h"

namespace palimora {

void TGraphic::LoadFromPath(const std::string& path) {
    TFileStream stream(path, TFileStream::Mode::Read);
    LoadFromStream(stream);
}

void TGraphic::SaveToPath(const std::string& path) {
    AtomicFileWriter writer(path);
    SaveToStream(writer.Stream());
    // Reached only when encoding succeeded.
    writer.Commit();
}

}  // namespace palimora

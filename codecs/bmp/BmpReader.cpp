#include "codecs/bmp/BmpReader.h"

#include "core/Registry.h"

namespace palimora {

void BmpLoadFromStream(TStream&, TBitmap&) {}
void BmpLoadFromPath(const std::string&, TBitmap&) {}
void RegisterBmpCodec() { RegisterDecoder(ImageKind::Bmp, &BmpLoadFromPath); }

}  // namespace palimora

#include "codecs/Codecs.h"

#include "codecs/bmp/BmpReader.h"
#include "codecs/gif/GifPicture.h"
#include "codecs/jpeg/JpegPicture.h"
#include "codecs/png/PngPicture.h"

namespace palimora {

void RegisterAllCodecs() {
    RegisterBmpCodec();
    RegisterGifCodec();
    RegisterPngCodec();
    RegisterJpegCodec();
}

}  // namespace palimora

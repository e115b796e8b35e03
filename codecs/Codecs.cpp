/*
 * Fills every codec's entries in the registries by calling each codec's registration function in
 * turn: BMP, GIF, PNG, JPEG, WebP, TIFF, HEIF and JPEG XL.
 */
#include "codecs/Codecs.h"

#include "codecs/bmp/BmpReader.h"
#include "codecs/gif/GifPicture.h"
#include "codecs/heif/HeifPicture.h"
#include "codecs/jpeg/JpegPicture.h"
#include "codecs/jxl/JxlPicture.h"
#include "codecs/png/PngPicture.h"
#include "codecs/tiff/TiffReader.h"
#include "codecs/webp/WebPReader.h"

namespace palimora {

void RegisterAllCodecs() {
    RegisterBmpCodec();
    RegisterGifCodec();
    RegisterPngCodec();
    RegisterJpegCodec();
    RegisterWebPCodec();
    RegisterTiffCodec();
    RegisterHeifCodec();
    RegisterJxlCodec();
}

}  // namespace palimora

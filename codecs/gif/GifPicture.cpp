#include "codecs/gif/GifPicture.h"
namespace palimora { void RegisterGifCodec() {} }

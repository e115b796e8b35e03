#include "codecs/jpeg/JpegPicture.h"
namespace palimora { void RegisterJpegCodec() {} }

#include "codecs/png/PngPicture.h"
namespace palimora { void RegisterPngCodec() {} }

#pragma once
namespace palimora {
// Fills the JPEG rows of the loader's and the join's tables.
void RegisterJpegCodec();
}  // namespace palimora

#pragma once
namespace palimora {
// Fills the GIF row of the loader's signature table.
void RegisterGifCodec();
}  // namespace palimora

#pragma once
namespace palimora {
// Fills the PNG rows of the loader's and the join's tables.
void RegisterPngCodec();
}  // namespace palimora

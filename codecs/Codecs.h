#pragma once

namespace palimora {

// Plugs every codec into the loader's signature table and the join's
// encoder table. Call once at start-up.
void RegisterAllCodecs();

}  // namespace palimora

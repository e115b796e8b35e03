#pragma once

namespace palimora::jpeg {

// Fills the JPEG rows of the join's row-source and row-sink tables.
void RegisterJpegRowEnds();

}  // namespace palimora::jpeg

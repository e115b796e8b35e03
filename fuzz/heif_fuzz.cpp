// Any bytes through the HEIF/AVIF reader, its probe and its row source:
// each must load or raise the codec's errors, never crash, hang, read out
// of bounds or take memory the budget did not grant; the row source gives
// the whole load's rows or its error class and text, and a probe that
// answers agrees with the size a successful load delivers. (The probe reads
// boxes only: coded data it never looks at may still fail the load.)
#include <cstddef>
#include <cstdint>

#include "codecs/heif/HeifPicture.h"
#include "fuzz/LoadAgreement.h"

// libheif's AV1 path hands dav1d a data packet that dav1d refuses and
// nobody frees: some 40 bytes per broken AV1 stream, lost inside the
// libraries where this codec cannot reach. Only that leak is excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdav1d.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::fuzz::CheckLoadProbeAndRowsAgree(
        data, size, [](palimora::TStream& s) { return palimora::HeifProbeStream(s); },
        [](palimora::TStream& s, palimora::TBitmap& image) { palimora::HeifLoadFromStream(s, image); },
        [](palimora::TStream& s) { return palimora::HeifRowsFromStream(s); });
    return 0;
}

// Any bytes through the JPEG XL reader, its probe and its row source: each
// must load or raise the codec's errors, never crash, hang, read out of
// bounds or take memory the budget did not grant; the row source gives the
// whole load's rows or its error class and text, and a probe that answers
// agrees with the size a successful load delivers. (The probe reads the
// basic information only: frames it never looks at may still fail the
// load.)
#include <cstddef>
#include <cstdint>

#include "codecs/jxl/JxlDecode.h"
#include "codecs/jxl/JxlPicture.h"
#include "fuzz/LoadAgreement.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    palimora::fuzz::CheckLoadProbeAndRowsAgree(
        data, size, [](palimora::TStream& s) { return palimora::jxl::ProbeJxl(s); },
        [](palimora::TStream& s, palimora::TBitmap& image) { palimora::JxlLoadFromStream(s, image); },
        [](palimora::TStream& s) { return palimora::JxlRowsFromStream(s); });
    return 0;
}

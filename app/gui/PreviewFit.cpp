#include "app/gui/PreviewFit.h"

namespace palimora {

namespace {

// Natural size, centred.
PreviewRect Centred(const PreviewArea& a, int32_t w, int32_t h) {
    return {a.left + (a.width - w) / 2, a.top + (a.height - h) / 2, w, h};
}

// Full available height, width scaled.
PreviewRect ByHeight(const PreviewArea& a, int32_t w, int32_t h) {
    int32_t width = static_cast<int32_t>(int64_t{w} * a.height / h);
    return {a.left + (a.width - width) / 2, a.top, width, a.height};
}

// Full available width, height scaled.
PreviewRect ByWidth(const PreviewArea& a, int32_t w, int32_t h) {
    int32_t height = static_cast<int32_t>(int64_t{h} * a.width / w);
    return {a.left, a.top + (a.height - height) / 2, a.width, height};
}

}  // namespace

PreviewRect FitPictureInto(const PreviewArea& a, int32_t w, int32_t h) {
    bool fitsWide = a.width >= w;
    bool fitsHigh = a.height >= h;
    if (fitsWide && fitsHigh) return Centred(a, w, h);
    // An empty picture in an area smaller than nothing: scaling would divide
    // by zero, so it stays unscaled.
    if (w == 0 || h == 0) return Centred(a, w, h);
    if (fitsWide) return ByHeight(a, w, h);
    if (fitsHigh) return ByWidth(a, w, h);
    PreviewRect r = ByHeight(a, w, h);
    if (r.width <= a.width) return r;
    return ByWidth(a, w, h);
}

}  // namespace palimora

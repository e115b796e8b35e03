/*
 * Forwards item and list warnings to the picture, stores colour tables and reads the file header.
 * The header read covers the signature, the Logical Screen Descriptor and the global colour table.
 */
#include "codecs/gif/GifItems.h"

#include <algorithm>
#include <cctype>

#include "codecs/gif/GifConstants.h"
#include "codecs/gif/GifInput.h"
#include "codecs/gif/GifPicture.h"
#include "core/Errors.h"

namespace palimora {

void TGifItem::ReportWarning(int severity, const std::string& message) {
    image_->ReportWarning(this, severity, message);
}

void TGifList::ReportWarning(int severity, const std::string& message) {
    image_->ReportWarning(this, severity, message);
}

void TGifColorMap::EnsureCapacity(int n) {
    if (n < capacity_) return;
    // Capacity only grows. A request for 10 entries gets 16, and one for 40 gets (40 + 31) / 32 *
    // 32 = 64; entries_ holds three bytes per entry.
    capacity_ = n <= 16 ? 16 : std::min((n + 31) / 32 * 32, gif::kMaxColors);
    entries_.resize(static_cast<size_t>(capacity_) * 3);
}

void TGifColorMap::Read(GifInput& input, int n) {
    Clear();
    EnsureCapacity(n);
    ReadExact(input, entries_.data(), static_cast<size_t>(n) * 3);
    // The count is set only after ReadExact succeeds, so a short read leaves the table empty.
    count_ = n;
}

namespace {

bool IsGifSignature(const uint8_t* bytes) {
    // Only the first three bytes are compared, in any letter case; the version bytes are not
    // checked.
    return std::toupper(bytes[0]) == 'G' && std::toupper(bytes[1]) == 'I' &&
           std::toupper(bytes[2]) == 'F';
}

}  // namespace

void TGifHeader::Clear() {
    // Only the screen width and height bytes are zeroed.
    std::fill(descriptor_.begin(), descriptor_.begin() + 4, uint8_t{0});
    GlobalColors.Clear();
}

void TGifHeader::LoadFromStream(GifInput& input) {
    const uint64_t start = input.Position();
    uint8_t signature[gif::kSignatureSize];
    ReadExact(input, signature, sizeof signature);
    if (!IsGifSignature(signature)) {
        input.SetPosition(start + gif::kSignaturePrefixSkip);
        ReadExact(input, signature, sizeof signature);
        if (!IsGifSignature(signature)) throw EGifError(gif::msg::kInvalidSignature);
    }
    ReadExact(input, descriptor_.data(), descriptor_.size());
    if (PackedFields() & gif::kColorTableFlag) {
        GlobalColors.Read(input, gif::ColorTableEntries(PackedFields()));
    } else {
        // Without the flag the table is emptied, so no earlier entries stay counted.
        GlobalColors.Clear();
    }
}

}  // namespace palimora

#include "codecs/heif/HeifFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <new>
#include <string>

#include "codecs/heif/HeifPixels.h"
#include "core/Bitmap.h"
#include "core/Errors.h"
#include "core/MemoryBudget.h"
#include "core/Stream.h"

namespace palimora::heif {

namespace {

constexpr int kBitsPerByte = 8;

struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using ImagePtr = std::unique_ptr<heif_image, ImageDeleter>;

// libheif registers its decoders once per process; this codec is its only
// user, so the registration is never undone.
void InitialiseLibrary() {
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

// libheif's refusals of memory, its side limit among them, are the
// budget's: they raise what the budget raises.
void Check(const heif_error& error) {
    if (error.code == heif_error_Ok) return;
    if (error.code == heif_error_Memory_allocation_error) throw EOutOfResources(msg::kOutOfResources);
    ThrowHeifError(error.message);
}

// libheif is C++ behind its C interface: an allocation it does not catch
// itself arrives here as std::bad_alloc.
template <typename Call>
heif_error Guarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        throw EOutOfResources(msg::kOutOfResources);
    }
}

// libheif refuses at reading any item (the picture, a tile of it, its
// alpha) with a side beyond this: the side of a picture kElongationAllowance
// times as wide as high (or high as wide) that fills what the budget has
// left, so a long panorama that fits is read while a side no picture in
// the budget could have is not. The picture itself is reserved in full
// before it is decoded; a grid's tiles are held to this limit alone.
int SideLimit() {
    const double pixels = static_cast<double>(MemoryAvailable() / kLibraryBytesPerPixel);
    const double side = std::floor(std::sqrt(pixels * kElongationAllowance));
    return static_cast<int>(std::clamp(side, 1.0, static_cast<double>(INT_MAX)));
}

}  // namespace

void ThrowHeifError(const char* message) {
    std::string text = message ? message : "";
    // Some of libheif's messages end in a line break.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    throw EInvalidGraphic(FormatMessage(kHeifReadError, {text}));
}

HeifFile::HeifFile(TStream& stream) {
    InitialiseLibrary();
    input_.stream = &stream;
    input_.start = stream.Position();
    input_.size = stream.Remaining();
    context_.reset(heif_context_alloc());
    if (!context_) throw EOutOfMemory(msg::kOutOfMemory);
    heif_context_set_maximum_image_size_limit(context_.get(), SideLimit());
    heif_context_set_max_decoding_threads(context_.get(), kTileThreads);
    Check(Guarded([&] { return heif_context_read_from_reader(context_.get(), &StreamReader(), &input_, nullptr); }));
    heif_image_handle* handle = nullptr;
    Check(heif_context_get_primary_image_handle(context_.get(), &handle));
    handle_.reset(handle);
    // The handle's size is the shown one: libheif applies rotation and
    // crop to it as it does to the decoded picture.
    const int width = heif_image_handle_get_width(handle);
    const int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0) ThrowHeifError("the picture has no pixels");
    primary_.width = width;
    primary_.height = height;
    primary_.hasAlpha = heif_image_handle_has_alpha_channel(handle) != 0;
}

// HEVC and AV1 set no bound on how many pixels a byte of coded data may
// fill, so no declared size is refused for the data's shortness: the budget,
// reserved in full before decoding, and libheif's side limit bound it.
std::optional<uint64_t> HeifFile::DecodeBytes() const {
    const uint64_t pixels = static_cast<uint64_t>(primary_.width) * static_cast<uint64_t>(primary_.height);
    const uint64_t stride = RowStride(static_cast<uint64_t>(primary_.width), LayoutBits(PixelLayout::Bits24));
    if (stride == 0 || stride > UINT64_MAX / static_cast<uint64_t>(primary_.height)) return std::nullopt;
    const uint64_t bitmap = stride * static_cast<uint64_t>(primary_.height);
    if (pixels > UINT64_MAX / kLibraryBytesPerPixel) return std::nullopt;
    const uint64_t library = pixels * kLibraryBytesPerPixel;
    // The library copies the coded data it decodes out of the file.
    const uint64_t coded = input_.size;
    if (library > UINT64_MAX - bitmap || library + bitmap > UINT64_MAX - coded) return std::nullopt;
    return bitmap + library + coded;
}

TBitmap HeifFile::Decode() {
    const std::optional<uint64_t> bytes = DecodeBytes();
    if (!bytes) throw EOutOfResources(msg::kOutOfResources);
    TBitmap picture;
    picture.AllocateStorage(primary_.width, primary_.height, PixelLayout::Bits24, true,
                            TBitmap::Fill::Uninitialized);
    // The rest of the peak, held while libheif works.
    MemoryReservation library(*bytes - picture.StorageSize());

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory(msg::kOutOfMemory);
    // libheif 1.15 gives 8-bit interleaved samples for 10- and 12-bit
    // pictures as well; the option asks for that outright.
    options->convert_hdr_to_8bit = 1;
    const heif_chroma chroma = primary_.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    heif_image* decoded = nullptr;
    const heif_error error = Guarded(
        [&] { return heif_decode_image(handle_.get(), &decoded, heif_colorspace_RGB, chroma, options.get()); });
    ImagePtr image(decoded);
    Check(error);

    SampleForm form = SampleForm::Rgb;
    if (primary_.hasAlpha)
        form = heif_image_is_premultiplied_alpha(image.get()) ? SampleForm::RgbaPremultiplied : SampleForm::RgbaStraight;
    const int sampleBytes = SampleBytes(form);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || heif_image_get_bits_per_pixel(image.get(), heif_channel_interleaved) != sampleBytes * kBitsPerByte)
        ThrowHeifError("the decoded picture is not 8 bits a sample");
    // A coded picture whose size disagrees with its declared one would
    // disagree with the probe and with the memory reserved for it.
    if (heif_image_get_width(image.get(), heif_channel_interleaved) != primary_.width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != primary_.height)
        ThrowHeifError("the decoded picture's size differs from its declared size");
    if (stride < 0 || static_cast<uint64_t>(stride) < static_cast<uint64_t>(primary_.width) * sampleBytes)
        ThrowHeifError("the decoded picture's rows are too short");

    for (int32_t y = 0; y < primary_.height; ++y)
        RowToBgr(plane + static_cast<size_t>(y) * static_cast<size_t>(stride), primary_.width, form, picture.RowBytes(y));
    return picture;
}

}  // namespace palimora::heif

#pragma once
// TGraphic: base of the decoded-picture classes (JPEG, GIF, PNG). The core
// uses codecs only through this interface.
#include <cstdint>
#include <string>

namespace palimora {

class TBitmap;
class TStream;

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual const char* ClassName() const = 0;

    // Serves TBitmap::CopyImageFrom(graphic): the target becomes a copy of
    // the decoded raster.
    virtual void CopyImageTo(TBitmap& target) const = 0;
    // Takes a copy of a raster (the encoders' input).
    virtual void CopyImageFrom(const TBitmap& source) = 0;
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // Opens the file for reading and calls LoadFromStream.
    virtual void LoadFromPath(const std::string& path);
    // Writes through SaveToStream into a temporary in the same directory and
    // moves it over path on success: a failure leaves no file at path.
    virtual void SaveToPath(const std::string& path);
};

}  // namespace palimora

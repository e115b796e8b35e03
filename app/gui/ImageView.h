#pragma once
// TImage: shows one picture at its natural size or stretched to the
// control's bounds.
#include <QImage>
#include <QWidget>

namespace palimora {

// The picture as it is put on a screen of device pixel ratio ratio in a
// logical size: an image of size * ratio device pixels carrying that
// ratio (null for a null picture or an empty size). Reduced from the picture with smoothing; enlarged pixel by pixel,
// so an enlargement stays sharp and is never blurred.
QImage PreviewPixels(const QImage& picture, QSize size, qreal ratio);

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    // Replaces the picture; a null image is an empty picture. natural is
    // the picture's own size, which the image may show reduced.
    void SetPicture(QImage image, QSize natural);
    void SetPicture(QImage image) { QSize size = image.size(); SetPicture(std::move(image), size); }
    // True once any picture (even an empty one) was set.
    bool HasPicture() const { return hasPicture_; }
    const QImage& Picture() const { return image_; }
    QSize NaturalSize() const { return natural_; }

    // Natural size: the control takes the picture's size and draws it
    // unscaled. Stretched: drawn scaled to whatever bounds the control has.
    void SetStretch(bool stretch);
    bool Stretch() const { return stretch_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    QImage shown_;  // image_ as last put on the screen
    QSize natural_{0, 0};
    bool hasPicture_ = false;
    bool stretch_ = false;
};

}  // namespace palimora

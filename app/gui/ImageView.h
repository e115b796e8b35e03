#pragma once
// TImage: shows one picture at its natural size or stretched to the
// control's bounds.
#include <QImage>
#include <QWidget>

namespace palimora {

class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent = nullptr);

    // Replaces the picture; a null image is an empty picture.
    void SetPicture(QImage image);
    // True once any picture (even an empty one) was set.
    bool HasPicture() const { return hasPicture_; }
    const QImage& Picture() const { return image_; }

    // Natural size: the control takes the picture's size and draws it
    // unscaled. Stretched: drawn scaled to whatever bounds the control has.
    void SetStretch(bool stretch);
    bool Stretch() const { return stretch_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    bool hasPicture_ = false;
    bool stretch_ = false;
};

}  // namespace palimora

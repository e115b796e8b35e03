#include "app/gui/ImageView.h"

#include <QPainter>

namespace palimora {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(QImage image, QSize natural) {
    image_ = std::move(image);
    natural_ = natural;
    hasPicture_ = true;
    if (!stretch_) resize(natural_);
    update();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    if (!stretch_) resize(natural_);
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rect(), image_);
}

}  // namespace palimora

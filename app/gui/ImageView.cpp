#include "app/gui/ImageView.h"

#include <QPainter>

namespace palimora {

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(QImage image) {
    image_ = std::move(image);
    hasPicture_ = true;
    if (!stretch_) resize(image_.size());
    update();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    if (!stretch_) resize(image_.size());
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rect(), image_);
}

}  // namespace palimora

/*
 * Shows one picture in a widget, either at natural size or stretched. PreviewPixels scales the
 * picture to the device pixels of a logical size. TImage keeps the source picture plus a cached
 * scaled copy, drops that copy on each new picture, and rebuilds it in paintEvent only when the
 * widget size or the painted device's ratio changes.
 */
#include "app/gui/ImageView.h"

#include <QPaintEngine>
#include <QPainter>

namespace palimora {

namespace {

QSize DevicePixels(QSize size, qreal ratio) {
    // Example: 100x50 logical at ratio 1.5 gives 150x75 device pixels; qRound rounds to the
    // nearest integer.
    return QSize(qRound(size.width() * ratio), qRound(size.height() * ratio));
}

}  // namespace

QImage PreviewPixels(const QImage& picture, QSize size, qreal ratio) {
    const QSize target = DevicePixels(size, ratio);
    if (picture.isNull() || target.isEmpty()) return QImage();
    // It counts as enlarging if either side grows; the fast, pixel-by-pixel scaling is then used
    // even if the other side shrinks.
    const bool enlarging = target.width() > picture.width() || target.height() > picture.height();
    QImage out = picture.size() == target
                     ? picture
                     : picture.scaled(target, Qt::IgnoreAspectRatio,
                                      enlarging ? Qt::FastTransformation : Qt::SmoothTransformation);
    // Carrying the ratio makes the painter place the image at its logical size.
    out.setDevicePixelRatio(ratio);
    return out;
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(QImage image, QSize natural) {
    image_ = std::move(image);
    shown_ = QImage();
    natural_ = natural;
    hasPicture_ = true;
    // When stretched, the widget keeps the bounds its owner gives it.
    if (!stretch_) resize(natural_);
    update();
}

void TImage::SetStretch(bool stretch) {
    stretch_ = stretch;
    if (!stretch_) resize(natural_);
    update();
}

void TImage::paintEvent(QPaintEvent*) {
    // A null picture or a zero-sized widget paints nothing.
    if (image_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    // The ratio of what is painted on: the screen's backing store, or the
    // pixmap of a grab.
    const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
    // Scaled once per size, not on every paint.
    if (shown_.isNull() || shown_.devicePixelRatio() != ratio || shown_.size() != DevicePixels(size(), ratio))
        shown_ = PreviewPixels(image_, size(), ratio);
    painter.drawImage(QPoint(0, 0), shown_);
}

}  // namespace palimora

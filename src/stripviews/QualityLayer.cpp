/*
 * Keeps five segments side by side across a frame and paints them; setFrame places them, and
 * setQuality or setRecording recolours them, in any order.
 */
#include "stripviews/QualityLayer.h"

#include "stripviews/CSBackground.h"

#include <QPainter>

QualityLayer::QualityLayer() { setQuality(0); }

void QualityLayer::setFrame(const QRectF& frame) {
    frame_ = frame;
    const float w = float(frame.width()) / kSegments;
    float x = 0;
    for (Segment& s : layers_) {
        s.frame = QRectF(frame.x() + x, frame.y(), w, frame.height());
        x += w;
    }
}

void QualityLayer::setQuality(int n) {
    for (int i = 0; i < kSegments; ++i) {
        Segment& s = layers_[size_t(i)];
        if (n == 0) {
            s.fill = Qt::transparent;
            s.edge = Qt::transparent;
        } else {
            // An n above 5 fills every segment magenta; a negative n leaves them all black.
            s.fill = i < n ? QColor::fromRgbF(1, 0, 1) : QColor(Qt::black);
            s.edge = Qt::black;
        }
    }
}

void QualityLayer::setRecording(int r) {
    // Ending a recording hides the bar; it does not bring back an earlier quality.
    if (r <= 0) return setQuality(0);
    for (Segment& s : layers_) {
        s.fill = QColor::fromRgbF(1, 0, 0);
        s.edge = Qt::black;
    }
}

void QualityLayer::paint(QPainter& painter) const {
    for (const Segment& s : layers_) {
        if (s.fill.alpha() == 0 && s.edge.alpha() == 0) continue;
        painter.fillRect(s.frame, s.fill);
        painter.setPen(StripArtwork::pen(s.edge, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset keeps the 1-pixel edge inside the segment's frame.
        painter.drawRect(s.frame.adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

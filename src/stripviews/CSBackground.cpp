/*
 * Draws strip-tile artwork in code and provides the background widget that tiles build on. Pens,
 * brushes and rounded-rectangle images are kept in small function-local static arrays, so repaints
 * reuse existing objects. Those arrays are shared by every caller and have no locking. A returned
 * reference points into a cache slot whose contents are overwritten once that slot is reused.
 * CSBackground builds one brush per warning code for its flip setting, picks one by channel state,
 * and paints it over the whole widget.
 */
#include "stripviews/CSBackground.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace StripArtwork {

// Any code above 3 falls to the slate default.
QColor backgroundColor(quint64 warningCode) {
    switch (warningCode) {
        case 1: return QColor(0xa0, 0x50, 0x00);  // signal condition: amber
        case 2: return QColor(0x80, 0x70, 0x00);  // low battery: olive yellow
        case 3: return QColor(0x8a, 0x1c, 0x1c);  // low RF: red
        default: return QColor(0x26, 0x2a, 0x30);  // none: slate
    }
}

QBrush backgroundPattern(quint64 warningCode, bool flipped) {
    // The flipped variant keeps the colour; only pictures with a direction would differ.
    (void)flipped;
    return QBrush(backgroundColor(warningCode));
}

QColor batteryOutlineColor() { return QColor(0xd0, 0xd0, 0xd0); }

namespace {
// Entries are replaced in turn when a new one is needed; a tile page uses a handful.
constexpr int kCached = 16;
}  // namespace

// Scans the filled slots for an exact match, including an exact double compare of the width. On a
// miss it fills slots 0 to 15 in order, then overwrites them in rotation: the 17th new pen
// replaces slot 0 and the 18th replaces slot 1.
const QPen& pen(const QColor& color, double width, Qt::PenJoinStyle join, Qt::PenCapStyle cap) {
    static std::array<QPen, kCached> pens;
    static int used = 0, next = 0;
    for (int i = 0; i < used; ++i) {
        const QPen& p = pens[size_t(i)];
        if (p.color() == color && p.widthF() == width && p.joinStyle() == join && p.capStyle() == cap) return p;
    }
    QPen made(color, width);
    made.setJoinStyle(join);
    made.setCapStyle(cap);
    const int slot = used < kCached ? used++ : next++ % kCached;
    pens[size_t(slot)] = made;
    return pens[size_t(slot)];
}

// The same slot scheme as pen(), keyed on colour alone.
const QBrush& brush(const QColor& color) {
    static std::array<QBrush, kCached> brushes;
    static int used = 0, next = 0;
    for (int i = 0; i < used; ++i)
        if (brushes[size_t(i)].color() == color) return brushes[size_t(i)];
    const int slot = used < kCached ? used++ : next++ % kCached;
    brushes[size_t(slot)] = QBrush(color);
    return brushes[size_t(slot)];
}

void paintBattery(QPainter& painter, double w, double h, bool flipped) {
    (void)w;
    // Around the meter's place: x 76, 6 high, up to 13 wide.
    const double top = flipped ? h - 15 : 11;
    painter.setPen(pen(batteryOutlineColor(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(74.5, top - 1.5, 16, 8));
    painter.fillRect(QRectF(91, top + 1, 2, 4), batteryOutlineColor());
}

void fillTranslucent(QPainter& painter, const QRectF& area, const QColor& color) {
    // The scale combines the device ratio with the vertical world scale. The band halves from 32
    // until it covers at most 64 device rows. At ratio 2 it stays 32 (64 rows); at ratio 3 it
    // drops to 16 (48 rows).
    const qreal scale = painter.device()->devicePixelRatio() * painter.worldTransform().m22();
    qreal band = 32;
    while (band > 1 && band * std::abs(scale) > 64) band /= 2;
    for (qreal y = area.top(); y < area.bottom(); y += band)
        painter.fillRect(QRectF(area.left(), y, area.width(), std::min(band, area.bottom() - y)), color);
}

namespace {
struct RoundedRectImage {
    QRectF frame;
    double radius = 0;
    QColor color;
    double penWidth = 0;
    qreal dpr = 0;
    QImage image;
};
}  // namespace

void drawTranslucentRoundedRect(QPainter& painter, const QRectF& frame, double radius, const QColor& color,
                                double penWidth) {
    // Eight entries replaced in rotation; a lookup must match all five key fields exactly.
    static std::array<RoundedRectImage, 8> made;
    static unsigned next = 0;
    const qreal dpr = painter.device()->devicePixelRatio();
    const RoundedRectImage* found = nullptr;
    for (const RoundedRectImage& entry : made)
        if (entry.dpr == dpr && entry.frame == frame && entry.radius == radius && entry.color == color &&
            entry.penWidth == penWidth) {
            found = &entry;
            break;
        }
    if (!found) {
        RoundedRectImage& entry = made[size_t(next++ % made.size())];
        entry = RoundedRectImage{frame, radius, color, penWidth, dpr, QImage()};
        // The pixel size is the frame size times the ratio, rounded to whole pixels. Setting the
        // image's ratio makes drawImage cover the frame in logical units.
        entry.image = QImage((frame.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        entry.image.setDevicePixelRatio(dpr);
        entry.image.fill(Qt::transparent);
        QPainter shape(&entry.image);
        shape.setRenderHint(QPainter::Antialiasing, true);
        const QRectF local(QPointF(0, 0), frame.size());
        if (penWidth > 0) {
            shape.setPen(pen(color, penWidth, Qt::MiterJoin));
            shape.setBrush(Qt::NoBrush);
            // A half-width inset keeps the stroke inside the image; pen 3 insets by 1.5.
            const double inset = penWidth / 2;
            shape.drawRoundedRect(local.adjusted(inset, inset, -inset, -inset), radius, radius);
        } else {
            shape.setPen(Qt::NoPen);
            shape.setBrush(brush(color));
            shape.drawRoundedRect(local, radius, radius);
        }
        found = &entry;
    }
    // found points into the static array, so the image lives on after this call returns.
    painter.drawImage(frame.topLeft(), found->image);
}

void paintHardMute(QPainter& painter, const QRectF& bounds) {
    fillTranslucent(painter, bounds, QColor(0, 0, 0, 150));
    painter.setPen(pen(QColor(0xe0, 0x20, 0x20), 4, Qt::BevelJoin, Qt::RoundCap));
    // Trims 30% from each side, so the cross spans the middle 40%: on a 100 by 100 tile it runs
    // from 30 to 70.
    const QRectF mark =
        bounds.adjusted(bounds.width() * 0.3, bounds.height() * 0.3, -bounds.width() * 0.3, -bounds.height() * 0.3);
    painter.drawLine(mark.topLeft(), mark.bottomRight());
    painter.drawLine(mark.topRight(), mark.bottomLeft());
}

}  // namespace StripArtwork

CSBackground::CSBackground(QWidget* parent, DisplaySettings display) : QWidget(parent), display_(display) {
    updateImages();
    currentImage_ = patterns_[0];
}

void CSBackground::updateImages() {
    flipped_ = display_.flipChannelStrip();
    // All four brushes are rebuilt for the current flip setting.
    for (quint64 code = 0; code < 4; ++code) patterns_[code] = StripArtwork::backgroundPattern(code, flipped_);
    // A state code of 4 or above keeps the brush that was already shown.
    if (channelState_ < 4) currentImage_ = patterns_[channelState_];
}

void CSBackground::setChannelState(quint64 code) {
    // The same code returns early, so it triggers no backgroundChanged() and no repaint.
    if (code == channelState_) return;
    channelState_ = code;
    if (code < 4) currentImage_ = patterns_[code];
    backgroundChanged();
}

void CSBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), currentImage_);
}

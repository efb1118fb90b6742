#pragma once

#include "core/SettingsSlices.h"

#include <QBrush>
#include <QPen>
#include <QImage>
#include <QWidget>

#include <array>

// The pictures of the strip tiles. The console draws its own artwork: flat colour patterns per
// warning state (each with a flipped variant of the same colour), the battery outline and the
// hard-mute overlay, painted in code so that they are sharp at any device pixel ratio.
namespace StripArtwork {
// Colour of the background pattern of a ChannelWarningCode (0 none, 1 signal condition, 2 low
// battery, 3 low RF).
QColor backgroundColor(quint64 warningCode);
// The tiling pattern of a warning code as a brush.
QBrush backgroundPattern(quint64 warningCode, bool flipped);
// Battery outline around the meter (full-size picture painted over the tile).
void paintBattery(QPainter& painter, double w, double h, bool flipped);
// Translucent shapes. Qt's raster engine hands a blended fill of 96 spans or more (a span is a run
// of pixels of one row) to its thread pool: a task allocated per part, and the painting thread
// waits for other cores. A tile's repaint must allocate nothing, so its translucent shapes keep
// under that or are drawn from images (an image is blended row by row on the painting thread).
//
// Fills `area` with a translucent colour in bands of at most 64 device rows, their edges on whole
// device pixels (no seam shows).
void fillTranslucent(QPainter& painter, const QRectF& area, const QColor& color);
// A rounded rectangle `frame` (whole device-independent pixels) with corner radius `radius`,
// filled with `color` (penWidth 0), or stroked with a pen of that width and a mitre join, drawn
// from an image painted once at the painter's pixel ratio. The images are shared by all tiles (a
// few kept, made again when another is asked for).
void drawTranslucentRoundedRect(QPainter& painter, const QRectF& frame, double radius, const QColor& color,
                                double penWidth);
// Hard-mute overlay over the whole tile.
void paintHardMute(QPainter& painter, const QRectF& bounds);
QColor batteryOutlineColor();
// A pen (or brush) of these properties from a small shared cache, so repainting a tile makes no new
// pen: QPen and QBrush allocate when they are made, not when they are copied. Main thread only.
const QPen& pen(const QColor& color, double width, Qt::PenJoinStyle join = Qt::BevelJoin,
                Qt::PenCapStyle cap = Qt::SquareCap);
const QBrush& brush(const QColor& color);
}  // namespace StripArtwork

// Base of a strip tile: paints the background pattern chosen by the strip's ChannelWarningCode
// and remembers the flip setting it was made with.
//
// Thread contract: main thread only.
class CSBackground : public QWidget {
    Q_OBJECT
public:
    // The flip setting comes from the display settings.
    CSBackground(QWidget* parent, DisplaySettings display);

    bool flipped() const { return flipped_; }
    // The ChannelWarningCode last set; codes 0..3 select their pattern, others keep the pattern
    // shown. The same code again does nothing.
    quint64 channelState() const { return channelState_; }
    void setChannelState(quint64 code);
    // Re-reads the flip setting and reloads the patterns for it.
    void updateImages();
    const QBrush& currentImage() const { return currentImage_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Called after the background changed; the tile redraws its cache.
    virtual void backgroundChanged() { update(); }
    void setFlipped(bool flipped) { flipped_ = flipped; }

protected:
    DisplaySettings display_;

private:
    bool flipped_ = false;
    std::array<QBrush, 4> patterns_;
    QBrush currentImage_;
    quint64 channelState_ = 0;
};

#pragma once

#include "stripviews/LevelDisplayFeed.h"

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRegion>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class ChannelStripManager;
class UserSettingsManager;

// The level-history grid of one strip page: a transparent overlay over the page's tiles that
// draws, in every cell, the strip's audio level and receiver RF of the last 180 ticks (9 s at
// 20 Hz) as two scrolling traces. It also carries the two gestures that concern the whole strip
// list: the edit-mode drag that moves a strip to another place, and the arrow keys that move the
// single solo from strip to strip while exclusive solo is on.
//
// How a window uses it: StripPages makes one per page and lays it over the page; the level feed
// writes levels() and rfLevels() ten times a second; the 20 Hz timer calls drawView() on the
// visible page's view (it repaints itself). The overlay lets pointer events through to the tiles;
// it watches the tiles (watchStrip) to see the drag in edit mode. Keys reach it through focus
// (the tiles hand their focus to it).
//
// Value mapping: a level byte L (clamped: 101..127 -> 100, 128 and above -> 0) is a = L/100 - 1;
// an RF byte R (0..100) is r = R/100 * 0.98 - 1; an RF byte of 255 is "no value" and leaves a gap
// in the trace. A value v lies 32 - 64 v pixels below the cell's top edge; point j of 180 lies
// 128 j / 180 pixels right of the cell's left edge, the oldest at the left.
//
// Drawing costs no allocation: the rings and the point arrays are fixed arrays for 128 cells.
//
// Thread contract: main thread only.
class EAGLView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCells = 128;
    static constexpr int kPoints = 180;

    // What the drag and the keys need of the strip list.
    struct Collaborators {
        ChannelStripManager* manager = nullptr;
        // Moves a strip (StripReorder::moveStrip); unset: the drag only shows its markers.
        std::function<bool(int from, int to)> moveStrip;
    };

    explicit EAGLView(QWidget* parent = nullptr);
    ~EAGLView() override;

    void setCollaborators(Collaborators collaborators) { collaborators_ = std::move(collaborators); }

    // The arrays the level feed fills.
    std::uint8_t* levels() { return levels_.data(); }
    std::uint8_t* rfLevels() { return rfLevels_.data(); }
    LevelGridTarget gridTarget() { return {levels_.data(), rfLevels_.data()}; }
    int levelCount() const { return levelCount_; }
    void setLevelCount(int count);
    bool drawingEnabled() const { return drawingEnabled_; }
    void setDrawingEnabled(bool on) { drawingEnabled_ = on; }
    int curveStart() const { return curveStart_; }
    float curveValue(int cell, int slot) const { return curve_[size_t(cell)][size_t(slot)]; }
    float rfCurveValue(int cell, int slot) const { return rfCurve_[size_t(cell)][size_t(slot)]; }

    // One 20 Hz frame: the traces are rebuilt from the rings, the cells' new values stored and the
    // ring moved on; the view repaints. Nothing moves while drawing is disabled.
    void drawView();
    // Does nothing: a page that is not shown keeps its traces still.
    void updateValues() {}
    // After the page grid was laid out anew.
    void reinit() { update(); }
    // Paints the traces and markers built by the last drawView (the widget's paint does this).
    // Into an image (the window's backing store) the traces are written straight into its pixels
    // (TraceRaster) within the painter's system clip; elsewhere they go through QPainter.
    void paintTraces(QPainter& painter) const;
    // The part of the view a frame repaints: the band of every drawn cell that its traces can
    // reach (values -1..0 lie 32..96 below the cell's top), widened by the line width. Made again
    // only when the cell count, the columns or the line width change.
    const QRegion& traceRegion();
    // The band of cell i (view coordinates) that its traces can reach with lines `lineWidth` wide.
    static QRect traceBand(int cell, int columns, double lineWidth);

    // ---- Edit-mode drag, in the view's coordinates (top-left origin)
    // Tiles whose pointer events the view watches for the drag.
    void watchStrip(QWidget* strip);
    void mouseDownAt(QPointF point);
    void mouseDraggedTo(QPointF point);
    // True when the strip list changed.
    bool mouseUpAt(QPointF point);
    int startIndex() const { return startIndex_; }
    std::optional<QRectF> sourceBox() const { return sourceBox_; }
    std::optional<QRectF> divider() const { return divider_; }

    // ---- Arrow keys: true when the key was used (not passed on).
    bool arrowKey(int key);

    // Point j of a cell's trace for a value (exposed for the pixel tests).
    static QPointF tracePoint(int cell, int columns, int j, float value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Collaborators collaborators_;
    UserSettingsManager& settings_;
    std::array<std::array<float, kPoints>, kCells> curve_{};
    std::array<std::array<float, kPoints>, kCells> rfCurve_{};
    std::array<std::array<QPointF, kPoints>, kCells> lineVertices_{};
    std::array<std::array<QPointF, kPoints>, kCells> rfLineVertices_{};
    int builtCells_ = 0;
    int curveStart_ = 0;
    bool drawingEnabled_ = true;
    int levelCount_ = 0;
    std::array<std::uint8_t, kCells> levels_{};
    std::array<std::uint8_t, kCells> rfLevels_{};
    // Pens made again only when the palette changes, so a frame makes none.
    QPen audioPen_;
    QPen rfPen_;
    // What traceRegion() was made for.
    QRegion traceRegion_;
    int regionCells_ = -1;
    int regionColumns_ = 0;
    double regionWidth_ = -1;

    int startIndex_ = -1;
    bool dragging_ = false;
    std::optional<QRectF> divider_;
    std::optional<QRectF> sourceBox_;
    QWidget* pressedStrip_ = nullptr;

    int columns() const;
    int stripCount() const;
    // List position of the strip at a grid position of the visible page; the strip count when none.
    int listPositionAt(int row, int column) const;
    // One line strip through the points, broken where a point has no value (NaN).
    static void drawPolyline(QPainter& painter, const QPointF* points, int count);
    // The traces written straight into the painter's image; false when the painter does not paint
    // into a 32-bit image with a plain scale and offset (then QPainter draws them).
    bool rasterTraces(QPainter& painter) const;
};

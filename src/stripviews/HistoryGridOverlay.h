#pragma once

#include "core/SettingsSlices.h"
#include "stripviews/LevelDisplayFeed.h"

#include <QColor>
#include <QPen>
#include <QPointF>
#include <QRegion>
#include <QTransform>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class ChannelStripManager;
class UserSettingsManager;

// The level-history grid of one strip page: an overlay over the page's tiles that draws, in every cell, the strip's audio level and receiver RF of the last 180 ticks (9 s at
// 20 Hz) as two scrolling traces. It also carries the two gestures that concern the whole strip
// list: the edit-mode drag that moves a strip to another place, and the arrow keys that move the
// single solo from strip to strip while exclusive solo is on.
//
// How a window uses it: StripPages makes one per page and lays it over the page; the level feed
// writes levels() and rfLevels() ten times a second; the 20 Hz timer calls drawView() on the
// visible page's view (it repaints itself). The overlay is opaque to painting: it composes the
// tiles' cached pictures itself under whatever it repaints, so a frame is one pass over the
// trace region and the tiles never paint under it. It lets pointer events through to the tiles;
// it watches the tiles (watchStrip) to see the drag in edit mode. Keys reach it through focus
// (the tiles hand their focus to it).
//
// Value mapping: a level byte L (clamped: 101..127 -> 100, 128 and above -> 0) is a = L/100 - 1;
// an RF byte R (0..100) is r = R/100 * 0.98 - 1; an RF byte of 255 is "no value" and leaves a gap
// in the trace. A value v lies 32 - 64 v pixels below the cell's top edge; point j of 180 lies
// 128 j / 180 pixels right of the cell's left edge, the oldest at the left.
//
// Drawing costs no allocation: the rings are fixed arrays for 128 cells, and a paint makes its
// points and its list of tiles on the stack.
//
// Thread contract: main thread only.
// Known in the design as EAGLView.
class HistoryGridOverlay : public QWidget {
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

    // The columns, the edit mode and the solo drag's settings come from the display settings,
    // the trace colours and the line width from their palette.
    HistoryGridOverlay(QWidget* parent, DisplaySettings display);
    ~HistoryGridOverlay() override;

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

    // One 20 Hz frame: the frame shows the rings as they are, then the cells' new values are
    // stored and the ring moved on; the view repaints its trace region. Nothing moves while
    // drawing is disabled.
    void drawView();
    // Does nothing: a page that is not shown keeps its traces still.
    void updateValues() {}
    // After the page grid was laid out anew.
    void reinit() { update(); }
    // Paints `region` (view coordinates) as the widget's paint does: on a page, the view is opaque
    // and composes, cell by cell, the page's backdrop and the tiles' cached pictures under its
    // region, then the traces built by the last drawView over them (into an image, such as the
    // window's backing store, straight into its pixels with TraceRaster while the cell's pixels
    // are still in the cache; elsewhere through QPainter), then the drag markers. A 20 Hz frame
    // paints traceRegion(). Without a page, only the traces and markers are painted.
    void paintRegion(QPainter& painter, const QRegion& region);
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
    DisplaySettings display_;
    UserSettingsManager& settings_;
    std::array<std::array<float, kPoints>, kCells> curve_{};
    std::array<std::array<float, kPoints>, kCells> rfCurve_{};
    // What the last drawView showed: the rings from frameStart_ on, and (when it wrote the new
    // values) the values it replaced at frameStart_, which are the frame's first points.
    struct Replaced {
        float level = 0, rf = 0;
    };
    std::array<Replaced, kCells> replaced_{};
    int frameStart_ = 0;
    bool frameWrote_ = false;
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
    // Points [first, first + count) of cell i's traces in the last frame, mapped by m (a plain
    // scale and offset).
    void framePoints(int cell, int columns, int first, int count, const QTransform& m, QPointF* audio,
                     QPointF* rf) const;
    // One line strip through the points, broken where a point has no value (NaN).
    static void drawPolyline(QPainter& painter, const QPointF* points, int count);
    // The painter's image and device mapping when the traces can be written straight into its
    // pixels: a 32-bit image, a plain scale and offset, no clip, full opacity, source-over.
    struct Raster {
        QImage* image = nullptr;
        QTransform transform;
        double width = 0;  // line width in device pixels
        QRgb audio = 0, rf = 0;
    };
    bool rasterFor(QPainter& painter, Raster& raster) const;
    // The traces over `area` (view coordinates) of the grid cell at (row, column): its own and
    // the ends of its neighbours' that reach into it.
    void rasterCell(const Raster& raster, int row, int column, int columns, const QRect& area) const;
    // The cell index of a grid position whose traces are drawn, -1 for none.
    int traceCellAt(int row, int column, int columns) const;
    // What the page shows where no tile covers it: the brush of the first ancestor that fills
    // its background (as Qt paints it behind a see-through widget).
    const QBrush& backdrop() const;
};

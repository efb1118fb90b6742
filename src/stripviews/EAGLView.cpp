/*
 * Keeps two rings of 180 values for each grid cell, one for audio and one for RF. Each 20 Hz tick
 * turns them into point arrays, which the paint draws as polylines either straight into the
 * backing image through TraceRaster or through QPainter. drawView first builds the points from the
 * rings, reading from curveStart_ (the oldest slot). It then writes the newest values into that
 * slot and advances it, so a value stored in one frame shows in the next frame's points. The same
 * widget lets the mouse through, but watches the tiles through an event filter to run the
 * edit-mode drag (press → mouseDownAt, move → mouseDraggedTo, release → mouseUpAt). It also takes
 * the arrow keys handed over through the tiles' focus proxy.
 */
#include "stripviews/EAGLView.h"

#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/TraceRaster.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace StripGeometry;

namespace {
// NaN marks a gap: the point arithmetic keeps it (base - 64 * NaN is NaN), so drawPolyline and
// TraceRaster see it in the point's y.
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

QColor colorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue, 1.0f); }

// Level byte as drawn: 101..127 -> 100, 128 and above (negative as a signed byte) -> 0.
std::uint8_t clampedLevel(std::uint8_t byte) {
    // Read as a signed byte, 128..255 become negative: 200 becomes -56 and draws as 0, 120 draws
    // as 100, and 57 stays 57.
    const auto s = std::int8_t(byte);
    if (s < 0) return 0;
    return s > 100 ? 100 : byte;
}

float rfValue(std::uint8_t byte) {
    // Only the feed's exact no-value byte gives a gap; every other byte above 100 is treated as
    // 100.
    if (byte == LevelDisplayFeed::kNoValue) return kNoValue;
    const int r = byte > 100 ? 100 : byte;
    // R = 50 gives 0.5 * 0.98 - 1 = -0.51; R = 100 gives -0.02, so full RF stays just below the
    // band's top line (33.28 px under the cell's top, against 32 for 0).
    return float(r) / 100.0f * 0.98f - 1.0f;
}
}  // namespace

EAGLView::EAGLView(QWidget* parent) : QWidget(parent), settings_(UserSettingsManager::sharedInstance()) {
    // Pointer events fall through to the tiles underneath; the tiles reach this view only through
    // eventFilter.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAutoFillBackground(false);
    // Strong focus lets the view hold the focus the tiles hand it as their focus proxy, so arrow
    // keys arrive in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

EAGLView::~EAGLView() = default;

void EAGLView::setLevelCount(int count) {
    // The rings and arrays are fixed at kCells, so the count is held to 0..128: 200 becomes 128
    // and -3 becomes 0.
    const int clamped = std::clamp(count, 0, kCells);
    // Cells that stop being drawn lose their traces at the next whole repaint.
    if (clamped < levelCount_) update();
    levelCount_ = clamped;
}

QRect EAGLView::traceBand(int cell, int columns, double lineWidth) {
    // Worked case: cell in column 1, row 0, line width 2 gives margin ceil(1.5) = 2, so x = 126, y
    // = 30, width 133, height 69.
    const GridPosition p = cellPosition(cell, columns);
    // Half the line with its square caps and bevels (under 0.75 of the width) on every side, and
    // the pixel a point at the far edge falls into.
    const int margin = int(std::ceil(lineWidth * 0.75));
    return QRect(kCellSize * p.column - margin, kCellSize * p.row + 32 - margin, kCellSize + 2 * margin + 1,
                 64 + 2 * margin + 1);
}

const QRegion& EAGLView::traceRegion() {
    const int c = columns();
    const double width = double(ColorHelper::sharedInstance().lineThickness());
    // regionCells_ starts at -1, so the first call always builds the region without forcing a
    // whole repaint.
    if (regionCells_ != levelCount_ || regionColumns_ != c || regionWidth_ != width) {
        // A new shape: what the old one covered is repainted once as a whole.
        if (regionCells_ >= 0) update();
        traceRegion_ = QRegion();
        for (int i = 0; i < levelCount_; ++i) traceRegion_ += traceBand(i, c, width);
        regionCells_ = levelCount_;
        regionColumns_ = c;
        regionWidth_ = width;
    }
    return traceRegion_;
}

int EAGLView::columns() const { return safeColumns(settings_.columns()); }

int EAGLView::stripCount() const {
    // With no manager the count is 0, so mouseDownAt never starts a drag.
    return collaborators_.manager ? int(collaborators_.manager->channelStripControllers().size()) : 0;
}

QPointF EAGLView::tracePoint(int cell, int columns, int j, float value) {
    const GridPosition p = cellPosition(cell, columns);
    // Same formula drawView uses: cell 0, j = 90, value -0.5 gives (64, 64).
    return QPointF(double(kCellSize) * p.column + double(kCellSize) * j / kPoints,
                   double(kCellSize) * p.row + 32.0 - 64.0 * double(value));
}

void EAGLView::drawView() {
    const int c = columns();
    const int cells = levelCount_;
    // The points are rebuilt even while drawing is disabled, but the rings and curveStart_ do not
    // move then, so they come out the same.
    for (int i = 0; i < cells; ++i) {
        const GridPosition p = cellPosition(i, c);
        const double left = double(kCellSize) * p.column;
        const double base = double(kCellSize) * p.row + 32.0;
        const auto& ring = curve_[size_t(i)];
        const auto& rfRing = rfCurve_[size_t(i)];
        auto& audio = lineVertices_[size_t(i)];
        auto& rf = rfLineVertices_[size_t(i)];
        // Starting at curveStart_ and wrapping at 180 puts the oldest value at point 0 (left edge)
        // and the one written last frame at point 179.
        int k = curveStart_;
        for (int j = 0; j < kPoints; ++j) {
            const double x = left + double(kCellSize) * j / kPoints;
            audio[size_t(j)] = QPointF(x, base - 64.0 * double(ring[size_t(k)]));
            rf[size_t(j)] = QPointF(x, base - 64.0 * double(rfRing[size_t(k)]));
            if (++k == kPoints) k = 0;
        }
    }
    // When disabled, builtCells_, the pens and the ring stay as they were, so the paint keeps
    // showing the last built traces.
    if (!drawingEnabled_) return;
    builtCells_ = cells;
    const ColorHelper& palette = ColorHelper::sharedInstance();
    const QColor audioColor = colorOf(palette.colorForAudio());
    const QColor rfColor = colorOf(palette.colorForRF());
    const double width = double(palette.lineThickness());
    // Pens are replaced only when colour or width changed, which keeps frames free of pen
    // construction.
    if (audioPen_.color() != audioColor || audioPen_.widthF() != width) audioPen_ = QPen(audioColor, width);
    if (rfPen_.color() != rfColor || rfPen_.widthF() != width) rfPen_ = QPen(rfColor, width);
    for (int i = 0; i < cells; ++i) {
        // The clamped byte is written back into the feed's array before it is turned into a value:
        // 100 gives 0 and 0 gives -1.
        levels_[size_t(i)] = clampedLevel(levels_[size_t(i)]);
        curve_[size_t(i)][size_t(curveStart_)] = float(levels_[size_t(i)]) / 100.0f - 1.0f;
        rfCurve_[size_t(i)][size_t(curveStart_)] = rfValue(rfLevels_[size_t(i)]);
    }
    // The slot just written becomes the newest; the next frame starts reading one slot past it.
    curveStart_ = (curveStart_ + 1) % kPoints;
    // Only the bands the traces can reach change; the tiles under the rest stay as they are.
    update(traceRegion());
}

void EAGLView::drawPolyline(QPainter& painter, const QPointF* points, int count) {
    // A run of a single valid point is drawn as a point, so a value between two gaps still shows.
    int start = 0;
    while (start < count) {
        while (start < count && std::isnan(points[start].y())) ++start;
        int end = start;
        while (end < count && !std::isnan(points[end].y())) ++end;
        if (end - start == 1)
            painter.drawPoint(points[start]);
        else if (end > start)
            painter.drawPolyline(points + start, end - start);
        start = end;
    }
}

bool EAGLView::rasterTraces(QPainter& painter) const {
    QPaintEngine* engine = painter.paintEngine();
    // Only the raster engine painting into a QImage qualifies; a widget's backing store on most
    // platforms is such an image.
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QTransform& m = painter.deviceTransform();
    // The transform must be a plain equal, positive scale plus offset, with no clip, full opacity
    // and SourceOver, because the mapping passed on is just scale, dx and dy.
    if (!TraceRaster::supports(*image) || m.type() > QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0 ||
        painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const TraceRaster::Mapping mapping{m.m11(), m.dx(), m.dy()};
    // Line width in device pixels: a 2 px pen at device pixel ratio 2 draws 4 px wide.
    const double width = audioPen_.widthF() * m.m11();
    const QRgb rf = rfPen_.color().rgb(), audio = audioPen_.color().rgb();
    // The system clip is the part of the image this paint may touch (empty: all of it).
    const QRegion& clip = engine->systemClip();
    const QRect whole = image->rect();
    const int c = columns();
    for (int i = 0; i < builtCells_; ++i) {
        // Each cell's band, mapped to device pixels, is cut by every system-clip rectangle and the
        // image, so pixel writes stay inside both; RF is drawn first so audio lies on top.
        const QRect band = m.mapRect(traceBand(i, c, audioPen_.widthF()));
        const auto drawIn = [&](const QRect& area) {
            const QRect r = area & band;
            if (r.isEmpty()) return;
            TraceRaster::drawPolyline(*image, r, mapping, rfLineVertices_[size_t(i)].data(), kPoints, width, rf);
            TraceRaster::drawPolyline(*image, r, mapping, lineVertices_[size_t(i)].data(), kPoints, width, audio);
        };
        if (clip.isEmpty()) {
            drawIn(whole);
        } else {
            for (const QRect& area : clip) drawIn(area & whole);
        }
    }
    return true;
}

void EAGLView::paintTraces(QPainter& painter) const {
    if (drawingEnabled_ && builtCells_ > 0 && !rasterTraces(painter)) {
        for (int i = 0; i < builtCells_; ++i) {
            painter.setPen(rfPen_);
            drawPolyline(painter, rfLineVertices_[size_t(i)].data(), kPoints);
            painter.setPen(audioPen_);
            drawPolyline(painter, lineVertices_[size_t(i)].data(), kPoints);
        }
    }
    // The markers are drawn whether or not traces are enabled or built.
    const QColor marker(255, 255, 255, 128);
    if (sourceBox_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        painter.drawRoundedRect(*sourceBox_, 10, 10);
    }
    if (divider_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        const QRectF line = *divider_;
        // A 128 px half-transparent box centred on the divider line, with the line itself filled
        // white over it.
        painter.drawRoundedRect(QRectF(line.center().x() - 64, line.y(), 128, 128), 10, 10);
        painter.fillRect(line, Qt::white);
    }
}

void EAGLView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTraces(painter);
}

// ---- Edit-mode drag

int EAGLView::listPositionAt(int row, int column) const {
    // Without a manager every grid position maps to 0.
    if (!collaborators_.manager) return 0;
    const int index = pageIndexOf({row, column}, columns());
    // A cell with no page index maps to one past the last strip.
    if (index < 0) return stripCount();
    return collaborators_.manager->overallIndex(index, collaborators_.manager->panelIndex());
}

void EAGLView::mouseDownAt(QPointF point) {
    // The point is in view coordinates, which share the grid's origin, so gridPositionAt reads
    // rows and columns straight from it.
    const GridPosition p = gridPositionAt(point.x(), point.y());
    startIndex_ = listPositionAt(p.row, p.column);
    dragging_ = false;
    // A press off the list clears dragging_ and leaves the markers unchanged.
    if (startIndex_ < 0 || startIndex_ >= stripCount()) return;
    dragging_ = true;
    const QRectF cell(double(kCellSize) * p.column, double(kCellSize) * p.row, kCellSize, kCellSize);
    // An existing divider is kept; a new one starts at the middle of the pressed cell.
    if (!divider_) divider_ = QRectF(cell.x() + 64, cell.y(), 2, kCellSize);
    sourceBox_ = cell;
    qInfo("Row %d, column %d", p.row, p.column);
    qInfo("mouse down at %f, %f", point.x(), point.y());
    update();
}

void EAGLView::mouseDraggedTo(QPointF point) {
    // A drag that did not start on a strip has no marker to move.
    if (!dragging_ || !divider_) return;
    const GridPosition p = gridPositionAt(point.x(), point.y());
    // With insertion column 2 the 3 px divider starts at x = 254, 2 px left of the column
    // boundary.
    divider_ = QRectF(double(kCellSize) * insertionColumnAt(point.x()) - 2, double(kCellSize) * p.row, 3, kCellSize);
    update();
}

bool EAGLView::mouseUpAt(QPointF point) {
    // The markers are cleared and repainted before any check, so every release removes them.
    divider_.reset();
    sourceBox_.reset();
    update();
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (!wasDragging || !settings_.editMode()) return false;
    const GridPosition p = gridPositionAt(point.x(), point.y());
    // Releasing over the source cell moves nothing.
    if (listPositionAt(p.row, p.column) == startIndex_) return false;
    const int count = stripCount();
    const int target = dropPosition(startIndex_, listPositionAt(p.row, insertionColumnAt(point.x())), count);
    if (target < 0 || target == startIndex_) return false;
    // With no moveStrip callback the drag only ever shows markers and returns false.
    return collaborators_.moveStrip && collaborators_.moveStrip(startIndex_, target);
}

void EAGLView::watchStrip(QWidget* strip) {
    // Removing first keeps a tile watched twice from sending each event through the filter twice.
    strip->removeEventFilter(this);
    strip->installEventFilter(this);
    strip->setFocusProxy(this);
}

bool EAGLView::eventFilter(QObject* watched, QEvent* event) {
    auto* strip = qobject_cast<QWidget*>(watched);
    // Only tiles sharing this view's parent are handled, since the point mapping below goes
    // through that parent.
    if (!strip || strip->parentWidget() != parentWidget()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A move event reports no button, so moves pass on whatever is held.
    if (mouse->button() != Qt::LeftButton && type != QEvent::MouseMove) return false;
    // Tile point mapped into the shared parent, then shifted by the view's position into view
    // coordinates.
    const QPointF point = strip->mapTo(parentWidget(), mouse->position()) - QPointF(pos());
    if (type == QEvent::MouseButtonPress) {
        pressedStrip_ = strip;
        if (settings_.editMode()) {
            setCursor(Qt::ClosedHandCursor);
            mouseDownAt(point);
        }
        // Presses and moves return false, so the tile's own gesture still sees them.
        return false;
    }
    if (type == QEvent::MouseMove) {
        if (settings_.editMode() && dragging_) mouseDraggedTo(point);
        return false;
    }
    pressedStrip_ = nullptr;
    const bool moved = mouseUpAt(point);
    unsetCursor();
    if (!moved) return false;
    // The press became a move: it ends here without counting as a click on the tile.
    if (auto* tile = qobject_cast<ChannelStrip*>(strip)) tile->gesture().exited();
    return true;
}

// ---- Arrow keys

bool EAGLView::arrowKey(int key) {
    // The console is locked: keys must not change what the crew hears.
    if (settings_.isLocked()) return false;
    const int previous = settings_.prevSoloIndex();
    // A previous index of -1 means no solo to move from.
    if (previous == -1) return false;
    if (!settings_.soloOn()) return false;
    const int c = columns();
    int target;
    switch (key) {
        // Targets are page indexes: Left and Right step across row ends, so with 4 columns Right
        // from 3 goes to 4, the first cell of the next row.
        case Qt::Key_Up: target = previous - c; break;
        case Qt::Key_Down: target = previous + c; break;
        case Qt::Key_Left: target = previous - 1; break;
        case Qt::Key_Right: target = previous + 1; break;
        default: return false;
    }
    ChannelStripManager* manager = collaborators_.manager;
    // Without a manager, or with a target off the page, the key is still reported as used.
    if (!manager) return true;
    // Panel index 1 is page "B"; any other value is page "A".
    const QString page = manager->panelIndex() == 1 ? QStringLiteral("B") : QStringLiteral("A");
    const ChannelStripList& list = manager->channelStripControllers();
    if (target < 0 || target >= ChannelStripManager::controllersInPanel(list, page)) return true;
    const auto strip = ChannelStripManager::controllerByIndexInPanel(list, target, page);
    // A missing target, or one whose channel state is not plain off, only moves the remembered
    // index, so the next key continues from there.
    if (!strip || strip->state().channelState() != ChannelSoloStateOff) {
        settings_.setPrevSoloIndex(target);
        return true;
    }
    // A soloable target gets the same click a tile would post, marked as coming from the master;
    // this path leaves prevSoloIndex unchanged.
    NotificationCenter::defaultCenter().post(
        StripNotification::kCSClicked,
        {{StripNotificationKey::kIndex, QVariant::fromValue<qint64>(strip->model().csID())},
         {StripNotificationKey::kSender, kMasterSender}});
    return true;
}

void EAGLView::keyPressEvent(QKeyEvent* event) {
    // Keys arrowKey did not use go on to QWidget's default handling.
    if (arrowKey(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

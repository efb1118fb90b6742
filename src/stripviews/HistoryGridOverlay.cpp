#include "stripviews/HistoryGridOverlay.h"

#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/TraceRaster.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace StripGeometry;

namespace {
constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

QColor gridColorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue, 1.0f); }

// Level byte as drawn: 101..127 -> 100, 128 and above (negative as a signed byte) -> 0.
std::uint8_t clampedLevel(std::uint8_t byte) {
    const auto s = std::int8_t(byte);
    if (s < 0) return 0;
    return s > 100 ? 100 : byte;
}

// Where point j lies right of its cell's left edge, 128 j / 180: a table, so a frame's points
// take no division (the values are the ones the division gives).
constexpr std::array<double, HistoryGridOverlay::kPoints> kPointOffsets = [] {
    std::array<double, HistoryGridOverlay::kPoints> offsets{};
    for (int j = 0; j < HistoryGridOverlay::kPoints; ++j)
        offsets[size_t(j)] = double(kCellSize) * j / HistoryGridOverlay::kPoints;
    return offsets;
}();

float rfValue(std::uint8_t byte) {
    if (byte == LevelDisplayFeed::kNoValue) return kNoValue;
    const int r = byte > 100 ? 100 : byte;
    return float(r) / 100.0f * 0.98f - 1.0f;
}
}  // namespace

HistoryGridOverlay::HistoryGridOverlay(QWidget* parent, DisplaySettings display)
    : QWidget(parent), display_(display), settings_(display.store()) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // Opaque: the view paints everything under it (see paintRegion), so the tiles below it cost
    // the window no paint of their own and a frame is one pass over the trace region.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // Until values come in, every trace lies at silence (the bottom of its band), as the level
    // feed's zero bytes draw it: a history that starts at 0 would show full level for 9 s.
    for (auto& ring : curve_) ring.fill(-1.0f);
    for (auto& ring : rfCurve_) ring.fill(-1.0f);
    for (auto& r : replaced_) r = {-1.0f, -1.0f};
}

HistoryGridOverlay::~HistoryGridOverlay() = default;

void HistoryGridOverlay::setLevelCount(int count) {
    const int clamped = std::clamp(count, 0, kCells);
    // Cells that stop being drawn lose their traces at the next whole repaint.
    if (clamped < levelCount_) update();
    levelCount_ = clamped;
}

QRect HistoryGridOverlay::traceBand(int cell, int columns, double lineWidth) {
    const GridPosition p = cellPosition(cell, columns);
    // Half the line with its square caps and bevels (under 0.75 of the width) on every side, and
    // the pixel a point at the far edge falls into.
    const int margin = int(std::ceil(lineWidth * 0.75));
    return QRect(kCellSize * p.column - margin, kCellSize * p.row + 32 - margin, kCellSize + 2 * margin + 1,
                 64 + 2 * margin + 1);
}

const QRegion& HistoryGridOverlay::traceRegion() {
    const int c = columns();
    const double width = double(display_.palette().lineThickness());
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

int HistoryGridOverlay::columns() const { return safeColumns(settings_.columns()); }

int HistoryGridOverlay::stripCount() const {
    return collaborators_.manager ? int(collaborators_.manager->list().channelStripControllers().size()) : 0;
}

QPointF HistoryGridOverlay::tracePoint(int cell, int columns, int j, float value) {
    const GridPosition p = cellPosition(cell, columns);
    return QPointF(double(kCellSize) * p.column + double(kCellSize) * j / kPoints,
                   double(kCellSize) * p.row + 32.0 - 64.0 * double(value));
}

void HistoryGridOverlay::drawView() {
    const int cells = levelCount_;
    // The frame shows the rings as they are now, oldest first; the oldest value is then replaced
    // by the newest (kept aside for the frame's first point).
    frameStart_ = curveStart_;
    frameWrote_ = false;
    if (!drawingEnabled_) return;
    builtCells_ = cells;
    const ColorHelper& palette = display_.palette();
    const QColor audioColor = gridColorOf(palette.colorForAudio());
    const QColor rfColor = gridColorOf(palette.colorForRF());
    const double width = double(palette.lineThickness());
    if (audioPen_.color() != audioColor || audioPen_.widthF() != width) audioPen_ = QPen(audioColor, width);
    if (rfPen_.color() != rfColor || rfPen_.widthF() != width) rfPen_ = QPen(rfColor, width);
    for (int i = 0; i < cells; ++i) {
        levels_[size_t(i)] = clampedLevel(levels_[size_t(i)]);
        replaced_[size_t(i)] = {curve_[size_t(i)][size_t(curveStart_)], rfCurve_[size_t(i)][size_t(curveStart_)]};
        curve_[size_t(i)][size_t(curveStart_)] = float(levels_[size_t(i)]) / 100.0f - 1.0f;
        rfCurve_[size_t(i)][size_t(curveStart_)] = rfValue(rfLevels_[size_t(i)]);
    }
    frameWrote_ = true;
    curveStart_ = (curveStart_ + 1) % kPoints;
    // Only the bands the traces can reach change; the tiles under the rest stay as they are.
    update(traceRegion());
}

void HistoryGridOverlay::framePoints(int cell, int columns, int first, int count, const QTransform& m, QPointF* audio,
                                     QPointF* rf) const {
    const GridPosition p = cellPosition(cell, columns);
    const double left = double(kCellSize) * p.column;
    const double base = double(kCellSize) * p.row + 32.0;
    const double scale = m.m11(), dx = m.dx(), dy = m.dy();
    const auto& ring = curve_[size_t(cell)];
    const auto& rfRing = rfCurve_[size_t(cell)];
    int k = (frameStart_ + first) % kPoints;
    for (int j = first; j < first + count; ++j) {
        float level = ring[size_t(k)], rfLevel = rfRing[size_t(k)];
        if (j == 0 && frameWrote_) {
            level = replaced_[size_t(cell)].level;
            rfLevel = replaced_[size_t(cell)].rf;
        }
        const double x = (left + kPointOffsets[size_t(j)]) * scale + dx;
        audio[j - first] = QPointF(x, (base - 64.0 * double(level)) * scale + dy);
        rf[j - first] = QPointF(x, (base - 64.0 * double(rfLevel)) * scale + dy);
        if (++k == kPoints) k = 0;
    }
}

void HistoryGridOverlay::drawPolyline(QPainter& painter, const QPointF* points, int count) {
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

bool HistoryGridOverlay::rasterFor(QPainter& painter, Raster& raster) const {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QTransform& m = painter.deviceTransform();
    if (!TraceRaster::supports(*image) || m.type() > QTransform::TxScale || m.m11() != m.m22() || m.m11() <= 0 ||
        painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    raster.image = image;
    raster.transform = m;
    raster.width = audioPen_.widthF() * m.m11();
    raster.audio = audioPen_.color().rgb();
    raster.rf = rfPen_.color().rgb();
    return true;
}

int HistoryGridOverlay::traceCellAt(int row, int column, int columns) const {
    if (row < 0 || column < 0 || column >= columns) return -1;
    const int index = row * columns + column;
    return index < builtCells_ ? index : -1;
}

void HistoryGridOverlay::rasterCell(const Raster& raster, int row, int column, int columns, const QRect& area) const {
    const QTransform& m = raster.transform;
    // The device pixels of the area, taken outwards (a fractional ratio must leave no gap
    // between the areas of one paint; overlaps only draw the same pixels twice), within the rows
    // the traces of the grid row can reach.
    const QRectF mapped = m.mapRect(QRectF(area));
    const QRect device(QPoint(int(std::floor(mapped.left())), int(std::floor(mapped.top()))),
                       QPoint(int(std::ceil(mapped.right())) - 1, int(std::ceil(mapped.bottom())) - 1));
    const QRect band = m.mapRect(traceBand(row * columns, columns, audioPen_.widthF()));
    const QRect clip = device & QRect(device.left(), band.top(), device.width(), band.height()) & raster.image->rect();
    if (clip.isEmpty()) return;
    // The traces of this cell and the ends of its neighbours' that reach into it, in the order
    // they are drawn in: each cell's RF trace, then its level trace over it.
    const double step = double(kCellSize) / kPoints;
    // Only the points near the columns: an area that takes a neighbour's line end reduces a few of
    // its points, not all 180. The points kept reach well past the columns (more than a line width
    // and two points), so the ends of the piece, squared as if the line ended there, fall outside.
    const double slack = 2 * audioPen_.widthF() + 3;
    std::array<TraceRaster::Columns, 6> traces;
    std::array<const TraceRaster::Columns*, 6> drawn{};
    QPointF audio[kPoints], rf[kPoints];
    for (int x0 = clip.left(); x0 <= clip.right(); x0 += TraceRaster::kMaxColumns) {
        const int width = std::min(TraceRaster::kMaxColumns, clip.right() + 1 - x0);
        const double from = (x0 - m.dx()) / m.m11(), to = (x0 + width - m.dx()) / m.m11();
        int n = 0;
        for (int neighbour = column - 1; neighbour <= column + 1; ++neighbour) {
            const int trace = traceCellAt(row, neighbour, columns);
            if (trace < 0) continue;
            const double left = double(kCellSize) * neighbour;
            const int first = std::max(0, int(std::floor((from - slack - left) / step)));
            const int last = std::min(kPoints - 1, int(std::ceil((to + slack - left) / step)));
            if (first > last) continue;
            const int count = last - first + 1;
            framePoints(trace, columns, first, count, m, audio, rf);
            for (const auto& [points, color] : {std::pair{rf, raster.rf}, std::pair{audio, raster.audio}}) {
                TraceRaster::Columns& t = traces[size_t(n)];
                t.reset(x0, width, color);
                t.add(points, count, raster.width);
                if (!t.empty()) drawn[size_t(n++)] = &t;
            }
        }
        TraceRaster::compose(*raster.image, QRect(x0, clip.top(), width, clip.height()), drawn.data(), n);
    }
}

const QBrush& HistoryGridOverlay::backdrop() const {
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (w->autoFillBackground() || w->isWindow()) return w->palette().brush(w->backgroundRole());
    }
    return palette().brush(QPalette::Window);
}

void HistoryGridOverlay::paintRegion(QPainter& painter, const QRegion& region) {
    if (region.isEmpty()) return;
    const bool traces = drawingEnabled_ && builtCells_ > 0;
    Raster raster;
    const bool straight = traces && rasterFor(painter, raster);
    const int c = columns();
    QWidget* page = parentWidget();
    // The page's tiles by grid cell (a fixed array: a frame allocates nothing). Tiles always sit in
    // their cells; one that does not is painted over the grid afterwards.
    std::array<ChannelStrip*, kCells> tiles{};
    bool loose = false;
    const QPoint offset = pos();
    if (page) {
        for (QObject* child : page->children()) {
            auto* tile = qobject_cast<ChannelStrip*>(child);
            if (!tile || tile->isHidden()) continue;
            const QRect g = tile->geometry().translated(-offset);
            const int column = g.x() / kCellSize, row = g.y() / kCellSize;
            const int index = row * c + column;
            if (g.size() == QSize(kCellSize, kCellSize) && g.x() >= 0 && g.y() >= 0 && g.x() % kCellSize == 0 &&
                g.y() % kCellSize == 0 && column < c && index < kCells && !tiles[size_t(index)])
                tiles[size_t(index)] = tile;
            else
                loose = true;
        }
    }
    if (page || straight) {
        const QBrush* back = page ? &backdrop() : nullptr;
        const QRect bounds = region.boundingRect() & rect();
        const int rowFirst = std::max(bounds.top(), 0) / kCellSize, rowLast = bounds.bottom() / kCellSize;
        const int columnFirst = std::max(bounds.left(), 0) / kCellSize, columnLast = bounds.right() / kCellSize;
        for (int row = rowFirst; row <= rowLast; ++row) {
            for (int column = columnFirst; column <= columnLast; ++column) {
                const QRect cell(column * kCellSize, row * kCellSize, kCellSize, kCellSize);
                const int index = column < c ? row * c + column : kCells;
                ChannelStrip* tile = index < kCells ? tiles[size_t(index)] : nullptr;
                for (const QRect& area : region) {
                    const QRect part = area & cell;
                    if (part.isEmpty()) continue;
                    if (page) {
                        if (!tile || tile->layerOpacity() < 1.0) painter.fillRect(part, *back);
                        if (tile) {
                            painter.translate(cell.topLeft());
                            tile->paintCached(painter, part.translated(-cell.topLeft()));
                            painter.translate(-cell.topLeft());
                            painter.setOpacity(1.0);
                        }
                    }
                    // The traces over it while these pixels are still in the cache.
                    if (straight) rasterCell(raster, row, column, c, part);
                }
            }
        }
    }
    if (loose) {
        for (QObject* child : page->children()) {
            auto* tile = qobject_cast<ChannelStrip*>(child);
            if (!tile || tile->isHidden() || std::find(tiles.begin(), tiles.end(), tile) != tiles.end()) continue;
            const QRect g = tile->geometry().translated(-offset);
            for (const QRect& area : region) {
                const QRect part = area & g;
                if (part.isEmpty()) continue;
                painter.translate(g.topLeft());
                tile->paintCached(painter, part.translated(-g.topLeft()));
                painter.translate(-g.topLeft());
                painter.setOpacity(1.0);
            }
        }
    }
    if (traces && !straight) {
        painter.save();
        painter.setClipRegion(region, Qt::IntersectClip);
        QPointF audio[kPoints], rf[kPoints];
        for (int i = 0; i < builtCells_; ++i) {
            framePoints(i, c, 0, kPoints, QTransform(), audio, rf);
            painter.setPen(rfPen_);
            drawPolyline(painter, rf, kPoints);
            painter.setPen(audioPen_);
            drawPolyline(painter, audio, kPoints);
        }
        painter.restore();
    }
    if (sourceBox_ || divider_) {
        painter.save();
        const QColor marker(255, 255, 255, 128);
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        if (sourceBox_) painter.drawRoundedRect(*sourceBox_, 10, 10);
        if (divider_) {
            const QRectF line = *divider_;
            painter.drawRoundedRect(QRectF(line.center().x() - 64, line.y(), 128, 128), 10, 10);
            painter.fillRect(line, Qt::white);
        }
        painter.restore();
    }
}

void HistoryGridOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintRegion(painter, event->region());
}

// ---- Edit-mode drag

int HistoryGridOverlay::listPositionAt(int row, int column) const {
    if (!collaborators_.manager) return 0;
    const int index = pageIndexOf({row, column}, columns());
    if (index < 0) return stripCount();
    return collaborators_.manager->list().overallIndex(index, collaborators_.manager->panelIndex());
}

void HistoryGridOverlay::mouseDownAt(QPointF point) {
    const GridPosition p = gridPositionAt(point.x(), point.y());
    startIndex_ = listPositionAt(p.row, p.column);
    dragging_ = false;
    if (startIndex_ < 0 || startIndex_ >= stripCount()) return;
    dragging_ = true;
    const QRectF cell(double(kCellSize) * p.column, double(kCellSize) * p.row, kCellSize, kCellSize);
    if (!divider_) divider_ = QRectF(cell.x() + 64, cell.y(), 2, kCellSize);
    sourceBox_ = cell;
    qInfo("Row %d, column %d", p.row, p.column);
    qInfo("mouse down at %f, %f", point.x(), point.y());
    update();
}

void HistoryGridOverlay::mouseDraggedTo(QPointF point) {
    // A drag that did not start on a strip has no marker to move.
    if (!dragging_ || !divider_) return;
    const GridPosition p = gridPositionAt(point.x(), point.y());
    divider_ = QRectF(double(kCellSize) * insertionColumnAt(point.x()) - 2, double(kCellSize) * p.row, 3, kCellSize);
    update();
}

bool HistoryGridOverlay::mouseUpAt(QPointF point) {
    divider_.reset();
    sourceBox_.reset();
    update();
    const bool wasDragging = dragging_;
    dragging_ = false;
    if (!wasDragging || !settings_.editMode()) return false;
    const GridPosition p = gridPositionAt(point.x(), point.y());
    if (listPositionAt(p.row, p.column) == startIndex_) return false;
    const int count = stripCount();
    const int target = dropPosition(startIndex_, listPositionAt(p.row, insertionColumnAt(point.x())), count);
    if (target < 0 || target == startIndex_) return false;
    return collaborators_.moveStrip && collaborators_.moveStrip(startIndex_, target);
}

void HistoryGridOverlay::watchStrip(QWidget* strip) {
    strip->removeEventFilter(this);
    strip->installEventFilter(this);
    strip->setFocusProxy(this);
}

bool HistoryGridOverlay::eventFilter(QObject* watched, QEvent* event) {
    auto* strip = qobject_cast<QWidget*>(watched);
    if (!strip || strip->parentWidget() != parentWidget()) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton && type != QEvent::MouseMove) return false;
    const QPointF point = strip->mapTo(parentWidget(), mouse->position()) - QPointF(pos());
    if (type == QEvent::MouseButtonPress) {
        pressedStrip_ = strip;
        if (settings_.editMode()) {
            setCursor(Qt::ClosedHandCursor);
            mouseDownAt(point);
        }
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

bool HistoryGridOverlay::arrowKey(int key) {
    // The console is locked: keys must not change what the crew hears.
    if (settings_.isLocked()) return false;
    const int previous = settings_.prevSoloIndex();
    if (previous == -1) return false;
    if (!settings_.soloOn()) return false;
    const int c = columns();
    int target;
    switch (key) {
        case Qt::Key_Up: target = previous - c; break;
        case Qt::Key_Down: target = previous + c; break;
        case Qt::Key_Left: target = previous - 1; break;
        case Qt::Key_Right: target = previous + 1; break;
        default: return false;
    }
    ChannelStripManager* manager = collaborators_.manager;
    if (!manager) return true;
    const QString page = manager->panelIndex() == 1 ? QStringLiteral("B") : QStringLiteral("A");
    const ChannelStripList& list = manager->list().channelStripControllers();
    if (target < 0 || target >= StripList::controllersInPanel(list, page)) return true;
    const auto strip = StripList::controllerByIndexInPanel(list, target, page);
    if (!strip || strip->state().channelState() != ChannelSoloStateOff) {
        settings_.setPrevSoloIndex(target);
        return true;
    }
    const qint64 csID = strip->model().csID();
    manager->notifications().post(
        Notifications::kCSClicked,
        {{NotificationKey::kIndex, QVariant::fromValue<qint64>(csID)}, {NotificationKey::kSender, kMasterSender}});
    if (ConsoleStripClicks* clicks = manager->consoleClicks()) clicks->stripClicked(csID);
    return true;
}

void HistoryGridOverlay::keyPressEvent(QKeyEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (arrowKey(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

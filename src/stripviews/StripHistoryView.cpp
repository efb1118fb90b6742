/*
 * Draws one strip's level history into a cached device-pixel image and shows it inside a
 * horizontally scrolling frame. drawView renders the visible part of the widget into raster_ and
 * records that area in rendered_. paintEvent renders any requested area not yet covered, then
 * copies from the raster. render fills the background, builds point lists for the audio, quality
 * and RF traces from the history rings, and hands them to TraceRaster in column chunks; it then
 * fills the diversity strip, the replay cursor and the alert dashes. A left click maps its x to a
 * replay delay, and EKGScrollView sizes the view to zoom times its viewport.
 */
#include "stripviews/StripHistoryView.h"

#include "audio/CharRingBuffer.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/ColorHelper.h"
#include "core/SettingsSlices.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "stripviews/HistoryTraces.h"
#include "stripviews/TraceRaster.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Opaque colour from a ColorTriple's float components.
QColor historyColorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue, 1.0f); }

// Background while replaying; render uses it only when not asked for opaque output.
const QColor kReplayBackground = QColor::fromRgbF(0.15f, 0.0f, 0.0f, 1.0f);

}  // namespace

// maxPoints_ is the ring length setting, or the manager's default when the setting is not
// positive, and at least 1. Each point buffer is sized once, three entries per point plus two, so
// the point builders write into it without growing it.
StripHistoryView::StripHistoryView(Collaborators collaborators, QWidget* parent)
    : QWidget(parent), c_(std::move(collaborators)), settings_(*c_.settings), palette_(*c_.palette),
      maxPoints_(std::max(1, settings_.longRingBufLen() > 0 ? settings_.longRingBufLen()
                                                            : LongBufferManager::kDefaultRingLength)),
      columns_(std::make_unique<std::array<TraceRaster::Columns, 4>>()) {
    // An RF trace can hold a closing vertex and a gap after each of its points.
    for (auto& points : points_) points.resize(std::size_t(maxPoints_) * 3 + 2);
    // paintEvent covers every pixel of its rectangle itself, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

StripHistoryView::~StripHistoryView() = default;

void StripHistoryView::drawView() {
    const qreal ratio = devicePixelRatioF();
    // Device-pixel size: 400 x 120 points at ratio 2 gives 800 x 240. An empty size draws nothing.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    // A new size needs a new raster, and nothing in it counts as rendered yet.
    if (raster_.size() != pixels) {
        raster_ = QImage(pixels, QImage::Format_RGB32);
        raster_.setDevicePixelRatio(ratio);
        rendered_ = QRect();
    }
    // Only the part in view is drawn (a zoomed view is up to eight times wider than that); a
    // view not shown yet is drawn whole.
    QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty()) visible = rect();
    // rendered_ is replaced, not united, so areas drawn by earlier frames count as stale again.
    rendered_ = devicePixels(visible);
    render(raster_, false, rendered_);
    update(visible);
}

QRect StripHistoryView::devicePixels(const QRect& area) const {
    const qreal ratio = devicePixelRatioF();
    const QRectF scaled(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio);
    // toAlignedRect rounds outward, so a fractional ratio still covers whole pixels, and the
    // result is clipped to the raster. At ratio 1.5, area (1,1,3,3) scales to (1.5,1.5,4.5,4.5)
    // and becomes (1,1,5,5).
    return scaled.toAlignedRect() & QRect(QPoint(0, 0), raster_.size());
}

namespace {

// Normalised coordinates to device pixels of a w x h image.
QPointF toPixels(float x, float y, double w, double h) {
    // x -1 maps to 0 and x 1 to w; y 1 maps to the top and y -1 to h. For w 800, x 0 gives 400.
    return {(double(x) + 1.0) * 0.5 * w, (1.0 - double(y)) * 0.5 * h};
}

// Fills the part of [x0, x1) x [y0, y1) (device pixels) within the clip.
void fill(QImage& image, const QRect& clip, double x0, double y0, double x1, double y1, QRgb color) {
    // Edges are rounded to whole pixels and clipped, with right and bottom exclusive. An empty
    // width returns early; an empty height just runs the loop zero times.
    const int left = std::max(clip.left(), int(std::lround(x0)));
    const int right = std::min(clip.right() + 1, int(std::lround(x1)));
    const int top = std::max(clip.top(), int(std::lround(y0)));
    const int bottom = std::min(clip.bottom() + 1, int(std::lround(y1)));
    if (left >= right) return;
    // Forces full alpha so the Format_RGB32 pixels stay opaque.
    color |= 0xff000000u;
    for (int y = top; y < bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        std::fill(line + left, line + right, color);
    }
}

// The points of [first, last) whose pieces can reach columns [from, to): x never decreases.
std::pair<int, int> reaching(const QPointF* points, int count, double from, double to) {
    // Both binary searches need the points ordered by x. A NaN gap entry repeats the x of the
    // vertex before it, so that order holds.
    auto below = [](const QPointF& p, double x) { return p.x() < x; };
    const int lo = int(std::lower_bound(points, points + count, from, below) - points);
    auto above = [](double x, const QPointF& p) { return x < p.x(); };
    const int hi = int(std::upper_bound(points, points + count, to, above) - points);
    // Widens by two points on each side so segments crossing the range's edges are kept, then
    // clamps to [0, count).
    return {std::max(0, lo - 2), std::min(count, hi + 2)};
}

}  // namespace

// Renders into the whole target.
void StripHistoryView::render(QImage& target, bool opaque) { render(target, opaque, target.rect()); }

void StripHistoryView::render(QImage& target, bool opaque, const QRect& area) {
    const QRect clip = area & target.rect();
    if (clip.isEmpty()) return;
    // The clip is filled first, black when opaque or live and dark red while replaying, so a frame
    // that draws no trace still clears old pixels.
    fill(target, clip, clip.left(), clip.top(), clip.right() + 1, clip.bottom() + 1,
         (opaque || !replaying_ ? QColor(Qt::black) : kReplayBackground).rgb());
    // Without the rings, with drawing off, or with an index outside the manager's channels, only
    // the background is drawn.
    if (!drawingEnabled_ || !c_.history || chanIndex_ < 0 || chanIndex_ >= LongBufferManager::kChannels) return;
    if (!TraceRaster::supports(target)) return;
    LongBufferManager& history = *c_.history;
    const ColorHelper& palette = palette_;
    const double ratio = target.devicePixelRatio();
    const double w = target.width(), h = target.height();
    // Line thickness is scaled by the device pixel ratio, as are the 2-point quality width and the
    // cursor and alert widths below.
    const double thickness = double(palette.lineThickness()) * ratio;

    // The value traces, in drawing order (a later one over an earlier).
    const bool shown[4] = {settings_.showAudio(), settings_.showQuality(), settings_.showRFA(), settings_.showRFB()};
    const QRgb colors[4] = {historyColorOf(palette.colorForAudio()).rgb(), historyColorOf(palette.colorForQL()).rgb(),
                            historyColorOf(palette.colorForRFA()).rgb(), historyColorOf(palette.colorForRFB()).rgb()};
    const double widths[4] = {thickness, 2.0 * ratio, thickness, thickness};
    // A hidden trace gets count 0 and is skipped in every chunk. The RF B trace is built from the
    // same two rings with their roles swapped, so its runs close onto the RF A level.
    counts_[0] = shown[0] ? levelPoints(points_[0], history.levelRingBuffer(), w, h, false) : 0;
    counts_[1] = shown[1] ? levelPoints(points_[1], history.qlRingBuffer(), w, h, true) : 0;
    counts_[2] = shown[2] ? rfPoints(points_[2], history.rfALevelRingBuffer(), history.rfBLevelRingBuffer(), w, h) : 0;
    counts_[3] = shown[3] ? rfPoints(points_[3], history.rfBLevelRingBuffer(), history.rfALevelRingBuffer(), w, h) : 0;
    // Columns are processed in chunks of at most kMaxColumns: a clip from x 0 to 1199 with 512
    // gives chunks of 512, 512 and 176.
    for (int first = clip.left(); first <= clip.right(); first += TraceRaster::kMaxColumns) {
        const int count = std::min(TraceRaster::kMaxColumns, clip.right() + 1 - first);
        const TraceRaster::Columns* drawn[4];
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            if (counts_[k] == 0) continue;
            TraceRaster::Columns& c = (*columns_)[std::size_t(k)];
            c.reset(first, count, colors[k]);
            // The search window is widened by the line width plus 2 pixels, so a thick stroke
            // whose centre lies just outside the chunk still paints its edge.
            const double margin = widths[k] + 2.0;
            const auto [lo, hi] = reaching(points_[k].data(), counts_[k], first - margin, first + count + margin);
            if (hi > lo) c.add(points_[k].data() + lo, hi - lo, widths[k]);
            if (!c.empty()) drawn[n++] = &c;
        }
        // Only non-empty traces are composed, in audio, quality, RF A, RF B order.
        if (n > 0) TraceRaster::compose(target, QRect(first, clip.top(), count, clip.height()), drawn, n);
    }
    drawDiversity(target, clip, history.rfDivLevelRingBuffer(), ratio);
    // Replay cursor, 3 points wide.
    const double cursorX = double(playbackCursor_) * w;
    fill(target, clip, cursorX - 1.5 * ratio, 0, cursorX + 1.5 * ratio, h, qRgb(255, 0, 0));
    // Alert lines come last, over every trace and the cursor.
    drawAlerts(target, clip, history.alertRingBuffer(), ratio);
}

int StripHistoryView::levelPoints(std::vector<QPointF>& out, const CharRingBuffer& ring, double w, double h,
                                  bool quality) const {
    // A channel the ring has no row for yields no points.
    if (chanIndex_ >= ring.channels()) return 0;
    const std::uint8_t* row = ring.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    for (int i = 0; i < n; ++i) {
        // Every point is written, so a level trace always has exactly maxPoints_ points.
        const std::uint8_t b = row[HistoryTraces::columnOf(i, start, len)];
        out[std::size_t(i)] = toPixels(HistoryTraces::pointX(i, n),
                                       quality ? HistoryTraces::qualityY(b) : HistoryTraces::audioY(b), w, h);
    }
    return n;
}

int StripHistoryView::rfPoints(std::vector<QPointF>& out, const CharRingBuffer& ring, const CharRingBuffer& other,
                               double w, double h) const {
    // Needs a row in both rings, because a run's closing vertex reads the other antenna.
    if (chanIndex_ >= ring.channels() || chanIndex_ >= other.channels()) return 0;
    const std::uint8_t* row = ring.row(chanIndex_);
    const std::uint8_t* otherRow = other.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    const int otherLen = other.bufferLen(), otherStart = other.bufferStart();
    constexpr double kGap = std::numeric_limits<double>::quiet_NaN();
    // A present value adds one entry, and the end of a run adds a closing vertex plus a gap entry.
    // A missing value outside a run adds nothing.
    int count = 0;
    bool inRun = false;
    for (int i = 0; i < n; ++i) {
        const float x = HistoryTraces::pointX(i, n);
        const float y = HistoryTraces::rfY(row[HistoryTraces::columnOf(i, start, len)]);
        if (y != HistoryTraces::kMissing) {
            out[std::size_t(count++)] = toPixels(x, y, w, h);
            inRun = true;
            continue;
        }
        if (!inRun) continue;
        // The run ends where the other antenna is at this column, then a gap.
        const auto b = std::int8_t(otherRow[HistoryTraces::columnOf(i, otherStart, otherLen)]);
        // The other ring's signed byte is scaled into y: 100 gives 0.9, 50 gives 0 and 0 gives
        // -0.9.
        const QPointF end = toPixels(x, (float(b) / 100.0f * 2.0f - 1.0f) * 0.9f, w, h);
        out[std::size_t(count++)] = end;
        // The NaN y breaks the drawn line, and its x repeats the closing vertex to keep the x
        // order that reaching relies on.
        out[std::size_t(count++)] = QPointF(end.x(), kGap);
        inRun = false;
    }
    // A run that lasts to the final point gets no closing vertex.
    return count;
}

void StripHistoryView::drawDiversity(QImage& target, const QRect& clip, const CharRingBuffer& ring, double ratio) {
    if (chanIndex_ >= ring.channels()) return;
    const ColorHelper& palette = palette_;
    const QRgb a = historyColorOf(palette.colorForRFA()).rgb(), b = historyColorOf(palette.colorForRFB()).rgb();
    const std::uint8_t* row = ring.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    const double w = target.width(), h = target.height();
    // A strip 4 points high along y = -0.99. Vertex i takes the colour the diversity byte of point
    // i - 1 chose (vertex 0 the RF B colour); a segment between two colours changes at its middle.
    const double y = (1.0 + 0.99) * 0.5 * h;
    QRgb current = b;
    double runStart = toPixels(HistoryTraces::pointX(0, n), 0, w, h).x();
    for (int i = 0; i < n; ++i) {
        QRgb next = current;
        // Bytes 0 to 3 choose black, RF A, RF B or white; any other value keeps the previous
        // colour.
        switch (row[HistoryTraces::columnOf(i, start, len)]) {
            case 0: next = qRgb(0, 0, 0); break;
            case 1: next = a; break;
            case 2: next = b; break;
            case 3: next = qRgb(255, 255, 255); break;
            default: break;
        }
        const bool last = i == n - 1;
        // A run closes only on a colour change or at the final point. The last run ends at the
        // last vertex; the others end at the middle of the segment after point i.
        if (next == current && !last) continue;
        const double x = toPixels(HistoryTraces::pointX(i, n), 0, w, h).x();
        const double end = last ? x : (x + toPixels(HistoryTraces::pointX(i + 1, n), 0, w, h).x()) * 0.5;
        // 4 points high: 2 * ratio above and below y.
        fill(target, clip, runStart, y - 2.0 * ratio, end, y + 2.0 * ratio, current);
        runStart = end;
        current = next;
    }
}

void StripHistoryView::drawAlerts(QImage& target, const QRect& clip, const CharRingBuffer& ring, double ratio) {
    if (chanIndex_ >= ring.channels()) return;
    const int len = ring.bufferLen();
    const double w = target.width(), h = target.height();
    const double bottom = (1.0 + 0.9) * 0.5 * h, dash = 8.0 * ratio;
    // Alerts walk the ring's own length, not maxPoints_, placing column i at i/len of the width:
    // column 50 of 200 at w 800 lands at x 200.
    for (int i = 0; i < len; ++i) {
        const HistoryTraces::AlertLine line = HistoryTraces::alertLineAt(ring, chanIndex_, i);
        if (line == HistoryTraces::AlertLineNone) continue;
        const QRgb color = line == HistoryTraces::AlertLineAlert ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
        const double x = double(i) / double(len) * w;
        // 2 points wide, 8 drawn and 8 left out, from y -0.9 up to the top.
        for (double y = bottom; y > 0; y -= 2 * dash)
            fill(target, clip, x - ratio, std::max(0.0, y - dash), x + ratio, y, color);
    }
}

void StripHistoryView::chooseReplayPoint(double x) {
    // Ignored when the strip has no recorded audio or the view has no width, which also prevents a
    // division by zero.
    if (!audioHistoryAvailable_ || width() <= 0) return;
    // A click at x 300 in a 1200-wide view gives 0.25.
    playbackCursor_ = float(x / double(width()));
    const float rate = c_.sampleRate ? c_.sampleRate() : 48000.0f;
    // replayDelay turns the fraction, point count and rate into a delay in samples. Without a
    // playback manager only the cursor moves.
    if (c_.playback) c_.playback->setDelayInSamples(HistoryTraces::replayDelay(playbackCursor_, maxPoints_, rate));
    replaying_ = true;
    // Redraws at once so the cursor and the replay background show before playbackStarted is
    // emitted.
    drawView();
    emit playbackStarted();
}

void StripHistoryView::stopPlayback() {
    if (c_.playback) c_.playback->setDelayInSamples(0);
    resetPlaybackCursor();
}

void StripHistoryView::resetPlaybackCursor() {
    playbackCursor_ = 0.0f;
    replaying_ = false;
    drawView();
}

QImage StripHistoryView::image() {
    // Rendered at the widget's size in points with the image's default ratio of 1, separately from
    // the cached raster.
    QImage picture(size(), QImage::Format_RGB32);
    render(picture, true);
    return picture;
}

void StripHistoryView::reinit() { drawView(); }

void StripHistoryView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Until drawView has made a raster of the current size, only the background colour is shown.
    if (raster_.isNull() || raster_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) {
        painter.fillRect(rect(), replaying_ ? kReplayBackground : QColor(Qt::black));
        return;
    }
    // A part scrolled into view since the last frame is drawn now.
    const QRect wanted = devicePixels(event->rect());
    // rendered_ grows as areas scroll in, so each area is drawn at most once until the next
    // drawView replaces it.
    if (!rendered_.contains(wanted)) {
        render(raster_, false, wanted);
        rendered_ = rendered_.united(wanted);
    }
    // The source rectangle is in device pixels and the target in points, so the copy is pixel for
    // pixel at the current ratio.
    painter.drawImage(event->rect(), raster_, devicePixels(event->rect()));
}

void StripHistoryView::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    event->accept();
    // Only the left button picks a replay point; other buttons are still accepted, so the event
    // does not reach the parent.
    if (event->button() == Qt::LeftButton) chooseReplayPoint(event->position().x());
}

void StripHistoryView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Redraws at the new size, which also replaces the raster.
    drawView();
}

EKGScrollView::EKGScrollView(StripHistoryView::Collaborators collaborators, QWidget* parent) : QScrollArea(parent) {
    // Created without a parent; setWidget reparents it into the scroll area, which then owns it.
    ekg_ = new StripHistoryView(std::move(collaborators));
    setWidget(ekg_);
    // Not resizable, because updateScrollContent sets the view's size itself.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QScrollArea { background: black; }"));
}

void EKGScrollView::updateScrollContent(float zoom) {
    zoomValue_ = zoom;
    const QSize visible = viewport()->size();
    // Width scales by zoom and height follows the viewport: zoom 4 on a 300-wide viewport gives
    // 1200.
    ekg_->resize(int(float(visible.width()) * zoom), visible.height());
    ekg_->reinit();
}

void EKGScrollView::goToEnd() { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); }

// A view no wider than the viewport has a maximum of 0, so it always counts as at the end.
bool EKGScrollView::atEnd() const { return horizontalScrollBar()->value() >= horizontalScrollBar()->maximum(); }

void EKGScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateScrollContent(zoomValue_);
    // After a resize, the view is resized with the last zoom and scrolled to the right end.
    goToEnd();
}

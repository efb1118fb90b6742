/*
 * Draws the long level history of one channel (chanIndex_) from the history rings: audio, quality,
 * both RF antennas, a diversity bar, the replay cursor and alert lines. drawView renders all of it
 * into a cached device-pixel image and schedules a repaint; paintEvent only copies that image, so
 * the traces change only when drawView runs. A left click turns the point under it into a replay
 * delay for the playback manager and tints the background. EKGScrollView puts the view in a
 * horizontal scroll area whose content width is the viewport width times a zoom.
 */
#include "stripviews/SingleEAGLView.h"

#include "audio/CharRingBuffer.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "stripviews/HistoryTraces.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

QColor colorOf(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue, 1.0f); }

const QColor kReplayBackground = QColor::fromRgbF(0.15f, 0.0f, 0.0f, 1.0f);

}  // namespace

// Without a settings object the shared instance is used; the point count follows the long ring
// length, or the default length when that is not positive, and is at least 1.
SingleEAGLView::SingleEAGLView(Collaborators collaborators, QWidget* parent)
    : QWidget(parent), c_(std::move(collaborators)),
      settings_(c_.settings ? *c_.settings : UserSettingsManager::sharedInstance()),
      maxPoints_(std::max(1, settings_.longRingBufLen() > 0 ? settings_.longRingBufLen()
                                                            : LongBufferManager::kDefaultRingLength)) {
    if (!c_.playback) c_.playback = &PlaybackManager::sharedInstance();
    // The point buffer is sized once here and is not resized while drawing.
    points_.resize(std::size_t(maxPoints_) + 2);
    // Both branches of paintEvent cover the whole widget, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

SingleEAGLView::~SingleEAGLView() = default;

void SingleEAGLView::drawView() {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixels.isEmpty()) return;
    // The image is made again only when the pixel size changes; its device pixel ratio lets the
    // painter work in logical coordinates.
    if (raster_.size() != pixels) {
        raster_ = QImage(pixels, QImage::Format_RGB32);
        raster_.setDevicePixelRatio(ratio);
    }
    render(raster_, false);
    update();
}

void SingleEAGLView::render(QImage& target, bool opaque) {
    // image() passes opaque, so an exported picture stays black even during replay.
    target.fill(opaque || !replaying_ ? Qt::black : kReplayBackground);
    // With drawing disabled, no history or a channel out of range, only the background is shown.
    if (!drawingEnabled_ || !c_.history || chanIndex_ < 0 || chanIndex_ >= LongBufferManager::kChannels) return;
    QPainter painter(&target);
    const QSizeF logical = QSizeF(target.size()) / target.devicePixelRatio();
    drawTraces(painter, logical.width(), logical.height());
}

void SingleEAGLView::drawTraces(QPainter& painter, double w, double h) {
    LongBufferManager& history = *c_.history;
    const ColorHelper& palette = ColorHelper::sharedInstance();
    const double thickness = double(palette.lineThickness());
    QPen pen(colorOf(palette.colorForAudio()), thickness);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::BevelJoin);
    // Each trace is drawn over the earlier ones, in this order: audio, quality, RF A, RF B,
    // diversity, cursor, alerts.
    if (settings_.showAudio()) {
        painter.setPen(pen);
        drawLevel(painter, history.levelRingBuffer(), w, h, false);
    }
    if (settings_.showQuality()) {
        // Quality always uses a 2-pixel pen; the width goes back to the palette thickness for the
        // RF traces.
        pen.setWidthF(2.0);
        pen.setColor(colorOf(palette.colorForQL()));
        painter.setPen(pen);
        drawLevel(painter, history.qlRingBuffer(), w, h, true);
    }
    pen.setWidthF(thickness);
    if (settings_.showRFA()) {
        pen.setColor(colorOf(palette.colorForRFA()));
        painter.setPen(pen);
        // Each antenna is drawn with the other antenna's ring as the place where its gaps end.
        drawRf(painter, history.rfALevelRingBuffer(), history.rfBLevelRingBuffer(), w, h);
    }
    if (settings_.showRFB()) {
        pen.setColor(colorOf(palette.colorForRFB()));
        painter.setPen(pen);
        drawRf(painter, history.rfBLevelRingBuffer(), history.rfALevelRingBuffer(), w, h);
    }
    drawDiversity(painter, history.rfDivLevelRingBuffer(), w, h);
    // Replay cursor.
    pen.setWidthF(3.0);
    pen.setColor(Qt::red);
    painter.setPen(pen);
    // playbackCursor_ is a fraction of the width, 0 at the left edge.
    const double cursorX = double(playbackCursor_) * w;
    painter.drawLine(QPointF(cursorX, 0), QPointF(cursorX, h));
    drawAlerts(painter, history.alertRingBuffer(), w, h);
}

namespace {

QPointF toPixels(float x, float y, double w, double h) {
    // Normalised x -1..+1 maps to 0..w and y +1..-1 to 0..h; for example, y 0.9 lies at 0.05 h.
    return {(double(x) + 1.0) * 0.5 * w, (1.0 - double(y)) * 0.5 * h};
}

}  // namespace

void SingleEAGLView::drawLevel(QPainter& painter, const CharRingBuffer& ring, double w, double h, bool quality) {
    // Only the upper bound of chanIndex_ is checked here; render has already turned away a
    // negative one.
    if (chanIndex_ >= ring.channels()) return;
    const std::uint8_t* row = ring.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    for (int i = 0; i < n; ++i) {
        const std::uint8_t b = row[HistoryTraces::columnOf(i, start, len)];
        points_[std::size_t(i)] = toPixels(HistoryTraces::pointX(i, n),
                                           quality ? HistoryTraces::qualityY(b) : HistoryTraces::audioY(b), w, h);
    }
    // All n points form one unbroken line, since audioY and qualityY never give kMissing.
    painter.drawPolyline(points_.data(), n);
}

void SingleEAGLView::drawRf(QPainter& painter, const CharRingBuffer& ring, const CharRingBuffer& other, double w,
                            double h) {
    if (chanIndex_ >= ring.channels() || chanIndex_ >= other.channels()) return;
    const std::uint8_t* row = ring.row(chanIndex_);
    const std::uint8_t* otherRow = other.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    const int otherLen = other.bufferLen(), otherStart = other.bufferStart();
    int run = 0;
    for (int i = 0; i < n; ++i) {
        const float x = HistoryTraces::pointX(i, n);
        const float y = HistoryTraces::rfY(row[HistoryTraces::columnOf(i, start, len)]);
        // A point with a value extends the current run; a missing point ends it, and missing
        // points before any run are skipped.
        if (y != HistoryTraces::kMissing) {
            points_[std::size_t(run++)] = toPixels(x, y, w, h);
            continue;
        }
        if (run == 0) continue;
        // The run ends where the other antenna is at this column.
        const auto b = std::int8_t(otherRow[HistoryTraces::columnOf(i, otherStart, otherLen)]);
        // Example: RF A goes missing at column i while RF B reads 60 %; the run gets one last
        // point at y (0.6 * 2 - 1) * 0.9 = 0.18, so the A trace ends on the B trace.
        points_[std::size_t(run++)] = toPixels(x, (float(b) / 100.0f * 2.0f - 1.0f) * 0.9f, w, h);
        painter.drawPolyline(points_.data(), run);
        run = 0;
    }
    // A run still open at the newest point is drawn here.
    if (run > 0) painter.drawPolyline(points_.data(), run);
}

void SingleEAGLView::drawDiversity(QPainter& painter, const CharRingBuffer& ring, double w, double h) {
    if (chanIndex_ >= ring.channels()) return;
    const ColorHelper& palette = ColorHelper::sharedInstance();
    const QColor a = colorOf(palette.colorForRFA()), b = colorOf(palette.colorForRFB());
    const std::uint8_t* row = ring.row(chanIndex_);
    const int len = ring.bufferLen(), start = ring.bufferStart(), n = maxPoints_;
    QPen pen(b, 4.0);
    pen.setCapStyle(Qt::FlatCap);
    // Vertex i takes the colour the diversity byte of point i - 1 chose (vertex 0 the RF B
    // colour); a segment between two colours changes at its middle.
    const double y = (1.0 + 0.99) * 0.5 * h;
    QColor current = b;
    double runStart = toPixels(HistoryTraces::pointX(0, n), 0, w, h).x();
    for (int i = 0; i < n; ++i) {
        QColor next = current;
        switch (row[HistoryTraces::columnOf(i, start, len)]) {
            case 0: next = Qt::black; break;
            case 1: next = a; break;
            case 2: next = b; break;
            case 3: next = Qt::white; break;
            // Bytes other than 0..3 keep the colour already in force.
            default: break;
        }
        const double x = toPixels(HistoryTraces::pointX(i, n), 0, w, h).x();
        const bool last = i == n - 1;
        // A run is drawn only when the colour changes or at the last point, where the open run is
        // drawn in the current colour up to that point's own x.
        if (next == current && !last) continue;
        const double end = last ? x : (x + toPixels(HistoryTraces::pointX(i + 1, n), 0, w, h).x()) * 0.5;
        pen.setColor(current);
        painter.setPen(pen);
        painter.drawLine(QPointF(runStart, y), QPointF(end, y));
        runStart = end;
        current = next;
    }
}

void SingleEAGLView::drawAlerts(QPainter& painter, const CharRingBuffer& ring, double w, double h) {
    if (chanIndex_ >= ring.channels()) return;
    const int len = ring.bufferLen();
    QPen red(Qt::red, 2.0, Qt::CustomDashLine, Qt::FlatCap);
    red.setDashPattern({4.0, 4.0});  // in pen widths: 8 drawn, 8 left out
    QPen blue = red;
    blue.setColor(Qt::blue);
    const double top = 0.0, bottom = (1.0 + 0.9) * 0.5 * h;
    // The alert lines walk the whole ring length, not maxPoints_, and put column i at i / len of
    // the width, from 0.95 h up to the top.
    for (int i = 0; i < len; ++i) {
        const HistoryTraces::AlertLine line = HistoryTraces::alertLineAt(ring, chanIndex_, i);
        if (line == HistoryTraces::AlertLineNone) continue;
        painter.setPen(line == HistoryTraces::AlertLineAlert ? red : blue);
        const double x = (double(i) / double(len) * 2.0) * 0.5 * w;
        painter.drawLine(QPointF(x, bottom), QPointF(x, top));
    }
}

void SingleEAGLView::chooseReplayPoint(double x) {
    // Ignored while no audio history is available or the view has no width.
    if (!audioHistoryAvailable_ || width() <= 0) return;
    playbackCursor_ = float(x / double(width()));
    const float rate = c_.sampleRate ? c_.sampleRate() : 48000.0f;
    // maxPoints_ is passed as the ring length; without a sample-rate function 48 kHz is assumed.
    c_.playback->setDelayInSamples(HistoryTraces::replayDelay(playbackCursor_, maxPoints_, rate));
    // replaying_ turns the background dark red on the redraw that follows.
    replaying_ = true;
    drawView();
    emit playbackStarted();
}

void SingleEAGLView::stopPlayback() {
    // A delay of 0 ends replay; the cursor reset then clears the tint and redraws.
    c_.playback->setDelayInSamples(0);
    resetPlaybackCursor();
}

void SingleEAGLView::resetPlaybackCursor() {
    playbackCursor_ = 0.0f;
    replaying_ = false;
    drawView();
}

QImage SingleEAGLView::image() {
    // Rendered at the logical size with a device pixel ratio of 1, apart from the cached image.
    QImage picture(size(), QImage::Format_RGB32);
    render(picture, true);
    return picture;
}

void SingleEAGLView::reinit() { drawView(); }

void SingleEAGLView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Until drawView has made an image of the current pixel size, only the background is filled.
    if (raster_.isNull() || raster_.size() != (QSizeF(size()) * devicePixelRatioF()).toSize()) {
        painter.fillRect(rect(), replaying_ ? kReplayBackground : QColor(Qt::black));
        return;
    }
    painter.drawImage(QPointF(0, 0), raster_);
}

void SingleEAGLView::mousePressEvent(QMouseEvent* event) {
    // Every press is accepted, so none reaches the parent; only the left button picks a replay
    // point.
    event->accept();
    if (event->button() == Qt::LeftButton) chooseReplayPoint(event->position().x());
}

void SingleEAGLView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    drawView();
}

EKGScrollView::EKGScrollView(SingleEAGLView::Collaborators collaborators, QWidget* parent) : QScrollArea(parent) {
    ekg_ = new SingleEAGLView(std::move(collaborators));
    setWidget(ekg_);
    // The content keeps the size updateScrollContent gives it and does not follow the viewport.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QScrollArea { background: black; }"));
}

void EKGScrollView::updateScrollContent(float zoom) {
    zoomValue_ = zoom;
    const QSize visible = viewport()->size();
    // Example: an 800-pixel viewport at zoom 3 makes the content 2400 pixels wide; reinit then
    // redraws it at that size.
    ekg_->resize(int(float(visible.width()) * zoom), visible.height());
    ekg_->reinit();
}

void EKGScrollView::goToEnd() { horizontalScrollBar()->setValue(horizontalScrollBar()->maximum()); }

bool EKGScrollView::atEnd() const { return horizontalScrollBar()->value() >= horizontalScrollBar()->maximum(); }

void EKGScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    updateScrollContent(zoomValue_);
    // After a resize the zoom is applied again and the view scrolls to its right end, where the
    // newest history lies.
    goToEnd();
}

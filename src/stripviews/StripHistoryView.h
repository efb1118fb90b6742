#pragma once

#include <QImage>
#include <QPointF>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace TraceRaster {
struct Columns;
}

class CharRingBuffer;
class ColorHelper;
class LongBufferManager;
class PlaybackManager;
class UserSettingsManager;

// The whole level history of one strip as a time line, oldest column at the left edge and the
// newest at the right: audio level, link quality, RF of antennas A and B, the diversity strip,
// the alert and marker lines, and the replay cursor. It reads row `chanIndex` of the seven
// history rings directly. When the strip records its audio, a click chooses a point in the past
// and starts the replay from there (playbackStarted).
//
// How a window uses it: the EKGScrollView around it creates it; the window sets the strip and
// whether replay may be chosen, and calls drawView() every 0.1 s.
//
// Drawing: drawView() paints one frame into a cached raster of the widget's size in device pixels
// (sharp at any device pixel ratio); paintEvent only copies that raster. Only the part in view is
// drawn (a part scrolled into view is drawn when it is painted). The four value traces are written straight into the raster's pixels by TraceRaster, piece by piece of 512 columns, and the
// diversity strip, the cursor and the dashed alert lines are filled rectangles, so a frame costs
// no QPainter stroke (whose cost grows with every crossing of a trace of 3000 points) and no
// allocation: the points and the trace columns live in buffers made when the view is created.
//
// Thread contract: main thread only (the rings are written on the main thread too, so a frame
// never sees a half-written column).
// Known in the design as SingleEAGLView.
class StripHistoryView : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        LongBufferManager* history = nullptr;  // the rings; nothing is drawn without them
        PlaybackManager* playback = nullptr;  // receives the replay delay; null: none does
        std::function<float()> sampleRate;  // the engine's rate (48000 when unset)
        UserSettingsManager* settings = nullptr;  // the traces shown; required
        ColorHelper* palette = nullptr;  // the trace colours; required
    };

    explicit StripHistoryView(Collaborators collaborators, QWidget* parent = nullptr);
    ~StripHistoryView() override;

    void setChanIndex(int index) { chanIndex_ = index; }
    int getChanIndex() const { return chanIndex_; }
    bool drawingEnabled() const { return drawingEnabled_; }
    void setDrawingEnabled(bool on) { drawingEnabled_ = on; }
    bool useAveraging() const { return useAveraging_; }
    void setUseAveraging(bool on) { useAveraging_ = on; }
    bool audioHistoryAvailable() const { return audioHistoryAvailable_; }
    void setAudioHistoryAvailable(bool on) { audioHistoryAvailable_ = on; }
    // Points of every trace: the history length when the view was made.
    int maxCurvePointNo() const { return maxPoints_; }
    // Replay cursor as a fraction of the width (0 at rest).
    float playbackCursor() const { return playbackCursor_; }
    bool replaying() const { return replaying_; }

    // One frame into the raster, then a repaint.
    void drawView();
    // The click that picks a replay point, at x in the view's coordinates.
    void chooseReplayPoint(double x);
    // Back to live: no replay delay, cursor to the left edge, background black.
    void stopPlayback();
    // Cursor to the left edge and background black, the replay delay untouched.
    void resetPlaybackCursor();
    // The current picture at the view's size in points, on opaque black.
    QImage image();
    // After a size change.
    void reinit();

    // Draws one frame into `target` (its device pixel ratio is honoured); opaque fills black
    // instead of the view's background.
    void render(QImage& target, bool opaque);
    // The same, only within `area` (device pixels of the target).
    void render(QImage& target, bool opaque, const QRect& area);

signals:
    void playbackStarted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Collaborators c_;
    UserSettingsManager& settings_;
    const ColorHelper& palette_;
    int chanIndex_ = 0;
    int maxPoints_;
    float playbackCursor_ = 0.0f;
    bool drawingEnabled_ = true;
    bool useAveraging_ = true;
    bool audioHistoryAvailable_ = false;
    bool replaying_ = false;
    QImage raster_;
    QRect rendered_;  // the part of the raster the last frame drew (device pixels)
    // Points of the audio, quality, RF A and RF B traces in device pixels (an RF trace also holds
    // its closing vertices and the gaps after them), and how many each holds.
    std::array<std::vector<QPointF>, 4> points_;
    std::array<int, 4> counts_{};
    std::unique_ptr<std::array<TraceRaster::Columns, 4>> columns_;
    int levelPoints(std::vector<QPointF>& out, const CharRingBuffer& ring, double w, double h, bool quality) const;
    int rfPoints(std::vector<QPointF>& out, const CharRingBuffer& ring, const CharRingBuffer& other, double w,
                 double h) const;
    void drawDiversity(QImage& target, const QRect& clip, const CharRingBuffer& ring, double ratio);
    void drawAlerts(QImage& target, const QRect& clip, const CharRingBuffer& ring, double ratio);
    // Device pixels of the raster covered by an area of the view.
    QRect devicePixels(const QRect& area) const;
};

// The horizontally scrolling frame around the history view: the view can be made up to eight
// times as wide as the visible area, with the present at the right end.
//
// Thread contract: main thread only.
class EKGScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit EKGScrollView(StripHistoryView::Collaborators collaborators, QWidget* parent = nullptr);
    StripHistoryView* ekg() const { return ekg_; }
    float zoomValue() const { return zoomValue_; }
    // Makes the history view `zoom` times the visible width and the visible height.
    void updateScrollContent(float zoom);
    // Scrolls to the right end (the present).
    void goToEnd();
    // Whether the right end is in view.
    bool atEnd() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    StripHistoryView* ekg_;
    float zoomValue_ = 1.0f;
};

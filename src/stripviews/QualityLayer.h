#pragma once

#include <QColor>
#include <QRectF>

#include <array>

class QPainter;

// The five-segment quality bar of a strip tile: segments below the quality are magenta, the rest
// black, all with a black edge; quality 0 hides the bar; a recording receiver turns every segment
// red. A plain value drawn by its tile.
//
// Thread contract: main thread only.
class QualityLayer {
public:
    static constexpr int kSegments = 5;

    struct Segment {
        QRectF frame;
        QColor fill;  // transparent when hidden
        QColor edge;
    };

    QualityLayer();
    // Segment i takes (i * w / 5, 0, w / 5, h) within the frame (x summed in single precision).
    void setFrame(const QRectF& frame);
    const QRectF& frame() const { return frame_; }
    void setQuality(int n);
    void setRecording(int r);
    const std::array<Segment, kSegments>& layers() const { return layers_; }
    void paint(QPainter& painter) const;

private:
    QRectF frame_;
    std::array<Segment, kSegments> layers_{};
};

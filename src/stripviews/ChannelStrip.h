#pragma once

#include "core/ChannelStripView.h"
#include "stripviews/CSBackground.h"
#include "stripviews/QualityLayer.h"
#include "stripviews/StripGeometry.h"
#include "stripviews/StripGestures.h"
#include "stripviews/StripText.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>

class NotificationCenter;

// The tile of one channel strip (128 x 128): title on a band in the strip's colour, input number,
// player picture, battery and antennas of its receiver, five-segment quality bar, solo border,
// mic-check bar and hard-mute overlay, over a background that shows its warning state.
//
// How a window uses it: the strip core makes one per console strip through the environment's
// makeView (see StripPages::install) and pushes every value through the ChannelStripView
// setters; a page places it in its grid cell. Pointer events become the strip notifications
// ("CSClicked", "CSLongClicked", ...) through StripPointerGesture; setLocator() tells the tile how
// to find its strip in the list.
//
// Drawing: every setter that changes what is shown marks the tile's picture dirty; the picture is
// painted once into a cached image at the painter's device pixel ratio and then only copied, so a
// tile costs nothing per frame until its state changes. A repaint after a change allocates
// nothing: the painter on the cached image stays open between repaints (opening one allocates its
// state), and the texts are laid out into glyph runs when they change (StripText), not when drawn.
//
// Thread contract: main thread only.
class ChannelStrip : public CSBackground, public ChannelStripView {
    Q_OBJECT
public:
    // The tile's gestures post to `notifications` (which outlives the tile).
    ChannelStrip(QWidget* parent, std::shared_ptr<GestureClock> clock, DisplaySettings display,
                 NotificationCenter& notifications);
    ~ChannelStrip() override;

    // Which strip the tile shows, asked at a long click and at a release.
    void setLocator(StripPointerGesture::Locate locate);
    StripPointerGesture& gesture() { return *gesture_; }

    // ---- ChannelStripView
    void updateAppearance(const ChannelStripState& state) override;
    void setTitle(const QString& title) override;
    void setInputChannel(int input) override;
    void setAlternativeInputText(const QString& text) override;
    void setImage(const QByteArray& pictureData) override;
    void removeFromSuperview() override;
    void setChannelColor(const RgbaColor& color) override;
    void setChannelState(quint64 warningCode) override;
    void setBatteryPower(int percent) override;
    void setBatteryMinutes(int minutes) override;
    void setTimeAdded(bool added) override { timeAdded_ = added; }
    void setAntennaData(const QString& letters) override;
    void setQuality(int quality) override;
    void setRecording(int recording) override;
    void removeWireless() override;
    void setLayerOpacity(double opacity) override;

    // Lays the tile out again for the current flip setting (after the display settings change).
    void redraw();
    static QString minsToString(int minutes) { return StripGeometry::minsToString(minutes); }

    // ---- What the tile shows now (for its window and for tests)
    QString title() const { return titleText_; }
    QFont titleFont() const { return titleFont_; }
    QRectF titleFrame() const { return titleFrame_; }
    bool titleTextWhite() const { return titleWhite_; }
    QString inputText() const { return inputText_; }
    QFont inputFont() const { return inputFont_; }
    QColor borderColor() const { return borderColor_; }
    double borderWidth() const { return borderWidth_; }
    QColor micCheckColor() const { return micCheckColor_; }
    bool hardMuteShown() const { return hardMuteShown_; }
    bool batLayerAdded() const { return batLayerAdded_; }
    int batVal() const { return batVal_; }
    int minutes() const { return minutes_; }
    bool timeAdded() const { return timeAdded_; }
    QString batText() const { return batText_; }
    QRectF batteryMeterFrame() const { return meterFrame_; }
    QColor batteryMeterColor() const { return meterColor_; }
    QString antennaText(int label) const { return label == 0 ? ant1_ : ant2_; }
    bool antennaWhite(int label) const { return label == 0 ? ant1White_ : ant2White_; }
    double layerOpacity() const { return layerOpacity_; }
    int currentQuality() const { return currentQuality_; }
    const QualityLayer& qualityLayer() const { return quality_; }
    double pictureOpacity() const { return pictureOpacity_; }
    bool hasPicture() const { return !pictureSource_.isNull(); }
    static QColor soloColor() { return QColor::fromRgbF(27 / 255.0, 1.0, 88 / 255.0); }

    // The tile's picture at the given device pixel ratio, repainted first when its state changed.
    const QImage& tileImage(qreal devicePixelRatio);
    // Paints the tile (without the cache) in the tile's own coordinates.
    void paintTile(QPainter& painter);
    // Copies the part `exposed` (tile coordinates) of the cached picture, made at the painter's
    // device pixel ratio, as the tile's paint does.
    void paintCached(QPainter& painter, const QRect& exposed);
    // Times the cached picture was painted (tests check that unchanged state costs nothing).
    int cachePaints() const { return cachePaints_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void backgroundChanged() override { markDirty(); }

private:
    std::unique_ptr<StripPointerGesture> gesture_;
    StripPointerGesture::Locate locate_;

    QString titleText_ = QStringLiteral(" ");
    QFont titleFont_;
    QRectF titleFrame_;
    StripText titleRun_;
    bool titleWhite_ = false;
    QColor bandColor_;

    QString inputText_;
    QFont inputFont_;
    StripText inputRun_;

    QImage pictureSource_;
    QImage picture_;  // scaled and cropped to the picture frame at pictureScale_
    qreal pictureScale_ = 0;
    double pictureOpacity_ = 0.2;

    QColor borderColor_ = QColor(0, 0, 0, 0);
    double borderWidth_ = 2;
    QColor micCheckColor_ = QColor::fromRgbF(1, 0, 0, 0.5);
    bool hardMuteShown_ = true;

    bool batLayerAdded_ = false;
    int batVal_ = -2;
    int minutes_ = -1;
    bool timeAdded_ = false;
    QString batText_;
    StripText batRun_;
    QRectF meterFrame_;
    QColor meterColor_ = Qt::green;
    QString ant1_, ant2_;
    bool ant1White_ = false, ant2White_ = false;
    StripText ant1Run_, ant2Run_;
    QFont smallFont_;

    int currentQuality_ = 0;
    QualityLayer quality_;
    double layerOpacity_ = 1.0;

    StripGeometry::TileFrames frames_;
    QImage cache_;
    // Open on cache_ from its first repaint until the image is replaced; declared after it, so it
    // ends before the image goes.
    QPainter cachePainter_;
    bool dirty_ = true;
    int cachePaints_ = 0;

    void layoutFrames();
    void markDirty();
    // Repaints the tile's cell of the grid overlay laid over it, when there is one.
    void updateCover();
    void showBattery();
    void hideBattery();
    void applyTitle(const QString& text);
    void scalePicture(qreal dpr);
    void newCache(const QSize& pixels, qreal dpr);
};

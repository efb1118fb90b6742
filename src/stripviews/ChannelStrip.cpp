#include "stripviews/ChannelStrip.h"

#include "core/ChannelStripState.h"
#include "core/ColorHelper.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/StripFonts.h"

#include <QBuffer>
#include <QImageReader>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>

using namespace StripGeometry;

namespace {
const QColor kDarkGrey = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);

// Text drawn in one of the tile's text colours.
void drawCentred(QPainter& painter, const QRectF& frame, const StripText& text, const QColor& color) {
    text.drawCentred(painter, frame, StripArtwork::pen(color, 1));
}
}  // namespace

ChannelStrip::ChannelStrip(QWidget* parent, std::shared_ptr<GestureClock> clock, DisplaySettings display,
                           NotificationCenter& notifications)
    : CSBackground(parent, display) {
    gesture_ =
        std::make_unique<StripPointerGesture>([this] { return locate_ ? locate_() : StripPointerGesture::Strip{}; },
                                              std::move(clock), notifications, display.store());
    // The cached picture covers every pixel of the tile: what lies under it is not painted.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setMouseTracking(false);
    resize(kCellSize, kCellSize);
    smallFont_ = StripFonts::bold(11);
    quality_.setQuality(0);
    layoutFrames();
    applyTitle(QStringLiteral(" "));
    setChannelColor(display_.palette().colorForGroup(0));
}

ChannelStrip::~ChannelStrip() = default;

void ChannelStrip::setLocator(StripPointerGesture::Locate locate) { locate_ = std::move(locate); }

void ChannelStrip::markDirty() {
    dirty_ = true;
    update();
    updateCover();
}

void ChannelStrip::updateCover() {
    // The page's grid overlay is opaque and paints the tiles under it itself, so Qt takes the
    // tile's own update as hidden and paints nothing: the overlay repaints the tile's cell. It is
    // the page's topmost child, so the search ends at once.
    QWidget* page = parentWidget();
    if (!page || isHidden()) return;
    const QObjectList& siblings = page->children();
    for (auto it = siblings.crbegin(); it != siblings.crend(); ++it) {
        auto* cover = qobject_cast<HistoryGridOverlay*>(*it);
        if (!cover) continue;
        if (cover->isVisible()) cover->update(geometry().translated(-cover->pos()));
        return;
    }
}

void ChannelStrip::layoutFrames() {
    frames_ = tileFrames(width(), height(), flipped());
    quality_.setFrame(frames_.quality);
    titleFrame_ = QRectF(frames_.title.x(), titleFrame_.isNull() ? frames_.title.y() : titleFrame_.y(),
                         frames_.title.width(), titleFrame_.isNull() ? frames_.title.height() : titleFrame_.height());
}

void ChannelStrip::resizeEvent(QResizeEvent*) {
    layoutFrames();
    applyTitle(titleText_);
    picture_ = QImage();
    markDirty();
}

// ---- Title, input, colour, picture

void ChannelStrip::applyTitle(const QString& text) {
    titleText_ = trimmedTitle(text);
    const TitleStyle style = titleStyle(titleText_);
    const double band = height() / 4.0 - 5;
    const double h = band * style.heightFactor;
    // The band's bottom edge stays put when the label is shorter.
    const QRectF full = frames_.title;
    titleFrame_ = QRectF(full.x(), full.bottom() - h, full.width(), h);
    titleFont_ = StripFonts::bold(style.pointSize);
    titleRun_.set(titleText_, titleFont_);
}

void ChannelStrip::setTitle(const QString& title) {
    applyTitle(title);
    markDirty();
}

void ChannelStrip::setInputChannel(int input) {
    inputText_ = StripGeometry::inputText(input);
    inputFont_ = StripFonts::bold(inputPointSize(input));
    inputRun_.set(inputText_, inputFont_);
    markDirty();
}

void ChannelStrip::setAlternativeInputText(const QString& text) {
    inputText_ = text;
    inputFont_ = StripFonts::bold(alternativeInputPointSize(text));
    inputRun_.set(inputText_, inputFont_);
    markDirty();
}

void ChannelStrip::setChannelColor(const RgbaColor& color) {
    bandColor_ = QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
    titleWhite_ = titleTextIsWhite(color.red, color.green, color.blue);
    markDirty();
}

void ChannelStrip::setImage(const QByteArray& pictureData) {
    pictureSource_ = QImage();
    picture_ = QImage();
    if (!pictureData.isEmpty()) {
        QBuffer buffer;
        buffer.setData(pictureData);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);  // keeps Qt's allocation limit: pictures are outside input
        pictureSource_ = reader.read();
    }
    pictureOpacity_ = display_.showImages() / 100.0;
    markDirty();
}

void ChannelStrip::scalePicture(qreal dpr) {
    const QSize target = (frames_.picture.size() * dpr).toSize();
    if (pictureSource_.isNull() || target.isEmpty()) return;
    const QImage scaled = pictureSource_.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    picture_ = scaled.copy((scaled.width() - target.width()) / 2, (scaled.height() - target.height()) / 2,
                           target.width(), target.height());
    picture_.setDevicePixelRatio(dpr);
    pictureScale_ = dpr;
}

void ChannelStrip::removeFromSuperview() {
    hide();
    setParent(nullptr);
}

// ---- Warning background

void ChannelStrip::setChannelState(quint64 warningCode) {
    const double before = pictureOpacity_;
    if (warningCode != 0) {
        if (pictureOpacity_ > 0.5) pictureOpacity_ = 0.3;
    } else {
        const double target = display_.showImages() / 100.0;
        if (std::abs(target - pictureOpacity_) > 0.1) pictureOpacity_ = target;
    }
    // The background repaints the tile itself when the code changes.
    CSBackground::setChannelState(warningCode);
    if (pictureOpacity_ != before) markDirty();
}

// ---- Solo border, mic check, hard mute

void ChannelStrip::updateAppearance(const ChannelStripState& state) {
    const int border = display_.channelStripBorder();
    switch (state.channelState()) {
        case ChannelSoloStateOff:
            borderColor_ = QColor::fromRgbF(display_.palette().colorForChannelStripBorder().red,
                                            display_.palette().colorForChannelStripBorder().green,
                                            display_.palette().colorForChannelStripBorder().blue);
            borderWidth_ = border;
            break;
        case ChannelSoloStateSolo:
            borderColor_ = soloColor();
            borderWidth_ = border + 1;
            break;
        case ChannelSoloStateHardSolo:
        case ChannelSoloStateHardSoloGroup:
            borderColor_ = Qt::white;
            borderWidth_ = border + 1;
            break;
        case ChannelSoloStateAutoSolo: {
            QColor c = soloColor();
            c.setAlphaF(0.5f);
            borderColor_ = c;
            borderWidth_ = border + 1;
            break;
        }
        default: break;
    }
    micCheckColor_ = Qt::transparent;
    if (display_.micCheckMode()) {
        const int act = display_.currentAct();
        const auto& checks = state.micChecks();
        if (act >= 0 && size_t(act) < checks.size() && checks[size_t(act)].needsChecking())
            micCheckColor_ =
                checks[size_t(act)].checked() ? QColor::fromRgbF(0, 1, 0, 0.5) : QColor::fromRgbF(1, 0, 0, 0.5);
    }
    setToolTip(display_.micCheckMode() ? QStringLiteral("Long click checks/unchecks") : QString());
    hardMuteShown_ = state.hardMuted();
    markDirty();
}

// ---- Battery and antennas

void ChannelStrip::showBattery() { batLayerAdded_ = true; }

void ChannelStrip::hideBattery() {
    batLayerAdded_ = false;
    batText_.clear();
    batRun_.set(batText_, smallFont_);
    timeAdded_ = false;
}

void ChannelStrip::setBatteryPower(int percent) {
    batVal_ = percent;
    if (percent == -2) {
        hideBattery();
    } else if (percent >= 0) {
        showBattery();
        if (!timeAdded_) {
            batText_ = QStringLiteral("%1%").arg(percent);
            batRun_.set(batText_, smallFont_);
        }
        meterFrame_ = batteryMeterRect(height(), display_.flipChannelStrip(), percent);
        if (!timeAdded_) meterColor_ = percent > display_.batThreshold() ? QColor(Qt::green) : QColor(Qt::red);
    } else if (percent == -1) {
        showBattery();
        meterFrame_.setWidth(0);
        if (meterFrame_.isNull()) meterFrame_ = batteryMeterRect(height(), flipped(), 0);
        batText_ = QStringLiteral("?");
        batRun_.set(batText_, smallFont_);
        timeAdded_ = false;
    } else {
        return;
    }
    markDirty();
}

void ChannelStrip::setBatteryMinutes(int minutes) {
    showBattery();
    minutes_ = minutes;
    timeAdded_ = true;
    batText_ = minsToString(minutes);
    batRun_.set(batText_, smallFont_);
    meterColor_ = minutes > display_.batTimeThreshold() ? QColor(Qt::green) : QColor(Qt::red);
    if (meterFrame_.isNull()) meterFrame_ = batteryMeterRect(height(), flipped(), 0);
    markDirty();
}

void ChannelStrip::setAntennaData(const QString& letters) {
    if (!batLayerAdded_) return;
    const AntennaLabels labels = antennaLabels(letters);
    ant1_ = labels.text1;
    ant2_ = labels.text2;
    ant1White_ = labels.white1;
    ant2White_ = labels.white2;
    ant1Run_.set(ant1_, smallFont_);
    ant2Run_.set(ant2_, smallFont_);
    markDirty();
}

void ChannelStrip::removeWireless() {
    if (batLayerAdded_) hideBattery();
    timeAdded_ = false;
    ant1_.clear();
    ant2_.clear();
    ant1Run_.set(ant1_, smallFont_);
    ant2Run_.set(ant2_, smallFont_);
    markDirty();
}

// ---- Quality

void ChannelStrip::setQuality(int quality) {
    if (quality == currentQuality_) return;
    quality_.setQuality(quality);
    currentQuality_ = quality;
    markDirty();
}

void ChannelStrip::setRecording(int recording) {
    if (recording == currentQuality_) return;
    quality_.setRecording(recording);
    currentQuality_ = recording;
    markDirty();
}

void ChannelStrip::setLayerOpacity(double opacity) {
    if (opacity == layerOpacity_) return;
    layerOpacity_ = opacity;
    // A dimmed tile lets the page show through.
    setAttribute(Qt::WA_OpaquePaintEvent, opacity >= 1.0);
    update();
    updateCover();
}

void ChannelStrip::redraw() {
    updateImages();
    hideBattery();
    meterFrame_ = QRectF();
    layoutFrames();
    applyTitle(titleText_);
    markDirty();
}

// ---- Drawing

void ChannelStrip::paintTile(QPainter& painter) {
    const QRectF bounds(0, 0, width(), height());
    const double w = bounds.width(), h = bounds.height();
    // The background replaces what was there (the last picture, when the cached picture is
    // repainted), so nothing needs clearing first.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, currentImage());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!picture_.isNull() && pictureOpacity_ > 0) {
        painter.setOpacity(pictureOpacity_);
        painter.drawImage(frames_.picture.topLeft(), picture_);
        painter.setOpacity(1.0);
    }
    quality_.paint(painter);
    painter.fillRect(frames_.title, bandColor_);
    if (micCheckColor_.alpha() > 0)
        StripArtwork::drawTranslucentRoundedRect(painter, frames_.micCheck, 4, micCheckColor_, 0);
    if (batLayerAdded_) StripArtwork::paintBattery(painter, w, h, flipped());
    drawCentred(painter, titleFrame_, titleRun_, titleWhite_ ? Qt::white : Qt::black);
    drawCentred(painter, frames_.input, inputRun_, Qt::white);
    drawCentred(painter, frames_.batteryText, batRun_, Qt::white);
    drawCentred(painter, frames_.antenna1, ant1Run_, ant1White_ ? QColor(Qt::white) : kDarkGrey);
    drawCentred(painter, frames_.antenna2, ant2Run_, ant2White_ ? QColor(Qt::white) : kDarkGrey);
    if (batLayerAdded_ && meterFrame_.width() > 0) painter.fillRect(meterFrame_, meterColor_);
    if (hardMuteShown_) StripArtwork::paintHardMute(painter, bounds);
    if (borderWidth_ > 0 && borderColor_.alpha() == 255) {
        painter.setPen(StripArtwork::pen(borderColor_, borderWidth_, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        const double inset = borderWidth_ / 2;
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), 6 - inset / 2, 6 - inset / 2);
    } else if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        // The auto-solo border (see StripArtwork::drawTranslucentRoundedRect).
        StripArtwork::drawTranslucentRoundedRect(painter, bounds, 6 - borderWidth_ / 4, borderColor_, borderWidth_);
    }
}

void ChannelStrip::newCache(const QSize& pixels, qreal dpr) {
    if (cachePainter_.isActive()) cachePainter_.end();
    cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(dpr);
    dirty_ = true;
}

const QImage& ChannelStrip::tileImage(qreal dpr) {
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (cache_.size() != pixels || cache_.devicePixelRatio() != dpr) newCache(pixels, dpr);
    if (!dirty_ || pixels.isEmpty()) return cache_;
    if (!pictureSource_.isNull() && (picture_.isNull() || pictureScale_ != dpr)) scalePicture(dpr);
    // Painted with an alpha channel (text and edges blend as on any page), then marked opaque:
    // the background covers the whole tile, and an opaque picture is copied onto the page
    // instead of blended. The open painter keeps the format it began with. A copy of the picture
    // taken by a caller is a deep one while the painter is open (Qt copies an image being
    // painted), so a repaint never shows through it.
    cache_.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    if (!cachePainter_.isActive()) {
        cachePainter_.begin(&cache_);
        cachePainter_.setRenderHint(QPainter::Antialiasing, true);
        cachePainter_.setRenderHint(QPainter::TextAntialiasing, true);
    }
    // paintTile sets the pen and brush before each use and leaves the opacity at 1 and the
    // composition mode at SourceOver.
    paintTile(cachePainter_);
    cache_.reinterpretAsFormat(QImage::Format_RGB32);
    dirty_ = false;
    ++cachePaints_;
    return cache_;
}

void ChannelStrip::paintCached(QPainter& painter, const QRect& exposed) {
    // The ratio of the pixels actually painted: a widget rendered into an image of another ratio
    // (QWidget::render, the viewer's pictures) paints that image's pixels, not its screen's.
    const QPaintEngine* engine = painter.paintEngine();
    const QPaintDevice* target = engine && engine->paintDevice() ? engine->paintDevice() : painter.device();
    const qreal dpr = target->devicePixelRatioF();
    const QImage& image = tileImage(dpr);
    if (layerOpacity_ < 1.0) painter.setOpacity(layerOpacity_);
    // Only the part asked for: a trace frame repaints a band of the tile, not all of it.
    const QRect part = exposed & rect();
    painter.drawImage(part, image, QRectF(part.x() * dpr, part.y() * dpr, part.width() * dpr, part.height() * dpr));
}

void ChannelStrip::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    paintCached(painter, event->rect());
}

// ---- Pointer

void ChannelStrip::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    gesture_->press();
    event->accept();
}

void ChannelStrip::mouseReleaseEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    gesture_->release(event->modifiers().testFlag(Qt::ShiftModifier));
    event->accept();
}

void ChannelStrip::mouseMoveEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    // While the button is held the pointer belongs to the tile and no leave event comes: a move
    // outside counts as leaving.
    if (!rect().contains(event->position().toPoint()) && gesture_->holdsTimer()) gesture_->exited();
    QWidget::mouseMoveEvent(event);
}

void ChannelStrip::leaveEvent(QEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    gesture_->exited();
    QWidget::leaveEvent(event);
}

// The strip tile: what its setters keep, and its picture checked pixel by pixel at computed places.

#include "core/ChannelStripState.h"
#include "platform/NotificationCenter.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/StripText.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QStaticText>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Colour distance per channel (antialiased edges aside, the tile paints exact colours).
bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor over(QColor top, double alpha, QColor bottom) {
    return QColor(int(std::lround(top.red() * alpha + bottom.red() * (1 - alpha))),
                  int(std::lround(top.green() * alpha + bottom.green() * (1 - alpha))),
                  int(std::lround(top.blue() * alpha + bottom.blue() * (1 - alpha))));
}

// A pixel at a point given in device-independent pixels.
QColor pixelAt(ChannelStrip& tile, double dpr, double x, double y) {
    const QImage& image = tile.tileImage(dpr);
    return image.pixelColor(int(x * dpr), int(y * dpr));
}

struct TileFixture : ::testing::Test {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    ChannelStripState state{4};
    void SetUp() override {
        settings.setChannelStripBorder(2);
        settings.setMicCheckMode(false);
        settings.setFlipChannelStrip(false);
        settings.setBatThreshold(30);
        settings.setBatTimeThreshold(90);
        settings.setShowImages(15);
    }
};

}  // namespace

TEST_F(TileFixture, SoloBorderPerState) {
    const QColor background = StripArtwork::backgroundColor(0);
    const QColor solo = ChannelStrip::soloColor();
    struct Case {
        quint64 state;
        QColor color;
        double alpha;
        double width;
    } cases[] = {
        {ChannelSoloStateOff, QColor::fromRgbF(0.5, 0.5, 0.5), 1.0, 2},
        {ChannelSoloStateSolo, solo, 1.0, 3},
        {ChannelSoloStateHardSolo, Qt::white, 1.0, 3},
        {ChannelSoloStateHardSoloGroup, Qt::white, 1.0, 3},
        {ChannelSoloStateAutoSolo, solo, 0.5, 3},
    };
    for (double dpr : {1.0, 2.0}) {
        for (const Case& c : cases) {
            ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                              NotificationCenter::defaultCenter());
            state.setChannelState(c.state);
            tile.updateAppearance(state);
            EXPECT_DOUBLE_EQ(tile.borderWidth(), c.width);
            const QColor expected = over(c.color, c.alpha, background);
            // inside the border on the left edge, halfway down, and on the top edge
            EXPECT_TRUE(near(pixelAt(tile, dpr, 1, 64), expected))
                << "state " << c.state << " dpr " << dpr << " got " << pixelAt(tile, dpr, 1, 64).name().toStdString();
            EXPECT_TRUE(near(pixelAt(tile, dpr, 64, 1), expected)) << "state " << c.state;
            // the border is as wide as the state says: just inside it the tile shows its background
            EXPECT_TRUE(near(pixelAt(tile, dpr, c.width + 0.5, 64), background)) << "state " << c.state;
        }
    }
    // A value outside the states leaves the border as it was.
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    state.setChannelState(ChannelSoloStateSolo);
    tile.updateAppearance(state);
    state.setChannelState(9);
    tile.updateAppearance(state);
    EXPECT_EQ(tile.borderColor(), solo);
}

TEST_F(TileFixture, WarningBackgroundAndHardMute) {
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    // a new tile shows the hard-mute overlay until its first appearance update
    EXPECT_TRUE(tile.hardMuteShown());
    const QColor muted = pixelAt(tile, 1, 64, 60);
    tile.updateAppearance(state);
    EXPECT_FALSE(tile.hardMuteShown());
    for (quint64 code : {1, 2, 3, 0}) {
        tile.setChannelState(code);
        EXPECT_TRUE(near(pixelAt(tile, 1, 64, 60), StripArtwork::backgroundColor(code))) << code;
        EXPECT_TRUE(near(pixelAt(tile, 2, 64, 60), StripArtwork::backgroundColor(code))) << code;
    }
    EXPECT_FALSE(near(muted, StripArtwork::backgroundColor(0)));
    // a code outside 0..3 is stored but keeps the background
    tile.setChannelState(3);
    tile.setChannelState(5);
    EXPECT_EQ(tile.channelState(), 5u);
    EXPECT_TRUE(near(pixelAt(tile, 1, 64, 60), StripArtwork::backgroundColor(3)));
    tile.setChannelState(0);
    state.setHardMuted(true);
    tile.updateAppearance(state);
    EXPECT_TRUE(near(pixelAt(tile, 1, 64, 60), muted, 4));
}

TEST_F(TileFixture, BatteryMeterAndLabel) {
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.updateAppearance(state);
    const QColor background = StripArtwork::backgroundColor(0);
    // hidden at first: no meter where it would be
    EXPECT_TRUE(near(pixelAt(tile, 1, 77, 14), background));
    struct Case {
        int percent;
        QColor color;
        double width;
    } cases[] = {{100, Qt::green, 13},
                 {31, Qt::green, 4.03},
                 {30, Qt::red, 3.9},
                 {57, Qt::green, 7.41},
                 {116, Qt::green, 13}};  // beyond the scale: the label says so, the meter stops full
    for (const Case& c : cases) {
        tile.setBatteryPower(c.percent);
        EXPECT_TRUE(tile.batLayerAdded());
        EXPECT_EQ(tile.batText(), QStringLiteral("%1%").arg(c.percent));
        EXPECT_NEAR(tile.batteryMeterFrame().width(), c.width, 1e-4);
        for (double dpr : {1.0, 2.0}) {
            EXPECT_TRUE(near(pixelAt(tile, dpr, 76.5, 14), c.color)) << c.percent << " dpr " << dpr;
            // right of the meter's end the outline's inside shows the background
            if (c.width < 12) {
                EXPECT_TRUE(near(pixelAt(tile, dpr, 76 + c.width + 1.2, 14), background)) << c.percent;
            }
            // where a 116 % meter would still run, nothing green is drawn
            EXPECT_FALSE(near(pixelAt(tile, dpr, 76 + 14.5, 14), Qt::green)) << c.percent << " dpr " << dpr;
        }
    }
    // minutes take the label and the colour; the width follows the percentage
    tile.setBatteryMinutes(90);
    tile.setBatteryPower(80);
    EXPECT_EQ(tile.batText(), QStringLiteral("1:30"));
    EXPECT_EQ(tile.batteryMeterColor(), QColor(Qt::red));
    EXPECT_NEAR(tile.batteryMeterFrame().width(), 10.4, 1e-4);
    tile.setBatteryMinutes(91);
    EXPECT_EQ(tile.batteryMeterColor(), QColor(Qt::green));
    // unknown: "?" and no meter
    tile.setBatteryPower(-1);
    EXPECT_EQ(tile.batText(), QStringLiteral("?"));
    EXPECT_FALSE(tile.timeAdded());
    EXPECT_TRUE(near(pixelAt(tile, 1, 76.5, 14), background));
    // no receiver: everything goes; antenna data is then ignored
    tile.setBatteryPower(-2);
    EXPECT_FALSE(tile.batLayerAdded());
    EXPECT_TRUE(tile.batText().isEmpty());
    tile.setAntennaData(QStringLiteral("AB"));
    EXPECT_TRUE(tile.antennaText(0).isEmpty());
    // other negative values change only the stored value
    tile.setBatteryPower(50);
    tile.setBatteryPower(-7);
    EXPECT_EQ(tile.batVal(), -7);
    EXPECT_EQ(tile.batText(), QStringLiteral("50%"));
}

TEST_F(TileFixture, FlippedBatteryMeter) {
    settings.setFlipChannelStrip(true);
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.updateAppearance(state);
    tile.setBatteryPower(100);
    EXPECT_EQ(tile.batteryMeterFrame(), QRectF(76, 113, 13, 6));
    EXPECT_TRUE(near(pixelAt(tile, 2, 80, 116), Qt::green));
}

TEST_F(TileFixture, QualityBar) {
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.updateAppearance(state);
    const QColor magenta = QColor::fromRgbF(1, 0, 1);
    const QColor background = StripArtwork::backgroundColor(0);
    auto segmentCentre = [](int i) { return QPointF(i * 128.0 / 5 + 12.8, 98.5); };
    for (int q : {0, 1, 3, 5, 7}) {
        tile.setQuality(q);
        for (double dpr : {1.0, 2.0}) {
            for (int i = 0; i < 5; ++i) {
                const QPointF p = segmentCentre(i);
                const QColor expected = q == 0 ? background : (i < q ? magenta : QColor(Qt::black));
                EXPECT_TRUE(near(pixelAt(tile, dpr, p.x(), p.y()), expected)) << "quality " << q << " segment " << i;
            }
        }
    }
    // one shared value: recording 5 after quality 5 does nothing; recording 1 after 0 turns red
    tile.setQuality(5);
    const int paints = tile.cachePaints();
    tile.setRecording(5);
    EXPECT_EQ(tile.cachePaints(), paints);
    tile.setQuality(0);
    tile.setRecording(1);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(near(pixelAt(tile, 1, segmentCentre(i).x(), 98.5), Qt::red)) << i;
}

TEST_F(TileFixture, MicCheckBar) {
    settings.setMicCheckMode(true);
    settings.setCurrentAct(0);
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    const QColor background = StripArtwork::backgroundColor(0);
    state.micChecks()[0].setNeedsChecking(true);
    state.micChecks()[0].setChecked(false);
    tile.updateAppearance(state);
    EXPECT_TRUE(near(pixelAt(tile, 1, 64, 14), over(Qt::red, 0.5, background)));
    EXPECT_EQ(tile.toolTip(), QStringLiteral("Long click checks/unchecks"));
    state.micChecks()[0].setChecked(true);
    tile.updateAppearance(state);
    EXPECT_TRUE(near(pixelAt(tile, 1, 64, 14), over(Qt::green, 0.5, background)));
    settings.setMicCheckMode(false);
    tile.updateAppearance(state);
    EXPECT_TRUE(near(pixelAt(tile, 1, 64, 14), background));
    EXPECT_TRUE(tile.toolTip().isEmpty());
}

TEST_F(TileFixture, TitleInputAndPicture) {
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.setTitle(QStringLiteral("  Lead vocal  "));
    EXPECT_EQ(tile.title(), QStringLiteral("Lead vocal"));
    EXPECT_EQ(tile.titleFont().pixelSize(), 16);
    EXPECT_NEAR(tile.titleFrame().height(), 0.85 * 27, 1e-9);
    EXPECT_DOUBLE_EQ(tile.titleFrame().bottom(), 128);
    tile.setTitle(QString());
    EXPECT_EQ(tile.title(), QStringLiteral(" "));
    tile.setInputChannel(99);
    EXPECT_EQ(tile.inputText(), QStringLiteral("100"));
    EXPECT_EQ(tile.inputFont().pixelSize(), 10);
    tile.updateAppearance(state);
    tile.setChannelColor({0, 0, 1, 1});
    EXPECT_TRUE(tile.titleTextWhite());
    // the title band takes the strip colour
    EXPECT_TRUE(near(pixelAt(tile, 1, 3, 126.5 - 20), Qt::blue));
    tile.setChannelColor({0, 1, 0, 1});
    EXPECT_FALSE(tile.titleTextWhite());

    // a picture: shown at showImages / 100, dimmed by a warning only when it is strong
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    settings.setShowImages(80);
    tile.updateAppearance(state);
    tile.setImage(png);
    EXPECT_TRUE(tile.hasPicture());
    EXPECT_DOUBLE_EQ(tile.pictureOpacity(), 0.8);
    EXPECT_TRUE(near(pixelAt(tile, 2, 64, 60), over(Qt::red, 0.8, StripArtwork::backgroundColor(0))));
    tile.setChannelState(1);
    EXPECT_DOUBLE_EQ(tile.pictureOpacity(), 0.3);
    tile.setChannelState(0);
    EXPECT_DOUBLE_EQ(tile.pictureOpacity(), 0.8);
    // data that is no picture shows none
    tile.setImage(QByteArray("not a picture"));
    EXPECT_FALSE(tile.hasPicture());
}

TEST_F(TileFixture, UnchangedStateCostsNoRepaint) {
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.updateAppearance(state);
    tile.tileImage(1);
    const int paints = tile.cachePaints();
    tile.tileImage(1);
    tile.setQuality(0);  // same value
    tile.setChannelState(0);  // same code
    tile.tileImage(1);
    EXPECT_EQ(tile.cachePaints(), paints);
    tile.setQuality(2);
    tile.tileImage(1);
    EXPECT_EQ(tile.cachePaints(), paints + 1);
    // the widget paints the same picture as the cache
    QImage rendered(128, 128, QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    tile.render(&rendered);
    EXPECT_EQ(rendered.pixelColor(12, 98), tile.tileImage(1).pixelColor(12, 98));
}

namespace {

// A tile as the bench and a show have it: title, input, receiver values, quality.
void setUpTile(ChannelStrip& tile, ChannelStripState& state) {
    tile.setTitle(QStringLiteral("Kick"));
    tile.setInputChannel(11);
    tile.updateAppearance(state);
    tile.setBatteryPower(57);
    tile.setAntennaData(QStringLiteral("AB"));
    tile.setQuality(3);
}

}  // namespace

TEST_F(TileFixture, RepaintedPictureFollowsEveryChange) {
    // The picture is repainted in place with one painter kept open and texts laid out in advance:
    // after each change it must be the picture of a tile made fresh with the same values, and
    // differ from the picture before.
    struct Case {
        const char* name;
        std::function<void(ChannelStrip&, ChannelStripState&)> change;
    } cases[] = {
        {"title, same font", [](ChannelStrip& t, ChannelStripState&) { t.setTitle(QStringLiteral("Snare")); }},
        {"title, new font size",
         [](ChannelStrip& t, ChannelStripState&) { t.setTitle(QStringLiteral("Backing vocal 2")); }},
        {"input, same font", [](ChannelStrip& t, ChannelStripState&) { t.setInputChannel(12); }},
        {"input, new font size", [](ChannelStrip& t, ChannelStripState&) { t.setInputChannel(120); }},
        {"alternative input", [](ChannelStrip& t, ChannelStripState&) { t.setAlternativeInputText("AUX"); }},
        {"battery", [](ChannelStrip& t, ChannelStripState&) { t.setBatteryPower(12); }},
        {"battery minutes", [](ChannelStrip& t, ChannelStripState&) { t.setBatteryMinutes(75); }},
        {"antennas", [](ChannelStrip& t, ChannelStripState&) { t.setAntennaData(QStringLiteral("A")); }},
        {"no receiver", [](ChannelStrip& t, ChannelStripState&) { t.removeWireless(); }},
        {"strip colour",
         [](ChannelStrip& t, ChannelStripState&) {
             t.setChannelColor({0, 0, 1, 1});
         }},
        {"solo",
         [](ChannelStrip& t, ChannelStripState& s) {
             s.setChannelState(ChannelSoloStateSolo);
             t.updateAppearance(s);
         }},
        {"auto solo (a translucent border)",
         [](ChannelStrip& t, ChannelStripState& s) {
             s.setChannelState(ChannelSoloStateAutoSolo);
             t.updateAppearance(s);
         }},
        {"mic check",
         [](ChannelStrip& t, ChannelStripState& s) {
             UserSettingsManager::sharedInstance().setMicCheckMode(true);
             UserSettingsManager::sharedInstance().setCurrentAct(0);
             s.micChecks()[0].setNeedsChecking(true);
             t.updateAppearance(s);
         }},
        {"hard mute",
         [](ChannelStrip& t, ChannelStripState& s) {
             s.setHardMuted(true);
             t.updateAppearance(s);
         }},
        {"warning", [](ChannelStrip& t, ChannelStripState&) { t.setChannelState(2); }},
        {"quality", [](ChannelStrip& t, ChannelStripState&) { t.setQuality(5); }},
    };
    for (double dpr : {1.0, 2.0}) {
        for (const Case& c : cases) {
            settings.setMicCheckMode(false);
            ChannelStripState tileState(4), freshState(4);
            ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                              NotificationCenter::defaultCenter());
            setUpTile(tile, tileState);
            const QImage before = tile.tileImage(dpr).copy();  // a deep copy: the tile keeps its pixels
            c.change(tile, tileState);
            ChannelStrip fresh(nullptr, GestureClock::system(), DisplaySettings::standard(),
                               NotificationCenter::defaultCenter());
            setUpTile(fresh, freshState);
            c.change(fresh, freshState);
            const QImage& after = tile.tileImage(dpr);
            EXPECT_NE(after, before) << c.name << " dpr " << dpr;
            EXPECT_EQ(after, fresh.tileImage(dpr)) << c.name << " dpr " << dpr;
        }
    }
}

TEST_F(TileFixture, PageCopiesThePictureWhileItsPainterIsOpen) {
    // The painter on the tile's picture stays open between repaints; a page still copies the
    // picture, at each pixel ratio, before and after a repaint.
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    setUpTile(tile, state);
    for (double dpr : {1.0, 2.0}) {
        for (quint64 warning : {0, 3}) {
            tile.setChannelState(warning);
            const QImage& picture = tile.tileImage(dpr);
            QImage page(picture.size(), QImage::Format_RGB32);
            page.setDevicePixelRatio(dpr);
            page.fill(Qt::magenta);
            {
                QPainter painter(&page);
                tile.paintCached(painter, QRect(0, 0, 128, 128));
            }
            EXPECT_EQ(page, picture) << "dpr " << dpr << " warning " << warning;
        }
    }
}

TEST_F(TileFixture, KeptPictureIsNotPaintedOver) {
    // A caller that keeps the picture (an implicitly shared copy) keeps what it got.
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    setUpTile(tile, state);
    const QImage kept = tile.tileImage(2);
    const QImage keptPixels = kept.copy();
    tile.setTitle(QStringLiteral("Snare"));
    tile.setChannelState(3);
    EXPECT_NE(tile.tileImage(2), keptPixels);
    EXPECT_EQ(kept, keptPixels);
    EXPECT_TRUE(near(pixelAt(tile, 2, 64, 60), StripArtwork::backgroundColor(3)));
}

TEST_F(TileFixture, TextIsDrawnAsQtDrawsItAtEachPixelRatio) {
    // The texts are drawn from glyph runs laid out once; they must match Qt's own text drawing
    // of the same string, font and place, at a pixel ratio of 2 too (glyphs rasterised at the
    // device's scale, not scaled up).
    ChannelStrip tile(nullptr, GestureClock::system(), DisplaySettings::standard(),
                      NotificationCenter::defaultCenter());
    tile.updateAppearance(state);
    tile.setChannelColor({1, 1, 1, 1});
    // The last is longer than one glyph run is drawn at once (its parts meet in the middle).
    const QString titles[] = {QStringLiteral("Kick"), QStringLiteral("Lead vocal"), QStringLiteral("Backing vocal 2"),
                              QStringLiteral("Choir ").repeated(43)};
    for (const QString& title : titles) {
        tile.setTitle(title);
        for (double dpr : {1.0, 2.0}) {
            const QImage& picture = tile.tileImage(dpr);
            QImage expected(picture.size(), QImage::Format_ARGB32_Premultiplied);
            expected.setDevicePixelRatio(dpr);
            expected.fill(Qt::white);
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setFont(tile.titleFont());
                painter.setPen(Qt::black);
                QStaticText text(tile.title());
                text.setTextFormat(Qt::PlainText);
                text.prepare(QTransform(), tile.titleFont());
                const QRectF frame = tile.titleFrame();
                painter.drawStaticText(QPointF(frame.x() + (frame.width() - text.size().width()) / 2,
                                               frame.y() + (frame.height() - text.size().height()) / 2),
                                       text);
            }
            // Compared inside the band, clear of the border's rounded corners.
            const QRect band = QRectF(tile.titleFrame().adjusted(8, 1, -8, -4)).toRect();
            int inked = 0, off = 0, pixels = 0, worst = 0;
            for (int y = int(band.top() * dpr); y < int(band.bottom() * dpr); ++y)
                for (int x = int(band.left() * dpr); x < int(band.right() * dpr); ++x) {
                    const QColor got = picture.pixelColor(x, y), want = expected.pixelColor(x, y);
                    const int diff = std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                                               std::abs(got.blue() - want.blue())});
                    worst = std::max(worst, diff);
                    off += diff > 2;
                    ++pixels;
                    if (want.lightness() < 64) ++inked;
                }
            // Pixel for pixel the same; far from the origin (the long title starts some 700 pixels
            // left of the tile) a glyph position may round to the next 1/64 pixel and a glyph or two
            // take the next subpixel place. Glyphs drawn at the wrong scale would differ throughout.
            const bool longTitle = title.size() > 100;
            EXPECT_LE(off, longTitle ? pixels / 50 : 0) << title.size() << " characters, dpr " << dpr << ": " << off
                                                        << " of " << pixels << " pixels differ, by up to " << worst;
            EXPECT_GT(inked, 20 * dpr * dpr) << title.toStdString() << " dpr " << dpr;
        }
    }
}

// A tile lays out only what it can show: the work for a title of any length is bounded by
// kMaxShownLength characters, and the first characters are the ones shown.
TEST(StripTextBound, LaysOutOnlyWhatATileShows) {
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    const qsizetype max = StripText::kMaxShownLength;
    struct Case {
        qsizetype length;
        qsizetype shown;
    } cases[] = {{0, 0}, {12, 12}, {max, max}, {max + 1, max}, {4 * max, max}, {4 * 1024 * 1024, max}};
    for (const Case& c : cases) {
        StripText text;
        text.set(QString(c.length, QLatin1Char('W')), font);
        EXPECT_EQ(text.shownLength(), c.shown) << c.length;
    }
    // Shown the same as the bounded text alone: pixels of a long title equal those of its start.
    const auto picture = [&](const QString& title) {
        StripText text;
        text.set(title, font);
        QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        text.drawCentred(painter, QRectF(0, 0, 400, 40), QPen(Qt::white));
        return image;
    };
    const QString start = QString(max, QLatin1Char('x'));
    EXPECT_EQ(picture(start + QString(100000, QLatin1Char('y'))), picture(start));
}

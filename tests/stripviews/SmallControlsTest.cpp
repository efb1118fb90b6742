// The small controls shared by the windows, and the load window.

#include "core/PerformanceManager.h"
#include "core/UserSettingsManager.h"
#include "stripviews/SmallControls.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QImage>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace {
// Counts how often the button reports a short and a long click.
struct Calls : LongClickButtonDelegate {
    int clicks = 0;
    int longClicks = 0;
    void LongClickButtonClicked(LongClickButton*) override { ++clicks; }
    void LongClickButtonLongClicked(LongClickButton*) override { ++longClicks; }
};
}  // namespace

// A 90 px selector splits into thirds. Up to 29.9 gives tool 0, 30 through 60 gives tool 1, and
// past 60 gives tool 2. Each press stores the tool in the shared settings and shows it.
TEST(SmallControls, ToolSelectorThirds) {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    ToolSelector selector(nullptr, true, DisplaySettings::standard());
    selector.resize(90, 30);
    EXPECT_EQ(selector.shownTool(), 0);
    struct Case {
        double x;
        int tool;
    } cases[] = {{0, 0}, {29.9, 0}, {30, 1}, {45, 1}, {60, 1}, {60.1, 2}, {89, 2}};
    for (const Case& c : cases) {
        selector.pressAt(c.x);
        EXPECT_EQ(settings.selectedTool(), c.tool) << c.x;
        EXPECT_EQ(selector.shownTool(), c.tool) << c.x;
    }
    // Once inactive, a press changes nothing: the setting stays at 2 from the last case.
    selector.setIsActive(false);
    selector.pressAt(5);
    EXPECT_EQ(settings.selectedTool(), 2);
    // a tool number outside 0..2 is stored but not shown
    selector.selectTool(7);
    EXPECT_EQ(settings.selectedTool(), 7);
    EXPECT_EQ(selector.shownTool(), 2);
    // Built with false as its second argument, the selector shows no tool (-1).
    ToolSelector bare(nullptr, false, DisplaySettings::standard());
    EXPECT_EQ(bare.shownTool(), -1);
}

// The manual clock stands in for real time, so the hold length is exact. A 0.4 s hold is a click
// and 0.6 s a long click, while a disabled button reports neither.
TEST(SmallControls, LongClickButtonTable) {
    auto clock = std::make_shared<ManualGestureClock>();
    struct Case {
        double held;
        bool enabled;
        int clicks, longClicks;
    } cases[] = {{0.4, true, 1, 0}, {0.6, true, 0, 1}, {0.6, false, 0, 0}, {0.1, false, 0, 0}};
    for (const Case& c : cases) {
        Calls calls;
        LongClickButton button(nullptr, clock);
        button.setDelegate(&calls);
        button.setEnabled(c.enabled);
        button.press();
        clock->advance(c.held);
        button.release();
        // The counts are read a further clock second after release, not at the release itself.
        clock->advance(1);
        EXPECT_EQ(calls.clicks, c.clicks) << c.held << " enabled " << c.enabled;
        EXPECT_EQ(calls.longClicks, c.longClicks) << c.held << " enabled " << c.enabled;
    }
}

// The number ties a field to a setting. Field 22 is RF A: its "OFF" text is replaced at creation
// because the setting is on, and each toggle flips both the setting and the word.
TEST(SmallControls, ClickableTextFieldSwitchesItsSetting) {
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    settings.setShowRFA(true);
    ClickableTextField rfA(22, QStringLiteral("RF A OFF"), nullptr, DisplaySettings::standard());
    EXPECT_EQ(rfA.text(), QStringLiteral("RF A ON"));  // the text follows the setting at creation
    rfA.toggle();
    EXPECT_EQ(rfA.text(), QStringLiteral("RF A OFF"));
    EXPECT_FALSE(settings.showRFA());
    rfA.toggle();
    EXPECT_TRUE(settings.showRFA());
    settings.setShowQuality(false);
    // Field 42 has no ON/OFF word, so its text stays while the quality setting still flips. Field
    // 99's text flips from ON to OFF.
    ClickableTextField plain(42, QStringLiteral("Quality"), nullptr, DisplaySettings::standard());
    plain.toggle();
    EXPECT_EQ(plain.text(), QStringLiteral("Quality"));
    EXPECT_TRUE(settings.showQuality());
    ClickableTextField other(99, QStringLiteral("Thing ON"), nullptr, DisplaySettings::standard());
    other.toggle();
    EXPECT_EQ(other.text(), QStringLiteral("Thing OFF"));
}

// The lock view must follow its window's size.
TEST(SmallControls, LockViewCoversTheWindow) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    auto* lock = new LockView(&window);
    lock->show();
    window.resize(300, 150);
    // sendPostedEvents delivers the queued resize first; without it the geometry would still be
    // 200 by 100.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(lock->geometry(), QRect(0, 0, 300, 150));
    QImage image(300, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    lock->render(&image);
    const QColor veil = LockView::veilColor();
    // The veil is blended over white per channel as value * alpha + 255 * (1 - alpha). For
    // example, red 0 at alpha 0.5 gives 127.
    const QColor expected(int(veil.red() * veil.alphaF() + 255 * (1 - veil.alphaF())),
                          int(veil.green() * veil.alphaF() + 255 * (1 - veil.alphaF())),
                          int(veil.blue() * veil.alphaF() + 255 * (1 - veil.alphaF())));
    EXPECT_NEAR(image.pixelColor(290, 140).red(), expected.red(), 2);
    EXPECT_NEAR(image.pixelColor(5, 5).green(), expected.green(), 2);
}

TEST(SmallControls, LoadWindowRefreshesWhileShown) {
    PerformanceManager meter;
    PerformanceViewController window(meter);
    EXPECT_FALSE(window.refreshing());
    meter.setMix(0.25f);
    meter.setScpUI(3.0f);  // longer than its period: a full bar
    meter.setStream(0.5f);
    window.show();
    EXPECT_TRUE(window.refreshing());
    // The bars fill on a later refresh, not at show(), hence the wait.
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return window.audio()->value() == 250; }));
    EXPECT_EQ(window.scp()->value(), PerformanceViewController::kScale);
    EXPECT_EQ(window.stream()->value(), 500);
    window.hide();
    EXPECT_FALSE(window.refreshing());
}

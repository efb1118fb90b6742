// What the main window shows of every strip state, as the window system gets it: after each
// change the window's backing store (what the screen shows; the offscreen platform's window grab
// reads it) must equal a fresh full repaint of the same window. A tile that changes under the
// level-history grid, which paints the tiles itself, shows here when the grid repaints too little.
#include <gtest/gtest.h>

#include "OneGroupSnapshots.h"
#include "TestSupport.h"
#include "app/shell/ui/MainWindow.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/ChannelStripState.h"
#include "core/StripSnapshot.h"
#include "core/UserSettingsManager.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/HistoryGridOverlay.h"
#include "stripviews/GroupButton.h"
#include "stripviews/StripPages.h"
#include "stripviews/StripTiles.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QBackingStore>

#include <functional>

namespace {

struct StripWindow {
    std::unique_ptr<ChannelStripManager> strips;
    OneGroupSnapshots groups{1003, 1004};  // group 1: strips 4 and 5
    std::unique_ptr<MainWindow> window;
    QString folder;

    StripWindow() {
        ChannelStripManager::Hooks hooks;
        hooks.bypassMIDI = [] { return true; };
        hooks.actAsClient = [] { return false; };
        strips = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks,
                                                       ChannelStripEnvironment::standalone());
        strips->setSnapshots(&groups);
        strips->list().environment()->makeView = StripTiles::factory(*strips, DisplaySettings::standard());
        window = std::make_unique<MainWindow>(*strips, nullptr, DisplaySettings::standard(),
                                              ReceiverSettings::standard(), LevelDisplayFeed::Collaborators{});
        ChannelStripList list;
        for (int i = 0; i < 12; ++i) {
            auto strip = ChannelStripController::init(strips->list().environment(), [i] { return quint32(1000 + i); });
            strip->model().setName(QStringLiteral("S%1").arg(i + 1));
            // The last tiles show three-digit inputs.
            strip->model().setAudioInput(i < 9 ? i : 99 + i);
            list.push_back(strip);
        }
        strips->list().setChannelStripControllers(list);
        window->resize(900, 640);
        window->show();
        window->placeStripViews();
        window->screenResize();
        const qreal dpr = window->devicePixelRatioF();
        folder = QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/strip-states-dpr%1").arg(dpr);
        QDir().mkpath(folder);
        settle();
    }
    ~StripWindow() {
        UserSettingsManager& s = UserSettingsManager::sharedInstance();
        s.setMicCheckMode(false);
        s.setIsLocked(false);
    }

    ChannelStripController& strip(int position) { return *strips->list().channelStripControllers()[size_t(position)]; }
    ChannelStrip& tile(int position) { return *dynamic_cast<ChannelStrip*>(strip(position).view()); }
    void redraw(int position) { tile(position).updateAppearance(strip(position).state()); }

    // One 20 Hz frame of the grid (silent strips but one), then the window's updates.
    void settle() {
        HistoryGridOverlay* grid = window->findChild<HistoryGridOverlay*>(QStringLiteral("ekgA"));
        if (grid) {
            grid->levels()[2] = 70;
            strips->hooks().drawChannels();
        }
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        // A timer that fired in the last pass (a slow, loaded run reaches more of them) may have
        // posted repaints that pass did not deliver yet: deliver them before the window is grabbed.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();
    }

    // What the screen shows now, and the same window painted afresh.
    QImage shown() const {
        // The window's backing store: what the window system is given to show.
        QPaintDevice* store = window->backingStore()->paintDevice();
        if (!store || store->devType() != QInternal::Image) return {};
        return static_cast<QImage*>(store)->convertToFormat(QImage::Format_RGB32);
    }
    QImage fresh() const {
        const qreal dpr = window->devicePixelRatioF();
        QImage image((QSizeF(window->size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::black);
        window->render(&image);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    // Pixels that differ by more than a rounding step; both pictures saved under `name`.
    int differences(const QString& name) {
        const QImage a = shown();
        const QImage b = fresh();
        a.save(folder + QStringLiteral("/%1.png").arg(name));
        if (a.size() != b.size()) {
            std::printf("%s: shown %dx%d, fresh %dx%d\n", qPrintable(name), a.width(), a.height(), b.width(),
                        b.height());
            return -1;
        }
        QImage diff(a.size(), QImage::Format_RGB32);
        diff.fill(Qt::black);
        int count = 0;
        for (int y = 0; y < a.height(); ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                if (std::abs(qRed(p[x]) - qRed(q[x])) > 2 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 2 ||
                    std::abs(qBlue(p[x]) - qBlue(q[x])) > 2) {
                    ++count;
                    diff.setPixel(x, y, qRgb(255, 0, 255));
                }
            }
        }
        if (count > 0) {
            b.save(folder + QStringLiteral("/%1-fresh.png").arg(name));
            diff.save(folder + QStringLiteral("/%1-diff.png").arg(name));
        }
        return count;
    }
};

}  // namespace

// Runs at the pixel ratio of the process: 1 under ctest, 2 when started by the test below.
TEST(StripStatesOnWindow, EveryStateShowsAsAFreshRepaintWouldShowIt) {
    StripWindow w;
    UserSettingsManager& settings = UserSettingsManager::sharedInstance();
    std::printf("device pixel ratio %g\n", w.window->devicePixelRatioF());
    ASSERT_NE(w.window->findChild<HistoryGridOverlay*>(QStringLiteral("ekgA")), nullptr);
    ASSERT_EQ(w.window->stripPages().groupButtons().size(), 8);
    const qint64 first = 1000, second = 1001;

    const struct Step {
        const char* name;
        std::function<void()> change;
    } steps[] = {
        {"start", [] {}},
        {"solo", [&] { w.strips->solo().clicked(first, StripSender::console()); }},
        {"solo-off", [&] { w.strips->solo().clicked(first, StripSender::console()); }},
        {"auto-solo",
         [&] {
             w.strip(6).state().setChannelState(ChannelSoloStateAutoSolo);
             w.redraw(6);
         }},
        {"hard-solo", [&] { w.strips->solo().longClicked(second, StripSender::console()); }},
        {"hard-solo-clear", [&] { w.strips->solo().hardClear(); }},
        {"group-solo", [&] { w.strips->groups().groupClicked(1); }},
        {"group-hard-solo",
         [&] {
             w.strips->groups().groupClicked(1);
             w.strips->groups().groupLongClicked(1);
         }},
        {"group-hard-solo-clear", [&] { w.strips->solo().hardClear(); }},
        {"hard-mute",
         [&] {
             w.strip(7).state().setHardMuted(true);
             w.redraw(7);
         }},
        {"hard-mute-off",
         [&] {
             w.strip(7).state().setHardMuted(false);
             w.redraw(7);
         }},
        {"mic-check-mode",
         [&] {
             settings.setMicCheckMode(true);
             w.strips->solo().updateStates();
         }},
        {"mic-checked",
         [&] {
             w.strip(8).state().getMicCheckState(settings.currentAct())->setChecked(true);
             w.redraw(8);
         }},
        {"mic-check-mode-off",
         [&] {
             settings.setMicCheckMode(false);
             w.strips->solo().updateStates();
         }},
        {"warnings",
         [&] {
             for (int p = 1; p <= 3; ++p) w.tile(p).setChannelState(quint64(p));
         }},
        {"warnings-off",
         [&] {
             for (int p = 1; p <= 3; ++p) w.tile(p).setChannelState(0);
         }},
        {"lock", [&] { w.window->setLocked(true); }},
        {"unlock", [&] { w.window->setLocked(false); }},
        {"page-b", [&] { w.window->switchPanel(); }},
        {"page-a", [&] { w.window->switchPanel(); }},
    };
    for (const Step& step : steps) {
        step.change();
        w.settle();
        EXPECT_EQ(w.differences(QString::fromLatin1(step.name)), 0) << "after " << step.name;
    }
}

TEST(StripStatesOnWindow, AtPixelRatioTwo) {
    // The same steps in a process whose screen has twice as many pixels per point.
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=StripStatesOnWindow.EveryStateShowsAsAFreshRepaintWouldShowIt")});
    ASSERT_TRUE(run.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_TRUE(output.contains(QStringLiteral("device pixel ratio 2"))) << output.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();
}

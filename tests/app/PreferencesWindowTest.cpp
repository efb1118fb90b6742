// The preferences window on Qt's offscreen platform: the general tab takes over all its values or
// none and stays shown on a wrong field, a decimal comma reads as a point, the display tab stores
// the colours and redraws, and the running console opens the window with Ctrl+, and keeps what it
// took over across a restart. Pictures of both tabs are kept under the build folder.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "app/shell/ui/MainWindow.h"
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/preferences/ui/PreferencesWiring.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

namespace {

// Keeps every message and question text in order; ask always returns 0.
struct RecordingAlerts : Alerts {
    QStringList texts;
    void message(const QString& text) override { texts << text; }
    int ask(const QString& text, const QString&, const QStringList&) override {
        texts << text;
        return 0;
    }
};

// Makes the artifacts/app folder under the build directory when it is missing and returns the
// picture path, e.g. "preferences-display" gives .../artifacts/app/preferences-display.png.
QString artifact(const QString& name) {
    QDir().mkpath(QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app"));
    return QStringLiteral(KELMORA_BINARY_DIR "/artifacts/app/%1.png").arg(name);
}

// Types text into a line edit as the keyboard does (so the field's typing rules run).
void type(QLineEdit* edit, const QString& text) {
    // Focus, select all, then Delete empties the field, so the typed characters replace the old
    // text instead of being inserted into it.
    edit->setFocus();
    edit->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(edit, &del);
    for (const QChar c : text) {
        // Key code 0 carrying only the character's text, so the field's validator decides on each
        // character as it would for real typing.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

// Counts the pixels of the picture near a colour.
int pixelsNear(const QImage& image, const QColor& colour, int tolerance = 40) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // A pixel counts when the summed channel differences stay under the tolerance. For
            // example, (0xc8,0x10,0) against (0xd0,0,0) gives 8+16+0=24, which is under 40 and
            // counts; the bool adds 0 or 1.
            n += std::abs(p.red() - colour.red()) + std::abs(p.green() - colour.green()) +
                     std::abs(p.blue() - colour.blue()) <
                 tolerance;
        }
    return n;
}

class PreferencesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        makeStores();
        SettingsTabViewController::Collaborators c;
        c.settings = settings_.get();
        c.colors = colors_.get();
        c.alerts = &alerts_;
        // The general tab shows this text as the log path, as checked by the picture test.
        c.logPath = QStringLiteral("/home/crew/KLLogFile.txt");
        c.effects.refreshStrips = [this] { ++refreshed_; };
        c.effects.setMasterSoloOn = [this](bool on) { masterSolo_ = on; };
        c.effects.resetWarnings = [this] { ++warningsReset_; };
        c.effects.settingsChanged = [this] { ++settingsChanged_; };
        c.effects.chatButtonsChanged = [this] { ++chatButtonsChanged_; };
        // The chat tab factory returns a plain label, which makes the third of the three tabs.
        c.chatTab = [](QWidget* parent) { return new QLabel(QStringLiteral("Chat settings"), parent); };
        window_ = std::make_unique<SettingsTabViewController>(std::move(c));
        window_->show();
    }
    void makeStores() {
        // The colour helper and settings go first, so neither outlives the defaults object they
        // were built over when it is replaced.
        colors_.reset();
        settings_.reset();
        defaults_ = std::make_unique<UserDefaults>(dir_.filePath("defaults.plist"));
        settings_ = std::make_unique<UserSettingsManager>(*defaults_, dir_.filePath("key"));
        colors_ = std::make_unique<ColorHelper>(*defaults_);
    }
    UserPrefsViewController& general() { return *window_->general(); }
    DisplayPreferencesViewController& display() { return *window_->display(); }
    // A fresh store over the same defaults file: what the console reads at its next start.
    std::unique_ptr<UserSettingsManager> restarted() {
        // Kept in a member so it stays alive with the returned manager and can also back a
        // ColorHelper, as the display test does.
        restartDefaults_ = std::make_unique<UserDefaults>(dir_.filePath("defaults.plist"));
        return std::make_unique<UserSettingsManager>(*restartDefaults_, dir_.filePath("key"));
    }

    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<UserDefaults> restartDefaults_;
    std::unique_ptr<UserSettingsManager> settings_;
    std::unique_ptr<ColorHelper> colors_;
    RecordingAlerts alerts_;
    int refreshed_ = 0;
    int warningsReset_ = 0;
    int settingsChanged_ = 0;
    int chatButtonsChanged_ = 0;
    // Starts true, so a false value shows that setMasterSoloOn(false) ran.
    bool masterSolo_ = true;
    // Declared last and destroyed first, before the stores, alerts and counters its collaborators
    // point to.
    std::unique_ptr<SettingsTabViewController> window_;
};

TEST_F(PreferencesWindowTest, AWrongFieldKeepsTheTabAndWindowOpenAndTakesNothingOver) {
    ASSERT_EQ(window_->tabs()->count(), 3);  // general, display and the chat tab of the factory
    EXPECT_EQ(general().rfThreshold->text(), "50");
    type(general().rfThreshold, "30");  // valid, but taken over only together with the rest
    type(general().batThreshold, "100");
    type(general().batTimeThreshold, "781");
    general().soloOn->setChecked(false);

    // Leaving the general tab checks it first. With wrong fields the switch is undone and the tab
    // stays at index 0.
    window_->tabs()->setCurrentIndex(1);
    EXPECT_EQ(window_->tabs()->currentIndex(), 0);
    // Only one alert, the first wrong field's, although both battery fields are wrong; the second
    // field's message is kept in its tooltip.
    EXPECT_EQ(alerts_.texts, QStringList{"Battery threshold must be between 1 % and 99 %"});
    EXPECT_EQ(general().wrongFields(), (QStringList{"batThreshold", "batTimeThreshold"}));
    EXPECT_EQ(general().batTimeThreshold->toolTip(), "Battery time threshold must be between 1 and 780 minutes");
    // The valid 30 and the unticked solo are not taken over, and nothing is written to the
    // defaults file.
    EXPECT_EQ(settings_->rfThreshold(), 50);
    EXPECT_TRUE(settings_->soloOn());
    EXPECT_FALSE(defaults_->contains("UserSettings"));
    // The wrong fields are marked red, the right one is not.
    EXPECT_GT(pixelsNear(general().batThreshold->grab().toImage(), QColor(0xd0, 0, 0)), 20);
    EXPECT_EQ(pixelsNear(general().rfThreshold->grab().toImage(), QColor(0xd0, 0, 0)), 0);
    window_->grab().save(artifact("preferences-general-wrong-field"));

    // Closing is refused the same way.
    alerts_.texts.clear();
    // The close is refused with a single alert, and the window stays shown without signalling a
    // settings change.
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(alerts_.texts.size(), 1);
    EXPECT_EQ(settingsChanged_, 0);

    // 99 and 780 are the top of their ranges and pass.
    type(general().batThreshold, "99");
    type(general().batTimeThreshold, "780");
    alerts_.texts.clear();
    window_->close();
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(alerts_.texts.isEmpty()) << alerts_.texts.join('|').toStdString();
    // One accepted close signals the change once, refreshes the strips once and sets master solo
    // from the unticked box.
    EXPECT_EQ(settingsChanged_, 1);
    EXPECT_EQ(refreshed_, 1);
    EXPECT_FALSE(masterSolo_);
    EXPECT_TRUE(general().wrongFields().isEmpty());

    // The console restarted over the same defaults file has it all.
    const auto next = restarted();
    EXPECT_EQ(next->rfThreshold(), 30);
    EXPECT_EQ(next->batThreshold(), 99);
    EXPECT_EQ(next->batTimeThreshold(), 780);
    EXPECT_FALSE(next->soloOn());
}

TEST_F(PreferencesWindowTest, FieldsAreReadAsTheConsoleAlwaysReadThem) {
    struct Case {
        QLineEdit* field;
        const char* text;
        const char* alert;  // empty: taken over
        std::function<int()> stored;
        int expected;
    };
    UserSettingsManager& s = *settings_;
    const std::vector<Case> cases{
        {general().rfThreshold, "", "RF alert must be between 20 % and 80 %", {}, 0},  // empty reads 0
        {general().rfThreshold, "19", "RF alert must be between 20 % and 80 %", {}, 0},
        {general().rfThreshold, "80%", "", [&] { return s.rfThreshold(); }, 80},  // the leading number
        {general().noSignal, "-59", "No signal threshold must be between -180 dBFS and -60 dBFS", {}, 0},
        {general().noSignal, "-181", "No signal threshold must be between -180 dBFS and -60 dBFS", {}, 0},
        {general().noSignal, "-180", "", [&] { return s.noSignalThreshold(); }, -180},
        {general().noSignal, "abc", "", [&] { return s.noSignalThreshold(); }, 0},  // off
        {general().batTimeThreshold, "1", "", [&] { return s.batTimeThreshold(); }, 1},
    };
    for (const Case& c : cases) {
        // Refills the fields from the store before each case, so only the typed field differs from
        // what is stored.
        general().fill();
        alerts_.texts.clear();
        type(c.field, QString::fromLatin1(c.text));
        const bool taken = general().save();
        // save() returns true exactly when the case expects no alert.
        EXPECT_EQ(taken, *c.alert == 0) << c.text;
        if (*c.alert) {
            EXPECT_EQ(alerts_.texts, QStringList{QString::fromLatin1(c.alert)}) << c.text;
        } else {
            EXPECT_EQ(c.stored(), c.expected) << c.text;
        }
    }
}

TEST_F(PreferencesWindowTest, ADecimalCommaReadsAsAPointAndTheLongClickTimeIsClamped) {
    // German uses a comma as its decimal separator; the C locale is restored at the end so later
    // tests do not read under it.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    type(general().longClickDuration, "1,5");
    // The field turns the typed comma into a point.
    EXPECT_EQ(general().longClickDuration->text(), "1.5");
    ASSERT_TRUE(general().save());
    EXPECT_FLOAT_EQ(settings_->longClickDuration(), 1.5f);
    type(general().longClickDuration, "7,2");
    ASSERT_TRUE(general().save());
    // 7.2 is stored as 5.0, the largest long-click time.
    EXPECT_FLOAT_EQ(settings_->longClickDuration(), 5.0f);
    general().fill();
    // fill() shows the stored value with two decimals.
    EXPECT_EQ(general().longClickDuration->text(), "5.00");
    type(general().longClickDuration, "-1");
    ASSERT_TRUE(general().save());
    // -1 is stored as 0.0.
    EXPECT_FLOAT_EQ(settings_->longClickDuration(), 0.0f);
    QLocale::setDefault(QLocale::c());
}

TEST_F(PreferencesWindowTest, BufferLengthsFollowTheStoreAndChangesThatNeedARestartSaySo) {
    QComboBox* buffer = general().bufferLenght;
    ASSERT_EQ(buffer->count(), 4);
    EXPECT_EQ(buffer->itemData(0).toInt(), 64);
    EXPECT_EQ(buffer->itemData(3).toInt(), 512);
    // 128 is the length shown for a store that holds no other length.
    EXPECT_EQ(buffer->currentData().toInt(), 128);
    // Bypass on and back off, the length already in force: no alert.
    general().bypassMIDI->setChecked(true);
    general().bypassMIDI->setChecked(false);
    ASSERT_TRUE(general().save());
    EXPECT_TRUE(alerts_.texts.isEmpty());
    buffer->setCurrentIndex(3);
    general().bypassMIDI->setChecked(true);
    ASSERT_TRUE(general().save());
    // Two alerts in this order: the bypass alert first, then the buffer length alert with its new
    // value.
    EXPECT_EQ(alerts_.texts, (QStringList{"Please relaunch Kelmora after changing MIDI bypass.",
                                          "Please restart Kelmora after changing buffer length to 512."}));
    EXPECT_EQ(settings_->bufferLength(), 512);
    // A stored length the pop-up does not list (an old 1024) shows the default, not the first item.
    settings_->setBufferLength(1024);
    // A second window over the same stores without effects; filling it with the unlisted 1024
    // selects the 128 item.
    SettingsTabViewController::Collaborators c;
    c.settings = settings_.get();
    c.colors = colors_.get();
    c.alerts = &alerts_;
    SettingsTabViewController fresh(std::move(c));
    fresh.general()->fill();
    EXPECT_EQ(fresh.general()->bufferLenght->currentData().toInt(), 128);
    // No radio button on: the serial kind keeps its value; one on: its tag.
    settings_->setSoundDevicesLaunch(7);
    general().fill();
    for (QRadioButton* r : general().radioButtons) EXPECT_FALSE(r->isChecked());
    ASSERT_TRUE(general().save());
    EXPECT_EQ(settings_->soundDevicesLaunch(), 7);
    general().radioButtons[1]->setChecked(true);
    // The buttons are exclusive: ticking the third unticks the second, and its tag 2 is stored.
    general().radioButtons[2]->setChecked(true);
    EXPECT_FALSE(general().radioButtons[1]->isChecked());
    ASSERT_TRUE(general().save());
    EXPECT_EQ(settings_->soundDevicesLaunch(), 2);
    // Apply with all warnings off clears the strips' warnings.
    general().disableAllWarnings->setChecked(true);
    ASSERT_TRUE(general().save());
    // apply() after a save with all warnings off calls resetWarnings once.
    general().apply();
    EXPECT_EQ(warningsReset_, 1);
}

TEST_F(PreferencesWindowTest, TheDisplayTabStoresColoursWhenItGoesAndResetsToTheBuiltInOnes) {
    window_->tabs()->setCurrentIndex(1);
    ASSERT_EQ(window_->tabs()->currentIndex(), 1);
    // The built-in RF colour, shown before anything is stored.
    EXPECT_EQ(display().rfColor->color(), QColor::fromRgbF(1.0f, 0.5f, 0.0f));
    display().rfColor->setColor(QColor(0, 0, 255));
    // Thickness index 2 is stored as 3.0 and border index 3 as 4.
    display().lineThickness->setCurrentIndex(2);
    display().channelStripBorderWidth->setCurrentIndex(3);
    display().flipChannelStripLabels->setChecked(true);
    QApplication::processEvents();
    window_->grab().save(artifact("preferences-display"));
    // The colour well redraws in the new blue.
    EXPECT_GT(pixelsNear(display().rfColor->grab().toImage(), QColor(0, 0, 255)), 100);

    const int refreshedBefore = refreshed_;
    // Moving from the display tab to the chat tab stores every display value, signals the chat
    // buttons once and refreshes the strips once.
    window_->tabs()->setCurrentIndex(2);  // leaving the display tab stores it
    EXPECT_EQ(colors_->colorForRF(), (ColorTriple{0, 0, 1}));
    EXPECT_FLOAT_EQ(colors_->lineThickness(), 3.0f);
    EXPECT_EQ(settings_->channelStripBorder(), 4);
    EXPECT_TRUE(settings_->flipChannelStrip());
    EXPECT_EQ(chatButtonsChanged_, 1);
    EXPECT_EQ(refreshed_, refreshedBefore + 1);
    // The border and the RF colour are on disk, as read through the restarted defaults.
    const auto next = restarted();
    EXPECT_EQ(next->channelStripBorder(), 4);
    EXPECT_EQ(ColorHelper(*restartDefaults_).colorForRF(), (ColorTriple{0, 0, 1}));

    window_->tabs()->setCurrentIndex(1);
    settings_->setChatMacroCount(3);
    // Reset puts the built-in values back in the controls and in the stores, including a chat
    // macro count of 8 in place of 3.
    display().resetToDefaults();
    EXPECT_EQ(display().rfColor->color(), QColor::fromRgbF(1.0f, 0.5f, 0.0f));
    EXPECT_EQ(display().lineThickness->currentIndex(), 0);
    EXPECT_EQ(display().channelStripBorderWidth->currentIndex(), 1);
    EXPECT_FALSE(display().flipChannelStripLabels->isChecked());
    EXPECT_EQ(settings_->chatMacroCount(), 8);
    EXPECT_EQ(colors_->colorForRF(), ColorHelper::kDefaultRF);
}

TEST_F(PreferencesWindowTest, TheOpacitySliderShowsItsNumber) {
    window_->tabs()->setCurrentIndex(1);
    for (const int value : {0, 15, 100, 42}) {
        display().playerOpacity->setValue(value);
        // The label follows each slider value, e.g. 42 shows "42 %".
        EXPECT_EQ(display().playerOpacityText->text(), QStringLiteral("%1 %").arg(value));
    }
    QApplication::processEvents();
    EXPECT_TRUE(display().playerOpacityText->isVisible());
    // Beside the slider, on the same row.
    const QRect slider = display().playerOpacity->geometry();
    const QRect number = display().playerOpacityText->geometry();
    // The number starts at or right of the slider's right edge, and their vertical ranges overlap,
    // so both sit on one row.
    EXPECT_GE(number.left(), slider.right());
    EXPECT_TRUE(number.top() < slider.bottom() && slider.top() < number.bottom());
    EXPECT_TRUE(window_->grab().save(artifact("preferences-display-opacity")));
}

TEST_F(PreferencesWindowTest, GeneralTabPicture) {
    QApplication::processEvents();
    const QImage shot = window_->grab().toImage();
    EXPECT_TRUE(shot.save(artifact("preferences-general")));
    // A width over 400 shows the window was laid out before the picture was taken.
    EXPECT_GT(shot.width(), 400);
    EXPECT_EQ(general().logPath->text(), "/home/crew/KLLogFile.txt");
}

// The running console: Ctrl+, opens the one window; what it takes over reaches the console's own
// client slot and the defaults file the next start reads.
TEST(PreferencesWiring, RunningConsoleOpensTheWindowFromItsMenuAndKeepsWhatItTookOver) {
    RecordingAlerts alerts;
    KelmoraApplication::Options o;
    o.alerts = &alerts;
    KelmoraApplication app(o);
    app.window().show();
    QAction* open = nullptr;
    // Searches every menu of the menu bar for the action named "preferences".
    for (QAction* m : app.window().menuBar()->actions())
        if (m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->objectName() == "preferences") open = a;
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    open->trigger();
    SettingsTabViewController* window = app.preferences().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // A second trigger shows the same window rather than making another.
    open->trigger();
    EXPECT_EQ(app.preferences().window(), window);  // one window

    // setText bypasses typing; 42 lies within the 20 to 80 RF range.
    window->general()->rfThreshold->setText("42");
    window->general()->soloOn->setChecked(false);
    // Closing takes the values over without an alert.
    window->close();
    EXPECT_TRUE(alerts.texts.isEmpty()) << alerts.texts.join('|').toStdString();
    bool masterSolo = true;
    // The master client slot takes solo off from the unticked box.
    for (RemoteClient* slot : app.console().clientSlots().clients())
        if (slot->isMasterClient()) masterSolo = slot->soloOn();
    EXPECT_FALSE(masterSolo);

    // A new store over the standard defaults file, with a key file in its own temporary folder,
    // reads back 42 and solo off.
    UserDefaults again(UserDefaults::standardPath());
    QTemporaryDir keys;
    UserSettingsManager next(again, keys.filePath("key"));
    EXPECT_EQ(next.rfThreshold(), 42);
    EXPECT_FALSE(next.soloOn());
}

}  // namespace

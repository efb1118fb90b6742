#include "core/UserSettingsManager.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString defaultsPath() { return kelmora::test::testHome() + QStringLiteral("/defaults.plist"); }
QString keyPath() { return kelmora::test::testHome() + QStringLiteral("/signing.key"); }

// The persisted settings as a fresh installation has them.
QVariantMap firstRunSettings() {
    return {
        {"actAsClient", false}, {"soloOn", true}, {"hardSoloMutesAutoSolo", true}, {"s3532Launch", false},
        {"debugTextOn", false}, {"disableAllWarnings", false}, {"rfRecover", true}, {"logWarnings", false},
        {"chatFlash", true}, {"flipChannelStrip", false}, {"listenToOSC", true}, {"bypassMIDI", false},
        {"persistSelectedChannels", false}, {"showRFA", true}, {"showRFB", true}, {"showAudio", true},
        {"showQuality", true}, {"showImages", 15}, {"soundDevicesLaunch", 0}, {"chatMacroCount", 8},
        {"channelStripBorder", 2}, {"warningSensitivity", 0}, {"lowSensitivity", 0}, {"rfThreshold", 50},
        {"batThreshold", 30}, {"batTimeThreshold", 90}, {"noSignalThreshold", 0}, {"midiChannel", 15},
        {"midiCommand", 176}, {"chatMode", 0}, {"bufferLen", 128}, {"chatFontSize", 0}, {"chatButtonSize", 0},
        {"gainMode", 1}, {"titleShows", 0}, {"flashTimeout", 0}, {"longClickDuration", 0.75},
        {"chatUsername", "KLMaster"}, {"klIdentifier", "kelmora"}, {"chatIdentifier", "kelmora_chat"},
    };
}

// Compares a settings dictionary with expected values, number kinds aside (a stored int and an
// expected int compare by value, a float by value within float precision).
void expectSettings(const QVariantMap& actual, const QVariantMap& expected) {
    EXPECT_EQ(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant a = actual.value(it.key());
        const QVariant e = it.value();
        if (e.typeId() == QMetaType::QString) {
            EXPECT_EQ(a.typeId(), QMetaType::QString) << qPrintable(it.key());
            EXPECT_EQ(a.toString(), e.toString()) << qPrintable(it.key());
        } else if (e.typeId() == QMetaType::Bool) {
            EXPECT_EQ(a.typeId(), QMetaType::Bool) << qPrintable(it.key());
            EXPECT_EQ(a.toBool(), e.toBool()) << qPrintable(it.key());
        } else {
            EXPECT_FLOAT_EQ(a.toFloat(), e.toFloat()) << qPrintable(it.key());
        }
    }
}

}  // namespace

TEST(UserSettingsManager, FirstRunValues) {
    UserDefaults defaults(defaultsPath());
    UserSettingsManager s(defaults, keyPath());
    expectSettings(s.getSettings(), firstRunSettings());
    EXPECT_EQ(s.getSettings().size(), 40);
    // Run-time flags start from their own values.
    EXPECT_FALSE(s.isLocked());
    EXPECT_FALSE(s.editMode());
    EXPECT_EQ(s.longRingBufLen(), 3000);
    EXPECT_EQ(s.columns(), 10);
    EXPECT_EQ(s.actCount(), 4);
    EXPECT_EQ(s.currentAct(), 0);
    EXPECT_EQ(s.chatReceiver(), "All");
    EXPECT_EQ(s.macroLastUpdated(), 0.0);
    EXPECT_EQ(s.OSCMidiLogHistory(), "");
    EXPECT_EQ(SettingsManager::channels(), 128);
}

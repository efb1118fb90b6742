#pragma once

#include "core/StoredKeys.h"
#include "platform/SignedUserDefaults.h"
#include "platform/ThreadAnnotations.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// The console's user settings and the operating modes of the current run.
//
// - 40 persisted settings, stored together as one dictionary under "UserSettings" by
//   saveSettings() (and exported as the general part of a preferences file);
// - run-time flags, never stored;
// - gateways to the chat settings, the signed user name and the in-memory OSC/MIDI log.
//
// Setters only assign: nothing is saved, posted or validated.
//
// Thread contract: main thread, except that every number and flag may be read from any thread
// (the audio input callback reads gainMode()): they are relaxed atomics. Strings are read and
// replaced under a lock, so a reader gets the old or the new value whole.
class UserSettingsManager {
public:
    // The OSC/MIDI log keeps at most this many UTF-16 code units (its newest part).
    static constexpr qsizetype kMaxOSCMidiLogLength = 50000;

    // Loads "UserSettings" from `defaults`. The user name is signed with the installation key in
    // `signingKeyPath` (created on first use).
    explicit UserSettingsManager(UserDefaults& defaults,
                                 QString signingKeyPath = SignedUserDefaults::standardKeyPath());
    UserSettingsManager(const UserSettingsManager&) = delete;
    UserSettingsManager& operator=(const UserSettingsManager&) = delete;

    // The one store of the process, over UserDefaults::standard().
    static UserSettingsManager& sharedInstance();

    // Persisted settings.
    bool actAsClient() const { return actAsClient_.load(std::memory_order_relaxed); }
    void setActAsClient(bool v) { actAsClient_.store(v, std::memory_order_relaxed); }
    bool soloOn() const { return soloOn_.load(std::memory_order_relaxed); }
    void setSoloOn(bool v) { soloOn_.store(v, std::memory_order_relaxed); }
    bool hardSoloMutesAutoSolo() const { return hardSoloMutesAutoSolo_.load(std::memory_order_relaxed); }
    void setHardSoloMutesAutoSolo(bool v) { hardSoloMutesAutoSolo_.store(v, std::memory_order_relaxed); }
    bool s3532Launch() const { return s3532Launch_.load(std::memory_order_relaxed); }
    void setS3532Launch(bool v) { s3532Launch_.store(v, std::memory_order_relaxed); }
    bool debugTextOn() const { return debugTextOn_.load(std::memory_order_relaxed); }
    void setDebugTextOn(bool v) { debugTextOn_.store(v, std::memory_order_relaxed); }
    bool disableAllWarnings() const { return disableAllWarnings_.load(std::memory_order_relaxed); }
    void setDisableAllWarnings(bool v) { disableAllWarnings_.store(v, std::memory_order_relaxed); }
    bool rfRecover() const { return rfRecover_.load(std::memory_order_relaxed); }
    void setRfRecover(bool v) { rfRecover_.store(v, std::memory_order_relaxed); }
    bool logWarnings() const { return logWarnings_.load(std::memory_order_relaxed); }
    void setLogWarnings(bool v) { logWarnings_.store(v, std::memory_order_relaxed); }
    bool chatFlash() const { return chatFlash_.load(std::memory_order_relaxed); }
    void setChatFlash(bool v) { chatFlash_.store(v, std::memory_order_relaxed); }
    bool flipChannelStrip() const { return flipChannelStrip_.load(std::memory_order_relaxed); }
    void setFlipChannelStrip(bool v) { flipChannelStrip_.store(v, std::memory_order_relaxed); }
    bool listenToOSC() const { return listenToOSC_.load(std::memory_order_relaxed); }
    void setListenToOSC(bool v) { listenToOSC_.store(v, std::memory_order_relaxed); }
    bool bypassMIDI() const { return bypassMIDI_.load(std::memory_order_relaxed); }
    void setBypassMIDI(bool v) { bypassMIDI_.store(v, std::memory_order_relaxed); }
    bool persistSelectedChannels() const { return persistSelectedChannels_.load(std::memory_order_relaxed); }
    void setPersistSelectedChannels(bool v) { persistSelectedChannels_.store(v, std::memory_order_relaxed); }
    bool showRFA() const { return showRFA_.load(std::memory_order_relaxed); }
    void setShowRFA(bool v) { showRFA_.store(v, std::memory_order_relaxed); }
    bool showRFB() const { return showRFB_.load(std::memory_order_relaxed); }
    void setShowRFB(bool v) { showRFB_.store(v, std::memory_order_relaxed); }
    bool showAudio() const { return showAudio_.load(std::memory_order_relaxed); }
    void setShowAudio(bool v) { showAudio_.store(v, std::memory_order_relaxed); }
    bool showQuality() const { return showQuality_.load(std::memory_order_relaxed); }
    void setShowQuality(bool v) { showQuality_.store(v, std::memory_order_relaxed); }
    int showImages() const { return showImages_.load(std::memory_order_relaxed); }
    void setShowImages(int v) { showImages_.store(v, std::memory_order_relaxed); }
    int soundDevicesLaunch() const { return soundDevicesLaunch_.load(std::memory_order_relaxed); }
    void setSoundDevicesLaunch(int v) { soundDevicesLaunch_.store(v, std::memory_order_relaxed); }
    int chatMacroCount() const { return chatMacroCount_.load(std::memory_order_relaxed); }
    void setChatMacroCount(int v) { chatMacroCount_.store(v, std::memory_order_relaxed); }
    int channelStripBorder() const { return channelStripBorder_.load(std::memory_order_relaxed); }
    void setChannelStripBorder(int v) { channelStripBorder_.store(v, std::memory_order_relaxed); }
    int warningSensitivity() const { return warningSensitivity_.load(std::memory_order_relaxed); }
    void setWarningSensitivity(int v) { warningSensitivity_.store(v, std::memory_order_relaxed); }
    int lowSensitivity() const { return lowSensitivity_.load(std::memory_order_relaxed); }
    void setLowSensitivity(int v) { lowSensitivity_.store(v, std::memory_order_relaxed); }
    int rfThreshold() const { return rfThreshold_.load(std::memory_order_relaxed); }
    void setRfThreshold(int v) { rfThreshold_.store(v, std::memory_order_relaxed); }
    int batThreshold() const { return batThreshold_.load(std::memory_order_relaxed); }
    void setBatThreshold(int v) { batThreshold_.store(v, std::memory_order_relaxed); }
    int batTimeThreshold() const { return batTimeThreshold_.load(std::memory_order_relaxed); }
    void setBatTimeThreshold(int v) { batTimeThreshold_.store(v, std::memory_order_relaxed); }
    int noSignalThreshold() const { return noSignalThreshold_.load(std::memory_order_relaxed); }
    void setNoSignalThreshold(int v) { noSignalThreshold_.store(v, std::memory_order_relaxed); }
    int midiChannel() const { return midiChannel_.load(std::memory_order_relaxed); }
    void setMidiChannel(int v) { midiChannel_.store(v, std::memory_order_relaxed); }
    int midiCommand() const { return midiCommand_.load(std::memory_order_relaxed); }
    void setMidiCommand(int v) { midiCommand_.store(v, std::memory_order_relaxed); }
    int chatMode() const { return chatMode_.load(std::memory_order_relaxed); }
    void setChatMode(int v) { chatMode_.store(v, std::memory_order_relaxed); }
    int bufferLength() const { return bufferLength_.load(std::memory_order_relaxed); }
    void setBufferLength(int v) { bufferLength_.store(v, std::memory_order_relaxed); }
    int chatFontSize() const { return chatFontSize_.load(std::memory_order_relaxed); }
    void setChatFontSize(int v) { chatFontSize_.store(v, std::memory_order_relaxed); }
    int chatButtonSize() const { return chatButtonSize_.load(std::memory_order_relaxed); }
    void setChatButtonSize(int v) { chatButtonSize_.store(v, std::memory_order_relaxed); }
    int gainMode() const { return gainMode_.load(std::memory_order_relaxed); }
    void setGainMode(int v) { gainMode_.store(v, std::memory_order_relaxed); }
    int titleShows() const { return titleShows_.load(std::memory_order_relaxed); }
    void setTitleShows(int v) { titleShows_.store(v, std::memory_order_relaxed); }
    int flashTimeout() const { return flashTimeout_.load(std::memory_order_relaxed); }
    void setFlashTimeout(int v) { flashTimeout_.store(v, std::memory_order_relaxed); }
    float longClickDuration() const { return longClickDuration_.load(std::memory_order_relaxed); }
    void setLongClickDuration(float v) { longClickDuration_.store(v, std::memory_order_relaxed); }
    QString chatUsername() const { return readString(&chatUsername_); }
    void setChatUsername(const QString& v) { writeString(&chatUsername_, v); }
    QString klIdentifier() const { return readString(&klIdentifier_); }
    void setKlIdentifier(const QString& v) { writeString(&klIdentifier_, v); }
    QString chatIdentifier() const { return readString(&chatIdentifier_); }
    void setChatIdentifier(const QString& v) { writeString(&chatIdentifier_, v); }

    // Run-time flags.
    bool isLocked() const { return isLocked_.load(std::memory_order_relaxed); }
    void setIsLocked(bool v) { isLocked_.store(v, std::memory_order_relaxed); }
    bool editingSnapshots() const { return editingSnapshots_.load(std::memory_order_relaxed); }
    void setEditingSnapshots(bool v) { editingSnapshots_.store(v, std::memory_order_relaxed); }
    bool editMode() const { return editMode_.load(std::memory_order_relaxed); }
    void setEditMode(bool v) { editMode_.store(v, std::memory_order_relaxed); }
    bool micCheckMode() const { return micCheckMode_.load(std::memory_order_relaxed); }
    void setMicCheckMode(bool v) { micCheckMode_.store(v, std::memory_order_relaxed); }
    bool hardMuting() const { return hardMuting_.load(std::memory_order_relaxed); }
    void setHardMuting(bool v) { hardMuting_.store(v, std::memory_order_relaxed); }
    bool sendAnalyticsData() const { return sendAnalyticsData_.load(std::memory_order_relaxed); }
    void setSendAnalyticsData(bool v) { sendAnalyticsData_.store(v, std::memory_order_relaxed); }
    int selectedTool() const { return selectedTool_.load(std::memory_order_relaxed); }
    void setSelectedTool(int v) { selectedTool_.store(v, std::memory_order_relaxed); }
    int prevSoloIndex() const { return prevSoloIndex_.load(std::memory_order_relaxed); }
    void setPrevSoloIndex(int v) { prevSoloIndex_.store(v, std::memory_order_relaxed); }
    int longRingBufLen() const { return longRingBufLen_.load(std::memory_order_relaxed); }
    void setLongRingBufLen(int v) { longRingBufLen_.store(v, std::memory_order_relaxed); }
    int columns() const { return columns_.load(std::memory_order_relaxed); }
    void setColumns(int v) { columns_.store(v, std::memory_order_relaxed); }
    int actCount() const { return actCount_.load(std::memory_order_relaxed); }
    void setActCount(int v) { actCount_.store(v, std::memory_order_relaxed); }
    int currentAct() const { return currentAct_.load(std::memory_order_relaxed); }
    void setCurrentAct(int v) { currentAct_.store(v, std::memory_order_relaxed); }
    QString chatReceiver() const { return readString(&chatReceiver_); }
    void setChatReceiver(const QString& v) { writeString(&chatReceiver_, v); }
    double macroLastUpdated() const { return macroLastUpdated_.load(std::memory_order_relaxed); }
    void setMacroLastUpdated(double v) { macroLastUpdated_.store(v, std::memory_order_relaxed); }

    // Applies an imported settings dictionary with the fallbacks for missing keys. A value that
    // is not a dictionary (none at all, for example) changes nothing. Nothing is saved.
    void setSettings(const QVariant& settings);
    // The 40 persisted settings; "actAsClient" and "debugTextOn" are always NO. A string setting
    // that holds no string (a null QString) is left out.
    QVariantMap getSettings() const;
    // Stores getSettings() under "UserSettings" and writes the user defaults to disk.
    bool saveSettings(QString* error = nullptr);

    // "CB 1".."CB 7", "CB MIDI 1".."CB MIDI 7" and "chatSettings", each only when present.
    QVariantMap getChatSettings() const;
    // Writes every entry into the user defaults unchanged, then writes them to disk.
    bool setChatSettings(const QVariantMap& settings, QString* error = nullptr);

    // The signed "UserName"; nothing when missing or when it fails its check.
    std::optional<QString> userDefinedName() const;
    bool setUserDefinedName(const QString& name, QString* error = nullptr);

    // True exactly when the user-defaults entry "oscRecord" holds the integer 1.
    bool logOSCMidi() const;
    // Appends "<date and time>: <text>\n" to the OSC/MIDI log and keeps its newest
    // kMaxOSCMidiLogLength code units.
    void addToLog(const QString& text);
    QString OSCMidiLogHistory() const { return readString(&OSCMidiLogHistory_); }
    void setOSCMidiLogHistory(const QString& v) { writeString(&OSCMidiLogHistory_, v); }

    UserDefaults& defaults() { return defaults_; }
    SignedUserDefaults& signedDefaults() { return signed_; }

    // Test seam: the clock of addToLog (local time).
    void setClockForTesting(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

private:
    struct Field;
    enum class Reading { Startup, Import };
    std::vector<Field> persistedFields();
    void resetToFirstRun();
    void apply(const QVariantMap& settings, Reading reading);

    // The string settings are read and written under stringMutex_ (by pointer: the analysis
    // sees the lock taken here, not at the caller).
    QString readString(const QString* field) const EXCLUDES(stringMutex_) {
        kelmora::MutexLocker lock(stringMutex_);
        return *field;
    }
    void writeString(QString* field, const QString& value) EXCLUDES(stringMutex_) {
        kelmora::MutexLocker lock(stringMutex_);
        *field = value;
    }

    UserDefaults& defaults_;
    SignedUserDefaults signed_;
    std::function<QDateTime()> clock_;
    mutable kelmora::Mutex stringMutex_;

    std::atomic<bool> actAsClient_{};
    std::atomic<bool> soloOn_{};
    std::atomic<bool> hardSoloMutesAutoSolo_{};
    std::atomic<bool> s3532Launch_{};
    std::atomic<bool> debugTextOn_{};
    std::atomic<bool> disableAllWarnings_{};
    std::atomic<bool> rfRecover_{};
    std::atomic<bool> logWarnings_{};
    std::atomic<bool> chatFlash_{};
    std::atomic<bool> flipChannelStrip_{};
    std::atomic<bool> listenToOSC_{};
    std::atomic<bool> bypassMIDI_{};
    std::atomic<bool> persistSelectedChannels_{};
    std::atomic<bool> showRFA_{};
    std::atomic<bool> showRFB_{};
    std::atomic<bool> showAudio_{};
    std::atomic<bool> showQuality_{};
    std::atomic<int> showImages_{};
    std::atomic<int> soundDevicesLaunch_{};
    std::atomic<int> chatMacroCount_{};
    std::atomic<int> channelStripBorder_{};
    std::atomic<int> warningSensitivity_{};
    std::atomic<int> lowSensitivity_{};
    std::atomic<int> rfThreshold_{};
    std::atomic<int> batThreshold_{};
    std::atomic<int> batTimeThreshold_{};
    std::atomic<int> noSignalThreshold_{};
    std::atomic<int> midiChannel_{};
    std::atomic<int> midiCommand_{};
    std::atomic<int> chatMode_{};
    std::atomic<int> bufferLength_{};
    std::atomic<int> chatFontSize_{};
    std::atomic<int> chatButtonSize_{};
    std::atomic<int> gainMode_{};
    std::atomic<int> titleShows_{};
    std::atomic<int> flashTimeout_{};
    std::atomic<float> longClickDuration_{};
    QString chatUsername_ GUARDED_BY(stringMutex_);
    QString klIdentifier_ GUARDED_BY(stringMutex_);
    QString chatIdentifier_ GUARDED_BY(stringMutex_);

    std::atomic<bool> isLocked_{};
    std::atomic<bool> editingSnapshots_{};
    std::atomic<bool> editMode_{};
    std::atomic<bool> micCheckMode_{};
    std::atomic<bool> hardMuting_{};
    std::atomic<bool> sendAnalyticsData_{};
    std::atomic<int> selectedTool_{};
    std::atomic<int> prevSoloIndex_{};
    std::atomic<int> longRingBufLen_{};
    std::atomic<int> columns_{};
    std::atomic<int> actCount_{};
    std::atomic<int> currentAct_{};
    QString chatReceiver_ GUARDED_BY(stringMutex_);
    std::atomic<double> macroLastUpdated_{};

    QString OSCMidiLogHistory_ GUARDED_BY(stringMutex_);
};

// The channel limit of the data model: the most strips, audio inputs and level-array entries.
class SettingsManager {
public:
    SettingsManager() = default;
    static SettingsManager& sharedInstance();
    // CHANNELS of the shared instance.
    static int channels() { return sharedInstance().CHANNELS(); }

    int CHANNELS() const { return channels_.load(std::memory_order_relaxed); }
    void setCHANNELS(int v) { channels_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<int> channels_{128};
};

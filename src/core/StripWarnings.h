#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserSettingsManager;

// What a strip's warning background shows, and what clients receive in "ChannelWarnings".
enum ChannelWarningCode : quint64 {
    ChannelWarningNone = 0,
    ChannelWarningSCP = 1,
    ChannelWarningBattery = 2,
    ChannelWarningRF = 3,
};

// The live values of one receiver channel that the warnings read.
struct ReceiverStatus {
    int rf = -1;  // percent; -1 not reported
    int battery = -1;  // percent; -1 unknown, -2 no current data
    int batteryMinutes = -1;  // remaining run time; -1 unknown
    QString batteryString;  // the run time as "h:mm"; empty below 1 minute
    bool isA_active = false;
    bool isB_active = false;
    bool isC_active = false;
    bool isD_active = false;
    quint64 deviceType = 0;
    int quality = 0;
    double lastSeen = 0;  // absolute seconds of the last reply
};

// The receiver registry as the warnings see it. The strip core cannot link the receivers; the
// application hands an implementation to the strip manager (ChannelStripManager::setReceivers).
// Without one every strip counts as having no receiver.
//
// Thread contract: main thread only.
class StripReceivers {
public:
    virtual ~StripReceivers() = default;
    // The receiver channel registered under that name; nothing when there is none.
    virtual std::optional<ReceiverStatus> receiverNamed(const QString& name) const = 0;
    // Sets the quality of the receiver channel of that name (the pass clears it for receivers
    // that have gone silent).
    virtual void setQuality(const QString& name, int quality) = 0;
    // The registry's clock: absolute seconds, the time base of lastSeen.
    virtual double now() const = 0;
};

// The settings one warnings pass reads, taken once at its start.
struct WarningSettings {
    int warningSensitivity = 0;
    bool disableAllWarnings = false;
    int rfThreshold = 50;
    bool rfRecover = true;
    int batThreshold = 30;
    int batTimeThreshold = 90;
    int noSignalThreshold = 0;
    bool logWarnings = false;
    bool actAsClient = false;

    // The values of the store at this moment.
    static WarningSettings from(const UserSettingsManager& store);
    // from() the process's store (the strip manager's warnings pass).
    static WarningSettings fromUserSettings();
};

// The pure parts of the warning rules.
namespace StripWarningRules {

// A receiver silent for longer than this many seconds counts as having no current data.
inline constexpr double kSilentAfterSeconds = 5.0;
// Receiver family whose quality field carries its recording flag (Sound Devices A10).
inline constexpr quint64 kRecordingFlagDeviceType = 16;
// Layer opacity of a strip below the no-signal threshold.
inline constexpr double kNoSignalOpacity = 0.3;

// Kinds of counter (out of peak, clip, symmetry, mean, hf) and the total above which a
// signal-condition alert is raised, for a warningSensitivity value.
struct Sensitivity {
    int kindsNeeded;
    int totalAbove;
};
Sensitivity sensitivity(int warningSensitivity);

// The RF threshold in use: the setting when it lies in 20..80, else 20.
int rfThresholdInUse(int rfThreshold);

}  // namespace StripWarningRules

#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class CheckedStripList;
class Console;
class ConsoleStripClicks;
class QObject;
class QTimer;
class StripActions;

// What the main window controller asks of the console's managers, one operation per step of its
// procedures (start of operation, show files, quit). The controller runs those procedures in
// their fixed order against this interface; the console's implementation forwards to the
// managers the Console built, and tests record the calls.
//
// Thread contract: main thread only.
class ConsoleOperations {
public:
    virtual ~ConsoleOperations() = default;

    // --- before operation ---
    virtual void addFirstSnapshot() = 0;
    virtual void startDiscovery() = 0;

    // --- engine ---
    virtual void setEngineDevices(const QString& inputUID, const QString& outputUID) = 0;
    virtual QString engineInputDeviceUID() const = 0;
    virtual QString engineOutputDeviceUID() const = 0;
    // Opens the devices; the input channel count (0 when refused, engineError() says why).
    virtual int initializeEngine() = 0;
    virtual QString engineError() const = 0;
    virtual double sampleRate() const = 0;
    virtual void setOutputChannel(int channel) = 0;
    virtual int outputChannel() const = 0;
    virtual int outputChannels() const = 0;
    virtual void mapChannels() = 0;
    // The client slots' output map handed to the engine.
    virtual void mapOutputChannels() = 0;
    virtual void startEngine() = 0;
    virtual void stopEngine() = 0;
    virtual bool isEngineRunning() const = 0;
    virtual bool toggleMute() = 0;

    // --- strips ---
    virtual int stripCount() const = 0;
    virtual bool createChannelStrip() = 0;
    virtual void updateChannels() = 0;
    // Replaces the strip list; false with a reason when entries were refused (the others load).
    virtual bool loadStrips(const CheckedStripList& strips, QString* error) = 0;
    virtual QVariantList stripProperties() const = 0;
    virtual void updateClientsOfStrips() = 0;
    virtual void checkInputChannels() = 0;

    // --- client slots ---
    virtual void masterSlotTakesConsoleStrips(bool exclusiveSolo) = 0;
    // The four client slots from a show file; false when refused (they keep their content).
    virtual bool loadClientSlots(const QVariantList& four) = 0;
    virtual void rebuildClientSlotsFromConsole() = 0;
    virtual void relinkSlotHistories() = 0;
    virtual void clientSlotsEdited() = 0;
    virtual void updateInputStreamPositions() = 0;
    virtual QVariantList clientSlotProperties() const = 0;
    // Slot 0..4: auto-solos recomputed, then its channel and group states sent.
    virtual void updateSlotStates(int slot) = 0;

    // --- snapshots ---
    virtual void selectFirstSnapshot() = 0;
    virtual bool replaceSnapshots(const QVariant& array) = 0;
    virtual int snapshotCount() const = 0;
    virtual void selectSnapshot(int position) = 0;
    virtual int selectedSnapshot() const = 0;
    virtual QVariantList snapshotProperties() const = 0;
    virtual void applyCurrentSnapshot() = 0;
    // A first-version show: the current snapshot's group names, and one strip's group.
    virtual void setCurrentGroupNames(const QStringList& names) = 0;
    virtual void addCurrentGroupMember(qint64 csID, int group) = 0;
    // Sets the fields of the strip at the end of the list from a first-version entry.
    virtual void setLastStripFromFirstVersion(const QString& name, int pan, bool rfWarn, bool scp, int input,
                                              const QString& wirelessName, qint64* csID) = 0;

    // --- clicks and the warnings pass ---
    // What can be done to the strips: the console's own clicks end there after their routing.
    virtual StripActions& stripActions() = 0;
    // The console's tiles send their clicks to `routing` as long as `owner` lives; none: they
    // only post their notifications.
    virtual void routeConsoleClicks(QObject* owner, ConsoleStripClicks* routing) = 0;
    // "<name>(<input + 1>)" of the console strip, empty when none has the csID.
    virtual QString stripLabel(qint64 csID) const = 0;
    virtual void setPreviouslyClickedChannel(const QString& label) = 0;
    // Position of the console strip (-1 when none has the csID), and of the strip's player.
    virtual int indexOfStrip(qint64 csID) const = 0;
    virtual int playerForStrip(int position) const = 0;
    // Evaluates and sends every strip's warnings; whether any warning is on.
    virtual bool updateStripWarnings() = 0;
    virtual void resetAlerts() = 0;
    virtual void soloClear() = 0;
    virtual void soloHardClear() = 0;
    // The audio callback's load of the last second in percent, then the next second starts.
    virtual int takeLoad() = 0;

    // --- mic checks ---
    virtual void sendToEveryone(const QVariantMap& message) = 0;
    // Clears one act's checks (false when the act does not exist).
    virtual bool resetMicChecks(int act) = 0;
    // Every strip redraws from its state; "ChannelStripChecked" is posted; the clients get the
    // mic-check list.
    virtual void micChecksChanged() = 0;

    // --- the player window's receiver line ---
    struct Receiver {
        int freq = -1;  // kHz
        int battery = -1;
        QString batteryString;
    };
    // The receiver name of the strip at a list position; none when there is no such strip.
    virtual std::optional<QString> wirelessNameAt(int position) const = 0;
    virtual std::optional<Receiver> receiverNamed(const QString& name) const = 0;
    virtual bool isReplaying() const = 0;

    // The serial 3532 receivers show their addresses on their displays, or stop.
    virtual void show3532Addresses(bool shown) = 0;

    // --- client link and timers ---
    virtual void attachLinkDelegate() = 0;
    virtual bool startLink() = 0;
    virtual void startWarningsTimer(std::function<void()> pass) = 0;
};

// The operations on the managers of a Console.
class ConsoleOperationsOnConsole : public ConsoleOperations {
public:
    explicit ConsoleOperationsOnConsole(Console& console);
    ~ConsoleOperationsOnConsole() override;

    // Who gets the client link's connections and messages (the console's command dispatcher).
    void setLinkDelegate(std::function<void()> attach) { attachDelegate_ = std::move(attach); }

    void addFirstSnapshot() override;
    void startDiscovery() override;
    void setEngineDevices(const QString& inputUID, const QString& outputUID) override;
    QString engineInputDeviceUID() const override;
    QString engineOutputDeviceUID() const override;
    int initializeEngine() override;
    QString engineError() const override;
    double sampleRate() const override;
    void setOutputChannel(int channel) override;
    int outputChannel() const override;
    int outputChannels() const override;
    void mapChannels() override;
    void mapOutputChannels() override;
    void startEngine() override;
    void stopEngine() override;
    bool isEngineRunning() const override;
    bool toggleMute() override;
    int stripCount() const override;
    bool createChannelStrip() override;
    void updateChannels() override;
    bool loadStrips(const CheckedStripList& strips, QString* error) override;
    QVariantList stripProperties() const override;
    void updateClientsOfStrips() override;
    void checkInputChannels() override;
    void masterSlotTakesConsoleStrips(bool exclusiveSolo) override;
    bool loadClientSlots(const QVariantList& four) override;
    void rebuildClientSlotsFromConsole() override;
    void relinkSlotHistories() override;
    void clientSlotsEdited() override;
    void updateInputStreamPositions() override;
    QVariantList clientSlotProperties() const override;
    void updateSlotStates(int slot) override;
    void selectFirstSnapshot() override;
    bool replaceSnapshots(const QVariant& array) override;
    int snapshotCount() const override;
    void selectSnapshot(int position) override;
    int selectedSnapshot() const override;
    QVariantList snapshotProperties() const override;
    void applyCurrentSnapshot() override;
    void setCurrentGroupNames(const QStringList& names) override;
    void addCurrentGroupMember(qint64 csID, int group) override;
    void setLastStripFromFirstVersion(const QString& name, int pan, bool rfWarn, bool scp, int input,
                                      const QString& wirelessName, qint64* csID) override;
    StripActions& stripActions() override;
    void routeConsoleClicks(QObject* owner, ConsoleStripClicks* routing) override;
    QString stripLabel(qint64 csID) const override;
    void setPreviouslyClickedChannel(const QString& label) override;
    int indexOfStrip(qint64 csID) const override;
    int playerForStrip(int position) const override;
    bool updateStripWarnings() override;
    void resetAlerts() override;
    void soloClear() override;
    void soloHardClear() override;
    int takeLoad() override;
    void sendToEveryone(const QVariantMap& message) override;
    bool resetMicChecks(int act) override;
    void micChecksChanged() override;
    std::optional<QString> wirelessNameAt(int position) const override;
    std::optional<Receiver> receiverNamed(const QString& name) const override;
    bool isReplaying() const override;
    void show3532Addresses(bool shown) override;
    void attachLinkDelegate() override;
    bool startLink() override;
    void startWarningsTimer(std::function<void()> pass) override;

private:
    Console& console_;
    std::function<void()> attachDelegate_;
    std::unique_ptr<QTimer> warningsTimer_;
};

/*
 * Fakes for the main window controller's collaborators: console operations, strip actions, the
 * main window, a player window, alerts and file choosers. Each recording fake keeps a reference to
 * one `Log` and appends a line per call it records, so a test can compare the whole call sequence
 * across fakes with one list. Plain setters on the view keep their values in fields instead of
 * logging, and `ScriptedFiles` logs nothing. Public fields let a test choose what queries answer,
 * and stored callbacks (`warningsPass`, `flashDone`, `whenFrameSaved`, `whileOpenPanel`) let it
 * run deferred or interleaved work when it decides.
 */
#pragma once

// Recording fakes of what the main window controller drives: the console's operations, the
// window, alerts and file choosers. Every call lands in one shared log, in order.

#include "app/shell/ConsoleOperations.h"
#include "app/shell/ShellInterfaces.h"
#include "core/CheckedStripList.h"
#include "core/StripActions.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>

#include <deque>
#include <functional>

namespace shelltest {

// The shared call list; fakes hold it by reference, so it must outlive every fake built on it.
struct Log {
    QStringList calls;
    void add(const QString& call) { calls << call; }
};

// The strip actions the controller's routing ends in, as log lines ("solo <csID> master", ...).
struct RecordingStripActions : StripActions {
    Log& log;
    explicit RecordingStripActions(Log& l) : log(l) {}
    // Names the sender for a log line: the console gives "master", a sender with a slot index
    // gives e.g. "slot 2", and one without gives "unattached".
    static QString who(StripSender by) {
        if (by.isConsole()) return QStringLiteral("master");
        return by.slotIndex() ? QStringLiteral("slot %1").arg(*by.slotIndex()) : QStringLiteral("unattached");
    }
    void click(qint64 csID, StripSender by) override { log.add(QStringLiteral("solo %1 %2").arg(csID).arg(who(by))); }
    void longClick(qint64 csID, StripSender by) override {
        log.add(QStringLiteral("hardSolo %1 %2").arg(csID).arg(who(by)));
    }
    void shiftClick(qint64 csID) override { log.add(QStringLiteral("shiftClick %1").arg(csID)); }
    // Records the toggle and always answers with no property map, so the controller never gets
    // strip properties back from it.
    std::optional<QVariantMap> toggleCheck(qint64 csID, const QString& user, bool redraw) override {
        log.add(QStringLiteral("toggleMicCheck %1 %2 %3").arg(csID).arg(user).arg(redraw));
        return std::nullopt;
    }
    void checkClick(qint64 csID, StripSender by, const QString& user) override {
        // The two-argument `arg` fills %2 with the sender and %3 with the user in one pass.
        log.add(QStringLiteral("checkClick %1 %2 %3").arg(csID).arg(who(by), user));
    }
    void hardMuteClick(qint64 csID, StripSender by) override {
        log.add(QStringLiteral("hardMute %1 %2").arg(csID).arg(who(by)));
    }
    void groupClick(qint64 group, StripSender by) override {
        log.add(QStringLiteral("groupClick %1 %2").arg(group).arg(who(by)));
    }
    void groupLongClick(qint64 group, StripSender by) override {
        log.add(QStringLiteral("groupLongClick %1 %2").arg(group).arg(who(by)));
    }
    void resetStrip(qint64 csID) override { log.add(QStringLiteral("resetStrip %1").arg(csID)); }
    void clear(StripSender by) override { log.add("clear " + who(by)); }
    void hardClear(StripSender by) override { log.add("hardClear " + who(by)); }
};

// Console fake: commands append log lines, and the public fields decide what the queries return;
// some commands also change those fields.
struct RecordingConsole : ConsoleOperations {
    Log& log;
    explicit RecordingConsole(Log& l) : log(l) {}
    // State the fakes report.
    int strips = 0;
    // When false, `createChannelStrip` still logs its call but returns false and leaves `strips`
    // unchanged.
    bool canCreate = true;
    int outputs = 8;
    int output = 0;
    int channels = 16;
    bool running = false;
    int snapshots = 1;
    int selected = 0;
    QVariantList loadedStrips;
    QString inUID, outUID;
    // Shares the console's log, so routed strip clicks interleave with console calls in one
    // sequence.
    RecordingStripActions actions{log};
    // Null until `routeConsoleClicks` runs; after that a test can drive clicks through the routing
    // the controller handed over.
    ConsoleStripClicks* clickRouting = nullptr;

    void addFirstSnapshot() override { log.add("addFirstSnapshot"); }
    void startDiscovery() override { log.add("startDiscovery"); }
    void setEngineDevices(const QString& in, const QString& out) override {
        inUID = in;
        outUID = out;
        log.add("setEngineDevices " + in + " " + out);
    }
    QString engineInputDeviceUID() const override { return inUID; }
    QString engineOutputDeviceUID() const override { return outUID; }
    // Reports `channels` (16 by default) as the number of channels the engine came up with.
    int initializeEngine() override {
        log.add("initializeEngine");
        return channels;
    }
    QString engineError() const override { return {}; }
    double sampleRate() const override { return rate; }
    double rate = 48000.0;
    void setOutputChannel(int c) override {
        output = c;
        log.add(QStringLiteral("setOutputChannel %1").arg(c));
    }
    int outputChannel() const override { return output; }
    int outputChannels() const override { return outputs; }
    void mapChannels() override { log.add("mapChannels"); }
    void mapOutputChannels() override { log.add("mapOutputChannels"); }
    void startEngine() override {
        running = true;
        log.add("startEngine");
    }
    void stopEngine() override {
        running = false;
        log.add("stopEngine");
    }
    bool isEngineRunning() const override { return running; }
    bool toggleMute() override { return false; }
    int stripCount() const override { return strips; }
    bool createChannelStrip() override {
        log.add("createChannelStrip");
        if (!canCreate) return false;
        ++strips;
        return true;
    }
    void updateChannels() override { log.add("updateChannels"); }
    // The strip list's refusal of a load (strips left out); none when empty.
    QString loadError;
    // Keeps the list and sets `strips` to its size even when `loadError` is set, so a refused load
    // still changes the count; the error is written only through a non-null pointer, and the
    // result is true only for an empty `loadError`.
    bool loadStrips(const CheckedStripList& chanList, QString* error) override {
        loadedStrips = chanList.toVariantList();
        strips = int(chanList.size());
        log.add(QStringLiteral("loadStrips %1").arg(chanList.size()));
        if (error) *error = loadError;
        return loadError.isEmpty();
    }
    QVariantList stripProperties() const override { return loadedStrips; }
    void updateClientsOfStrips() override { log.add("updateClientsOfStrips"); }
    void checkInputChannels() override { log.add("checkInputChannels"); }
    void masterSlotTakesConsoleStrips(bool solo) override {
        log.add(QStringLiteral("masterSlotTakesConsoleStrips %1").arg(solo));
    }
    // Succeeds only for exactly four entries; any other size is logged and refused.
    bool loadClientSlots(const QVariantList& four) override {
        log.add(QStringLiteral("loadClientSlots %1").arg(four.size()));
        return four.size() == 4;
    }
    void rebuildClientSlotsFromConsole() override { log.add("rebuildClientSlotsFromConsole"); }
    void relinkSlotHistories() override { log.add("relinkSlotHistories"); }
    void clientSlotsEdited() override { log.add("clientSlotsEdited"); }
    void updateInputStreamPositions() override { log.add("updateInputStreamPositions"); }
    QVariantList clientSlotProperties() const override { return {}; }
    void updateSlotStates(int slot) override { log.add(QStringLiteral("updateSlotStates %1").arg(slot)); }
    void selectFirstSnapshot() override {
        selected = 0;
        log.add("selectFirstSnapshot");
    }
    // The new count is the list's size, so a variant that is not a list makes it 0.
    bool replaceSnapshots(const QVariant& a) override {
        snapshots = int(a.toList().size());
        log.add(QStringLiteral("replaceSnapshots %1").arg(snapshots));
        return true;
    }
    int snapshotCount() const override { return snapshots; }
    void selectSnapshot(int p) override {
        selected = p;
        log.add(QStringLiteral("selectSnapshot %1").arg(p));
    }
    int selectedSnapshot() const override { return selected; }
    QVariantList snapshotProperties() const override { return {}; }
    void applyCurrentSnapshot() override { log.add("applyCurrentSnapshot"); }
    void setCurrentGroupNames(const QStringList& names) override { log.add("setCurrentGroupNames " + names.join(",")); }
    void addCurrentGroupMember(qint64 csID, int group) override {
        log.add(QStringLiteral("addCurrentGroupMember %1 %2").arg(csID).arg(group));
    }
    // Hands back 1000 plus the input as the strip's ID, e.g. input 3 gives 1003, which
    // `indexOfStrip` maps back to 3.
    void setLastStripFromFirstVersion(const QString& name, int, bool, bool, int input, const QString&,
                                      qint64* csID) override {
        if (csID) *csID = 1000 + input;
        log.add(QStringLiteral("setLastStrip %1 %2").arg(name).arg(input));
    }
    StripActions& stripActions() override { return actions; }
    void routeConsoleClicks(QObject*, ConsoleStripClicks* routing) override { clickRouting = routing; }
    QString stripLabel(qint64 csID) const override { return QStringLiteral("Ch(%1)").arg(csID); }
    void setPreviouslyClickedChannel(const QString& label) override { log.add("previouslyClicked " + label); }
    // Position is the ID modulo 100: 1003 gives 3, and `playerForStrip(3)` then gives 13.
    int indexOfStrip(qint64 csID) const override { return int(csID % 100); }
    int playerForStrip(int position) const override { return position + 10; }
    bool updateStripWarnings() override { return warningOn; }
    void resetAlerts() override { log.add("resetAlerts"); }
    void soloClear() override {}
    void soloHardClear() override {}
    int takeLoad() override { return load; }
    void attachLinkDelegate() override { log.add("attachLinkDelegate"); }
    bool startLink() override {
        log.add("startLink");
        return true;
    }
    // Keeps the pass instead of starting a timer; a test calls `warningsPass()` to stand for one
    // tick.
    void startWarningsTimer(std::function<void()> pass) override {
        warningsPass = std::move(pass);
        log.add("startWarningsTimer");
    }
    // Only the message's "Command" value reaches the log; the whole map is kept in `sent` for
    // checks on its contents.
    void sendToEveryone(const QVariantMap& message) override {
        log.add("sendToEveryone " + message.value("Command").toString());
        sent << message;
    }
    bool resetMicChecks(int act) override {
        log.add(QStringLiteral("resetMicChecks %1").arg(act));
        return true;
    }
    void micChecksChanged() override { log.add("micChecksChanged"); }
    // Positions 0 to `strips - 1` get "RX" plus the position; with `strips` 2, position 2 or -1
    // gives no name.
    std::optional<QString> wirelessNameAt(int position) const override {
        if (position < 0 || position >= strips) return std::nullopt;
        return QStringLiteral("RX%1").arg(position);
    }
    // Answers only for names the test put in `receivers`.
    std::optional<Receiver> receiverNamed(const QString& name) const override {
        if (!receivers.contains(name)) return std::nullopt;
        return receivers.value(name);
    }
    bool isReplaying() const override { return replaying; }
    void show3532Addresses(bool shown) override { log.add(QStringLiteral("show3532Addresses %1").arg(shown)); }

    std::function<void()> warningsPass;
    bool warningOn = false;
    int load = 0;
    QList<QVariantMap> sent;
    QHash<QString, Receiver> receivers;
    bool replaying = false;
};

// Window fake: labels, title and flags are only stored for assertions, while layout, lock and
// long-click calls are logged.
struct RecordingView : MainWindowView {
    Log& log;
    explicit RecordingView(Log& l) : log(l) {}
    QString title, left, middle, right, loadText, mode;
    bool loadRed = false, resetAlarm = false, rightRed = false, pointingHand = false;
    // Counts every `setResetAlarm` call, including one that sets the value it already had.
    int resetAlarmChanges = 0;
    void setWindowTitle(const QString& t) override { title = t; }
    void setLeftLabel(const QString& t) override { left = t; }
    void setMiddleLabel(const QString& t) override { middle = t; }
    void setRightLabel(const QString& t, bool red) override {
        right = t;
        rightRed = red;
    }
    void setLoadLabel(const QString& t, bool red) override {
        loadText = t;
        loadRed = red;
    }
    void setModeLabel(const QString& t) override { mode = t; }
    void setResetButtonDimmed(bool) override {}
    void setResetAlarm(bool a) override {
        resetAlarm = a;
        ++resetAlarmChanges;
    }
    void setChatAlarm(bool) override {}
    void showOpenInMenu(bool shown) override { log.add(QStringLiteral("showOpenInMenu %1").arg(shown)); }
    void placeStripViews() override { log.add("placeStripViews"); }
    void screenResize() override { log.add("screenResize"); }
    // Runs the hook before handing back fixed bytes, so a test can act at the moment the
    // controller takes the frame.
    QByteArray saveFrame() const override {
        if (whenFrameSaved) whenFrameSaved();
        return "frame";
    }
    // Called as the controller takes the window's frame.
    std::function<void()> whenFrameSaved;
    void restoreFrame(const QByteArray&) override {}
    void setLocked(bool locked) override { log.add(QStringLiteral("setLocked %1").arg(locked)); }
    void startLongClickBar(double seconds) override { log.add(QStringLiteral("startLongClickBar %1").arg(seconds)); }
    void stopLongClickBar() override { log.add("stopLongClickBar"); }
    // Keeps the completion; the flash ends only when the test calls `flashDone`.
    void flashHeader(std::function<void()> done) override {
        log.add("flashHeader");
        flashDone = std::move(done);
    }
    std::function<void()> flashDone;
    void setStripPointer(bool hand) override { pointingHand = hand; }
};

// Player window fake; `channel` and `player` stay -1 until `updatePlayer` sets them.
struct RecordingPlayerWindow : PlayerWindow {
    Log& log;
    explicit RecordingPlayerWindow(Log& l) : log(l) {}
    bool closed = false;
    int channel = -1, player = -1;
    QString battery;
    bool isClosed() const override { return closed; }
    int channelIndex() const override { return channel; }
    int playerIndex() const override { return player; }
    void updatePlayer(int p, int c) override {
        player = p;
        channel = c;
        log.add(QStringLiteral("updatePlayer %1 %2").arg(p).arg(c));
    }
    void setBatteryText(const QString& text) override { battery = text; }
    void lock(bool locked) override { log.add(QStringLiteral("playerLock %1").arg(locked)); }
};

// Both plain messages and questions go into `messages` and the log, in call order.
struct ScriptedAlerts : Alerts {
    Log& log;
    explicit ScriptedAlerts(Log& l) : log(l) {}
    std::deque<int> answers;  // button indexes, in order; 1 (the second button) when none is left
    QStringList messages;
    void message(const QString& text) override {
        messages << text;
        log.add("alert " + text);
    }
    int ask(const QString& text, const QString&, const QStringList&) override {
        messages << text;
        log.add("ask " + text);
        // With `answers` {0}, the first question answers 0 and every later one answers 1.
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Hands back the preset paths whatever the file kind or suggested name; an empty preset path is
// returned as it stands.
struct ScriptedFiles : FileChooser {
    QString savePath, openPath;
    // Runs while the open panel waits for the operator.
    std::function<void()> whileOpenPanel;
    QString saveFile(FileKind, const QString&) override { return savePath; }
    // The hook runs before the path is returned, so a test can change state while the controller
    // waits on the open panel.
    QString openFile(FileKind) override {
        if (whileOpenPanel) whileOpenPanel();
        return openPath;
    }
};

}  // namespace shelltest

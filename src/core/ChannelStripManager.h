#pragma once

#include "core/ChannelStripActions.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "core/CheckedStripList.h"
#include "core/GroupStates.h"
#include "core/StripClients.h"
#include "core/StripSender.h"
#include "core/StripSnapshot.h"
#include "core/StripWarnings.h"
#include "platform/NotificationCenter.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The client slots as the strip list sees them: every slot but the console's own "Master" slot
// keeps copies of the console strips. The client link implements this; without it (no clients
// yet, or a test) nothing is forwarded.
//
// Thread contract: main thread only.
class ClientSlotSink {
public:
    virtual ~ClientSlotSink() = default;
    // A console strip was appended: every slot but "Master" appends a copy that shares the
    // strip's recording.
    virtual void addController(ChannelStripController& consoleStrip) = 0;
    // A console strip goes: every slot but "Master" drops its copy with the same csID.
    virtual void removeController(ChannelStripController& consoleStrip) = 0;
    // A console strip's input changed: every slot but "Master" has its copy with the same csID
    // take over the strip's name, audioInput, indexInInputStream and recording.
    virtual void updateController(ChannelStripController& consoleStrip) = 0;
};

// The one owner of the console's ordered strip list: list order is display order and the order
// of every per-strip level array, so the list holds at most 128 strips. Lookups by position,
// csID, page and receiver name; creating and removing strips; the next free input; the strips'
// stream channels; the show file's "chanList".
//
// What others provide is reached through seams: the client slots (ClientSlotSink), the audio
// engine, the page layout, the MIDI input and the 20 Hz redraw (Hooks). Unset hooks do nothing.
//
// Thread contract: main thread only. The audio callback never walks this list: the engine walks
// its own immutable copy, taken on the main thread when it maps the channels or rebuilds its lists
// (ORVAudioEngine::mapChannels, refreshLists), so a change reaches the callback with the next copy.
class ChannelStripManager {
public:
    static constexpr int kMaxStrips = CheckedStripList::kMaxStrips;
    static constexpr int kDrawIntervalMs = 50;
    static inline const QString kNoChannelClicked = QStringLiteral("(No channel clicked)");

    struct Hooks {
        // The input device's channel count; 0 when unset.
        std::function<int()> availableChannels;
        // Re-maps the engine's inputs (which runs updateInputStreamPositions).
        std::function<void()> mapChannels;
        // Page layout: refresh after the list changed, and re-place every tile.
        std::function<void()> updateChannels;
        std::function<void()> updatePositions;
        // The strip counts of page "A" and page "B" for the level grids.
        std::function<void(int pageA, int pageB)> setLevelCounts;
        // Redraw of the level grids, 20 times a second.
        std::function<void()> drawChannels;
        // MIDI set-up, run by the constructor unless MIDI is bypassed in the settings.
        std::function<void()> startMidi;
        // The console runs as a client of another console; the user setting when unset.
        std::function<bool()> actAsClient;
        // MIDI bypass; the user setting when unset.
        std::function<bool()> bypassMIDI;
    };

    // What loading a strip list did.
    struct LoadResult {
        int loaded = 0;
        int refused = 0;  // entries beyond 128, or not strip dictionaries
        QString error;  // empty when every entry was loaded
    };

    explicit ChannelStripManager(
        Hooks hooks = {}, std::shared_ptr<ChannelStripEnvironment> environment = ChannelStripEnvironment::shared());
    ~ChannelStripManager();
    ChannelStripManager(const ChannelStripManager&) = delete;
    ChannelStripManager& operator=(const ChannelStripManager&) = delete;

    static ChannelStripManager& sharedInstance();

    Hooks& hooks() { return hooks_; }
    void setClientSlotSink(ClientSlotSink* sink) { clientSlots_ = sink; }
    ClientSlotSink* clientSlotSink() const { return clientSlots_; }
    const std::shared_ptr<ChannelStripEnvironment>& environment() const { return environment_; }
    // Source of new csIDs (the system's cryptographic random source when unset).
    void setCsIDSource(ChannelStripModel::IdSource source) { idSource_ = std::move(source); }

    // The strip list. The list editors reorder it in place; the object stays the same for the
    // manager's whole life (the "Master" client slot holds it).
    ChannelStripList& channelStripControllers() { return list_; }
    const ChannelStripList& channelStripControllers() const { return list_; }
    // Replaces the list; refused (false, nothing changed) above 128 strips.
    bool setChannelStripControllers(const ChannelStripList& list);

    // Lookups; nullptr, -1 or (overallIndex) the strip count when nothing matches.
    std::shared_ptr<ChannelStripController> controllerByID(qint64 csID) const;
    static std::shared_ptr<ChannelStripController> controllerByID(qint64 csID, const ChannelStripList& list);
    int indexOfChannelStripID(qint64 csID) const;
    std::shared_ptr<ChannelStripController> controllerByWirelessName(const QString& name) const;
    // List position of the n-th strip on page 0 ("A") or page 1 (anything but "A").
    int overallIndex(int n, int page) const;
    static std::shared_ptr<ChannelStripController> controllerByIndexInPanel(const ChannelStripList& list, int n,
                                                                            const QString& panel);
    static int indexInPanel(const ChannelStripList& list, const ChannelStripController& controller);
    static int controllersInPanel(const ChannelStripList& list, const QString& panel);
    // Number of strips on the named page.
    int enabledChannels(const QString& panel) const { return controllersInPanel(list_, panel); }

    // YES when k is -1 or no strip uses input k.
    bool isInputChannelAvailable(int k) const;
    // The input for a new strip: after the last strip's input when that is free, else the
    // lowest free one; -1 when none is free.
    int findFreeAudioInput() const;
    // Strips with an input.
    int audioChannelCount() const;
    // Stream channel of the strip: its position among the strips whose input lies within the
    // device's channels; -1 when its own input does not, or no strip has the csID.
    int getInputStreamIndex(qint64 csID) const;
    // The same count among all strips with an input, whatever the device.
    int getIndexOfCS(qint64 csID) const;

    // Appends a new strip on the next free input, named "Ch <input + 1>", with a csID no strip of
    // the list carries; false (nothing changed) at 128 strips.
    bool createChannelStrip();
    // Removes the strips at the given positions, freeing their recordings and dropping their
    // client copies; false (nothing changed) when the set would empty the list or names a
    // position outside it.
    bool removeChannelStrips(const QSet<int>& positions);
    // Replaces the whole list by a show file's "chanList". At most 128 strips are taken; excess
    // entries and entries that are not dictionaries are refused and reported in the result.
    LoadResult initFromProperyArray(const QVariantList& chanList);
    // The same for a strip list a show file gave, checked already (what it left out is the show
    // file's to report).
    LoadResult loadStrips(const CheckedStripList& strips);
    // The "chanList" of the current list: per strip its 16 settings keys and "micCheckStates".
    QVariantList propertyArray() const;
    // Every strip's indexInInputStream from its list position, then the client copies follow.
    void updateInputStreamPositions();
    // Logs the page counts of a show file beside the current list; changes nothing.
    void validatePanels(const QVariantMap& showFile) const;

    int panelIndex() const { return panelIndex_; }
    void setPanelIndex(int index) { panelIndex_ = index; }
    QString previouslyClickedChannel() const { return previouslyClickedChannel_; }
    void setPreviouslyClickedChannel(const QString& label) { previouslyClickedChannel_ = label; }
    QObject* mainViewController() const { return mainViewController_; }
    void setMainViewController(QObject* controller) { mainViewController_ = controller; }
    // What can be done to the strips, by whom (the client command dispatcher and the main window
    // controller act through it).
    StripActions& actions() { return actions_; }
    // Where the console's tiles send their clicks: the main window controller's routing, which
    // registers itself as the mainViewController (and is forgotten when it goes). None: the tiles
    // only post their notifications.
    void setConsoleClicks(QObject* controller, ConsoleStripClicks* clicks) {
        mainViewController_ = controller;
        consoleClicks_ = controller ? clicks : nullptr;
    }
    ConsoleStripClicks* consoleClicks() const { return mainViewController_ ? consoleClicks_ : nullptr; }

    // The 20 Hz redraw; runs the drawChannels hook.
    void drawChannels();

    // ---- Collaborators of the strip rules. None installed: the rules act on the console's
    // strips alone, send nothing, and see no receivers and no snapshots.
    void setClients(StripClients* clients) { clients_ = clients; }
    StripClients* clients() const { return clients_; }
    void setReceivers(StripReceivers* receivers) { receivers_ = receivers; }
    StripReceivers* receivers() const { return receivers_; }
    void setSnapshots(StripSnapshots* snapshots) { snapshots_ = snapshots; }
    StripSnapshots* snapshots() const { return snapshots_; }
    // Clock of the mic-check times; the system clock when unset.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // The console's eight groups, shown by the group buttons.
    GroupButtonsModel& groupButtons() { return *groupButtons_; }

    // ---- Solo (ChannelStripManagerSolo.cpp)
    // The auto-solo rule on a list, in the form the user settings choose; YES when clients of
    // the list must be sent its auto-solos.
    bool updateAutoSolos(ChannelStripList& list);
    static ChannelStripList findLinkedControllers(const ChannelStripController& strip, const ChannelStripList& list);
    // Strips in solo go to normal and groups that are on go off, then the auto-solos are
    // recomputed; hard solos and hard groups stay. Nothing is sent.
    void soloClear();
    // Every strip goes to normal and every group off (the "Master" slot's too), then the
    // auto-solos are recomputed. Nothing is sent.
    void soloHardClear();
    // List positions of the console strips in state 2 or 3, in state 4, in state 1.
    QVariantList hardSoloedChannels() const;
    QVariantList autoSoloedChannels() const;
    QVariantList activeChannels() const;
    // The solo part of a strip click or long click from the console or a station: the strip with
    // that csID in the acting list (the console's, or the station's slot's) toggles its solo;
    // after a click, exclusive solo releases the other solos outside its link group and switches
    // groups that are on off; then the acting slot sends its states. Clicks from a station
    // attached to no slot are dropped where they come in; should one arrive, it falls back to the
    // console's strips and nothing is sent.
    void soloClicked(qint64 csID, StripSender sender);
    void soloLongClicked(qint64 csID, StripSender sender);
    // "<name>(<input + 1>)" of the first strip that is soloed in any way, or "(No channel selected)".
    QString activeChannelNamesForChat() const;
    // Redraws every strip from its state.
    void updateStates();

    // ---- Groups and snapshot recall (ChannelStripManagerGroups.cpp)
    // "GroupClicked" / "GroupLongClicked": {"index": group} from the console's buttons, plus
    // "sender" (a client address, looked up here) from a client.
    void groupClicked(const Notification& notification);
    void groupLongClicked(const Notification& notification);
    // A station's click acts on its slot's groups and strips; one attached to no slot does nothing.
    void groupClicked(qint64 group, StripSender sender = StripSender::console());
    void groupLongClicked(qint64 group, StripSender sender = StripSender::console());
    // Recalls the snapshot's groups onto the console and every client slot and sends the result.
    void applySnapshot(const StripSnapshot& snapshot);
    // Per console strip in list order, its groups as an ordered set; members of hard groups are
    // put into group hard solo on the way.
    QVariantList groupAssignments();
    // "snapshotSelected" {"index"}: sends the snapshot to every client, then recalls it.
    void snapshotSelected(qint64 position);
    // "SnapshotsUpdated": recalls the current snapshot, if any.
    void updateSnapshots();

    // ---- Client synchronisation (ChannelStripManagerSync.cpp)
    // Client commands become the notifications the strip tiles post: {"index": csID, "sender"}.
    void clientClickedChannel(qint64 csID, const QString& address);
    void clientLongClickedChannel(qint64 csID, const QString& address);
    void clientCheckedChannel(qint64 csID, const QString& address);
    void clientClickedHardMute(qint64 csID, const QString& address);
    void clientLongClickedChannel(qint64 csID);
    // Every slot's strips, snapshot, groups and receivers to its addresses, then its states.
    void updateClients();
    // Every slot sends its states.
    void updateClientsAfterSnapshot();
    // The audio-history switch of a console strip copied to the slots' copies (not "Master").
    void updateAudioHistoryOnClients(qint64 csID, bool enabled);
    void updateAudioHistoryOnClients();
    // Clears one act's checks on every console strip; false (and a log line) for an act outside
    // 0 .. actCount - 1.
    bool resetMicChecks(int act);
    // Per console strip in list order, its check of the current act.
    QVariantList micCheckArray() const;
    void sendMicCheckArrayToEveryone();
    // {"csID", "hardMute"} per console strip.
    QVariantList hardMuteArray() const;
    // Each slot's hard mutes to that slot's addresses.
    void sendHardMuteArrayToEveryone();

    // ---- Warnings (ChannelStripManagerWarnings.cpp)
    // The once-a-second pass over the enabled strips; sends the four per-strip lists to every
    // address of every slot.
    void updateWarnings();
    // YES when some strip has a signal-condition alert.
    bool isWarningOn() const;
    // Clears every strip's alert counters and flags.
    void reset();
    // Shows the warning code at index p on the strip at position p.
    void updateWarningsFromServer(const QVariantList& codes);

private:
    Hooks hooks_;
    std::shared_ptr<ChannelStripEnvironment> environment_;
    ChannelStripModel::IdSource idSource_;
    ClientSlotSink* clientSlots_ = nullptr;
    ChannelStripList list_;
    int panelIndex_ = 0;
    QString previouslyClickedChannel_ = kNoChannelClicked;
    QPointer<QObject> mainViewController_;
    ConsoleStripClicks* consoleClicks_ = nullptr;
    ChannelStripActions actions_{*this};
    // Owned by the application object, so it never outlives the event loop's thread data.
    QPointer<QTimer> drawTimer_;

    StripClients* clients_ = nullptr;
    StripReceivers* receivers_ = nullptr;
    StripSnapshots* snapshots_ = nullptr;
    std::function<QDateTime()> clock_;
    std::unique_ptr<GroupButtonsModel> groupButtons_;
    QList<NotificationCenter::ObserverId> observers_;

    int availableChannels() const;
    bool actAsClient() const;
    LoadResult replaceStrips(const CheckedStripList& strips, int notStrips, int excess);
    void observeNotifications();
    QDateTime now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
    StripClientSlot* masterClient() const { return clients_ ? clients_->masterClient() : nullptr; }
    bool consoleSoloOn() const;
    // The "Master" slot's group states follow the buttons.
    void copyButtonsToMasterClient();
    // Members of the group in the current-or-first snapshot, in the list, take the group state.
    void stepGroupMembers(qint64 group, quint64 state, const ChannelStripList& list);
    QVariant orderedSet(const QVariantList& items) const;
};

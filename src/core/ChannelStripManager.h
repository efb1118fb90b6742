#pragma once

#include "core/ChannelStripActions.h"
#include "core/StationSync.h"
#include "core/StripChanges.h"
#include "core/StripClientSync.h"
#include "core/StripCollaborators.h"
#include "core/StripGroups.h"
#include "core/StripList.h"
#include "core/StripSender.h"
#include "core/StripSolo.h"
#include "core/StripWarningsPass.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// The console's strips and the rules on them, in parts that each own their state: the strip list
// (StripList), solo (StripSolo), groups and snapshot recall (StripGroups), client synchronisation
// (StripClientSync) and the warnings pass (StripWarningsPass). The manager builds the parts,
// hands them out, holds the collaborators they share (client slots, receivers, snapshots, clock)
// and the console's click routing, and runs the 20 Hz redraw.
//
// Thread contract: main thread only.
class ChannelStripManager {
public:
    static constexpr int kMaxStrips = StripList::kMaxStrips;
    static constexpr int kDrawIntervalMs = 50;
    static inline const QString kNoChannelClicked = QStringLiteral("(No channel clicked)");

    using Hooks = StripListHooks;
    using LoadResult = StripList::LoadResult;

    // `notifications` (which outlives the manager) carries the rules' notifications.
    explicit ChannelStripManager(
        NotificationCenter& notifications, Hooks hooks = {},
        std::shared_ptr<ChannelStripEnvironment> environment = ChannelStripEnvironment::shared());
    ~ChannelStripManager();
    ChannelStripManager(const ChannelStripManager&) = delete;
    ChannelStripManager& operator=(const ChannelStripManager&) = delete;

    static ChannelStripManager& sharedInstance();

    Hooks& hooks() { return hooks_; }

    // The parts.
    StripList& list() { return list_; }
    const StripList& list() const { return list_; }
    StripSolo& solo() { return solo_; }
    const StripSolo& solo() const { return solo_; }
    StripGroups& groups() { return groups_; }
    StripClientSync& sync() { return sync_; }
    // The station subscriber of the strip changes. The manager attaches it to its environment's
    // hub; a composition root that puts in a hub of its own attaches it there.
    StationSync& stations() { return stations_; }
    StripWarningsPass& warnings() { return warnings_; }
    const StripWarningsPass& warnings() const { return warnings_; }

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
    void setClients(StripClients* clients) { with_.clients = clients; }
    StripClients* clients() const { return with_.clients; }
    void setReceivers(StripReceivers* receivers) { with_.receivers = receivers; }
    StripReceivers* receivers() const { return with_.receivers; }
    void setSnapshots(StripSnapshots* snapshots) { with_.snapshots = snapshots; }
    StripSnapshots* snapshots() const { return with_.snapshots; }
    // Clock of the mic-check times; the system clock when unset.
    void setClock(std::function<QDateTime()> clock) { with_.clock = std::move(clock); }
    NotificationCenter& notifications() const { return *with_.notifications; }

private:
    Hooks hooks_;
    StripCollaborators with_;
    StripList list_;
    StripGroups groups_;
    StripSolo solo_;
    StripClientSync sync_;
    StripWarningsPass warnings_;
    StationSync stations_{with_, sync_};
    StripChanges::Subscription stationsOnHub_;
    int panelIndex_ = 0;
    QString previouslyClickedChannel_ = kNoChannelClicked;
    QPointer<QObject> mainViewController_;
    ConsoleStripClicks* consoleClicks_ = nullptr;
    ChannelStripActions actions_{*this};
    // Owned by the application object, so it never outlives the event loop's thread data.
    QPointer<QTimer> drawTimer_;
};

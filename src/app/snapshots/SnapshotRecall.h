#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class Snapshot;
class SnapshotManager;
class UserDefaults;
class UserSettingsManager;

// Recalling a snapshot, and what an incoming MIDI message sets off.
//
// recall() is the one recall routine of the console: the MIDI triggers and the snapshot selector
// both go through it, so a scene change looks the same to the strips, the clients and the chat
// whichever way it came. Its order:
//   1. the open selector shows the snapshot's row (a program selection: it recalls nothing);
//   2. the snapshot becomes current;
//   3. "snapshotSelected" {"index": position}: the strip manager sends "Snapshot" to every
//      client and applies the snapshot once (group buttons, strips, client slots, states sent);
//   4. the chat line "Snapshot changed to" <title>, to everybody.
//
// snapshotReceived() handles one "snapshotReceived" MIDI message: nothing while the snapshot
// editor is in edit mode; else the chat macros whose trigger ("CB MIDI 1".."CB MIDI 8") equals
// the message, the paging notifier's dismissal ("CB MIDI 20"), both not within 0.1 s of the last
// trigger learned, and then the recall of the first snapshot in list order whose trigger equals
// it. Recalls by MIDI never fall behind the input: the first trigger is recalled at once, and
// triggers that arrive before the event loop has come round again only replace one pending
// trigger, recalled (the latest) when the loop comes round; a flood of triggers thus costs one
// recall per turn of the loop, and ends with the last one. Macros and the notifier's dismissal
// are not held back: they fire for every message, in order.
//
// Thread contract: main thread only.
class SnapshotRecall {
public:
    static constexpr int kMacroCount = 8;
    static constexpr int kNotifierTrigger = 20;
    // A macro or notifier trigger fires only this long after a trigger was learned, so the
    // message that was just learned does not fire it as well.
    static constexpr double kLearnGuardSeconds = 0.1;
    static inline const QString kChatSender = QStringLiteral("Snapshot changed to");

    struct Collaborators {
        SnapshotManager* scenes = nullptr;
        UserSettingsManager* settings = nullptr;  // required
        UserDefaults* defaults = nullptr;  // the settings' store when null
        NotificationCenter* notifications = nullptr;  // required
        // Posts the chat macro n (1..8).
        std::function<void(int)> sendMacro;
        // Closes the paging notifier, when it is open.
        std::function<void()> dismissChatNotifier;
        // Absolute time in seconds (since 2001-01-01, the clock of macroLastUpdated).
        std::function<double()> now;
    };

    explicit SnapshotRecall(Collaborators collaborators);
    ~SnapshotRecall();
    SnapshotRecall(const SnapshotRecall&) = delete;
    SnapshotRecall& operator=(const SnapshotRecall&) = delete;

    // Observes "snapshotReceived" on the centre until this goes away.
    void observe();

    // The open selector's row selection, set while a selector is open (step 1 of recall()).
    void setSelectRow(std::function<void(int)> selectRow) { selectRow_ = std::move(selectRow); }
    void setDismissChatNotifier(std::function<void()> dismiss) { c_.dismissChatNotifier = std::move(dismiss); }
    void setSendMacro(std::function<void(int)> send) { c_.sendMacro = std::move(send); }

    // Recalls the snapshot at that list position. False (nothing done, a log line) when the list
    // has no such position.
    bool recall(int position);
    // Recalls this snapshot where it stands in the list now. False (nothing done) when it is no
    // longer in the list: a selector row that outlived its snapshot recalls nothing.
    bool recall(const std::shared_ptr<Snapshot>& snapshot);

    void snapshotReceived(const QVariantMap& message);

    // The chat line of a recall.
    static QVariantMap announcement(const QString& title);
    // Seconds since 2001-01-01 now: the clock of macroLastUpdated, which a trigger's learning
    // stamps with it too.
    static double absoluteTime();

private:
    UserSettingsManager& settings() const;
    UserDefaults& defaults() const;
    NotificationCenter& notifications() const;
    bool triggerMatches(int n, const QVariantList& message) const;
    // A recall asked by MIDI: at once when none was made in this turn of the event loop, else
    // kept as the pending one.
    void recallByMidi(const std::shared_ptr<Snapshot>& snapshot);
    void turnEnded();

    Collaborators c_;
    std::function<void(int)> selectRow_;
    NotificationCenter::ObserverId observer_ = 0;
    // Receives the end-of-turn call; a call still queued when this goes away is dropped with it.
    QObject turn_;
    bool recalledThisTurn_ = false;
    std::shared_ptr<Snapshot> pending_;
};

/*
 * Runs every snapshot recall and turns each incoming MIDI notification into chat macros, the
 * paging notifier's dismissal and a snapshot recall. recall(int) checks the position, has the open
 * selector show the row, makes the snapshot current and then posts the selection and the chat
 * line; recall(pointer) only finds the snapshot's present position and hands over to it.
 * snapshotReceived parses four numbers, fires the macros and notifier when the learn guard allows,
 * then passes the first matching snapshot to recallByMidi. recallByMidi shares recalledThisTurn_
 * and pending_ with turnEnded, which a queued call on turn_ runs once the event loop comes round,
 * so at most one MIDI recall happens per turn.
 */
#include "app/snapshots/SnapshotRecall.h"

#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/LimitedLog.h"
#include "platform/MainThread.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "scenes/Snapshot.h"
#include "scenes/SnapshotManager.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <cmath>
#include <utility>

Q_LOGGING_CATEGORY(lcRecall, "kelmora.recall")

namespace {

// A number of a stored trigger or a message; nothing for anything else.
std::optional<qint64> recallNumberOf(const QVariant& v) {
    // A QVariant that cannot convert, such as an invalid one or a non-numeric string, reports ok
    // false, so a missing field is told apart from a real 0.
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

}  // namespace

double SnapshotRecall::absoluteTime() {
    // Milliseconds become seconds (1500 ms gives 1.5), then the reference offset moves the value
    // onto the same scale as macroLastUpdated.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - double(PropertyList::kReferenceDateOffset);
}

SnapshotRecall::SnapshotRecall(Collaborators collaborators) : c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
}

SnapshotRecall::~SnapshotRecall() {
    KELMORA_ASSERT_MAIN_THREAD();
    // observer_ stays 0 until observe() runs, so an instance that never observed removes nothing.
    if (observer_) notifications().removeObserver(observer_);
}

UserSettingsManager& SnapshotRecall::settings() const {
    Q_ASSERT(c_.settings);
    return *c_.settings;
}

UserDefaults& SnapshotRecall::defaults() const { return c_.defaults ? *c_.defaults : settings().defaults(); }

NotificationCenter& SnapshotRecall::notifications() const {
    Q_ASSERT(c_.notifications);
    return *c_.notifications;
}

void SnapshotRecall::observe() {
    KELMORA_ASSERT_MAIN_THREAD();
    // A second call keeps the first registration, so the handler is never added twice.
    if (observer_) return;
    observer_ = notifications().addObserver(Notifications::kSnapshotReceived,
                                            [this](const Notification& n) { snapshotReceived(n.userInfo); });
}

QVariantMap SnapshotRecall::announcement(const QString& title) {
    return {{NotificationKey::kMessage, title},
            {NotificationKey::kSender, kChatSender},
            {NotificationKey::kRecipient, kChatRecipientAll},
            {NotificationKey::kType, int(ChatMessageTypeSnapshotChanged)}};
}

bool SnapshotRecall::recall(int position) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto& list = c_.scenes->snapshots();
    // Negative or past-the-end positions are refused; with 3 snapshots, position 3 is out.
    if (position < 0 || size_t(position) >= list.size()) {
        limitedWarning(lcRecall(), "No snapshot at position %1; nothing recalled", position);
        return false;
    }
    // A copy of the list entry, so the title read after the posts does not depend on the list
    // staying as it is while they are handled.
    const SnapshotManager::SnapshotPtr snapshot = list[size_t(position)];
    if (selectRow_) selectRow_(position);
    c_.scenes->setCurrentSnapshot(snapshot);
    notifications().post(Notifications::kSnapshotSelected, {{NotificationKey::kIndex, position}});
    notifications().post(Notifications::kChatMessage, announcement(snapshot->title()));
    return true;
}

bool SnapshotRecall::recall(const std::shared_ptr<Snapshot>& snapshot) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto& list = c_.scenes->snapshots();
    for (size_t i = 0; i < list.size(); ++i) {
        // A null pointer never matches and ends in the warning; a match is recalled through
        // recall(int) at its present index.
        if (snapshot && list[i] == snapshot) return recall(int(i));
    }
    limitedWarning(lcRecall(), "The snapshot is no longer in the list; nothing recalled");
    return false;
}

bool SnapshotRecall::triggerMatches(int n, const QVariantList& message) const {
    // A missing trigger or one whose length differs from the four-number message never matches.
    const std::optional<QVariantList> trigger = defaults().arrayForKey(DefaultsKey::chatMacroMidi(n));
    if (!trigger || trigger->size() != message.size()) return false;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const auto stored = recallNumberOf(trigger->at(i));
        // Each stored entry must itself be numeric; a stored [1, 144, 60, 127] matches channel 1,
        // command 144, bytes 60 and 127.
        if (!stored || *stored != message.at(i).toLongLong()) return false;
    }
    return true;
}

void SnapshotRecall::recallByMidi(const std::shared_ptr<Snapshot>& snapshot) {
    // Within one turn, triggers A, B and C recall A at once; B is then replaced by C, and only C
    // is recalled when the turn ends.
    if (recalledThisTurn_) {
        pending_ = snapshot;
        return;
    }
    recalledThisTurn_ = true;
    // Queued behind every message already waiting, so it runs once they have all been seen.
    QMetaObject::invokeMethod(
        &turn_, [this] { turnEnded(); }, Qt::QueuedConnection);
    limitedInfo(lcRecall(), "MIDI recalls snapshot \"%1\"", snapshot->title());
    recall(snapshot);
}

void SnapshotRecall::turnEnded() {
    // The flag is cleared before the pending snapshot is replayed, so recallByMidi treats it as
    // the first of a new turn and queues another turnEnded; the chain stops on a turn with nothing
    // pending.
    recalledThisTurn_ = false;
    if (std::shared_ptr<Snapshot> latest = std::exchange(pending_, nullptr)) recallByMidi(latest);
}

void SnapshotRecall::snapshotReceived(const QVariantMap& info) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The editor learns triggers while in edit mode; nothing fires then.
    if (settings().editingSnapshots()) return;
    const auto byte1 = recallNumberOf(info.value(NotificationKey::kByte1));
    const auto byte2 = recallNumberOf(info.value(NotificationKey::kByte2));
    const auto command = recallNumberOf(info.value(NotificationKey::kCommand));
    const auto channel = recallNumberOf(info.value(NotificationKey::kChannel));
    // One missing or non-numeric field drops the whole message, macros included.
    if (!byte1 || !byte2 || !command || !channel) return;

    const double now = c_.now ? c_.now() : absoluteTime();
    // The absolute value lets a clock behind the stamp count too; learned at 100.00 and received
    // at 100.05 gives 0.05 s, under the guard, so no macro or dismissal fires.
    const bool guardPassed = std::abs(now - settings().macroLastUpdated()) >= kLearnGuardSeconds;
    // The order is channel, command, byte1, byte2, which stored triggers must follow.
    const QVariantList message{*channel, *command, *byte1, *byte2};
    if (guardPassed) {
        for (int n = 1; n <= kMacroCount; ++n) {
            // Every macro whose trigger matches fires, so two macros sharing a trigger both send.
            if (triggerMatches(n, message) && c_.sendMacro) c_.sendMacro(n);
        }
        if (triggerMatches(kNotifierTrigger, message) && c_.dismissChatNotifier) c_.dismissChatNotifier();
    }

    // The snapshot recall is not held back by the learn guard, only by edit mode.
    const auto& list = c_.scenes->snapshots();
    for (size_t i = 0; i < list.size(); ++i) {
        const Snapshot& s = *list[i];
        // The first match in list order wins; the return leaves later snapshots with the same
        // trigger unrecalled.
        if (s.midiB1() == *byte1 && s.midiB2() == *byte2 && s.midiCommand() == *command &&
            s.midiChannel() == *channel) {
            recallByMidi(list[i]);
            return;
        }
    }
}

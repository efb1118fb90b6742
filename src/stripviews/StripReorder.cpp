/*
 * Moves one strip in the manager's list and then brings every part that depends on list order into
 * line. The engine is stopped before the list changes and restarted only after every update. The
 * strip IDs are taken before and after the move so the level history can move its rows to match.
 * Then the pages are laid out, input positions are remapped, clients are messaged and
 * notifications are posted.
 */
#include "stripviews/StripReorder.h"

#include "audio/LongBufferManager.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/NotificationNames.h"
#include "platform/NotificationCenter.h"

#include <QDebug>

namespace {

QList<qint64> csIDs(const ChannelStripList& list) {
    QList<qint64> ids;
    ids.reserve(qsizetype(list.size()));
    for (const auto& c : list) ids.append(c->model().csID());
    return ids;
}
}  // namespace

StripReorder::StripReorder(ChannelStripManager& manager, LongBufferManager* histories, Engine engine)
    : manager_(manager), histories_(histories), engine_(std::move(engine)) {}

bool StripReorder::moveStrip(int from, int to) {
    ChannelStripList& list = manager_.list().channelStripControllers();
    const int count = int(list.size());
    // Invalid or equal indices return before the engine is touched.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to) return false;

    if (engine_.stop) engine_.stop();
    const QList<qint64> oldOrder = csIDs(list);
    // The element is taken before the erase so it can be reinserted; moving from 1 to 3 in
    // [a,b,c,d,e] gives [a,c,d,b,e].
    auto strip = list[size_t(from)];
    list.erase(list.begin() + from);
    list.insert(list.begin() + to, strip);
    const QList<qint64> newOrder = csIDs(list);
    if (histories_) histories_->rearrangeStripRows(oldOrder, newOrder);

    if (manager_.hooks().updateChannels) manager_.hooks().updateChannels();
    // Without a mapChannels hook, the list recomputes its input stream positions itself.
    if (manager_.hooks().mapChannels)
        manager_.hooks().mapChannels();
    else
        manager_.list().updateInputStreamPositions();

    if (StripClients* clients = manager_.clients()) {
        for (StripClientSlot* slot : clients->clientSlots()) {
            if (!slot) continue;
            const QVariantMap info = ClientSlotRules::message(ClientCommand::kWirelessInfo, slot->wirelessInfo());
            for (const QString& address : slot->ipAddresses()) clients->sendDictionaryTo(info, address);
        }
        for (StripClientSlot* slot : clients->clientSlots()) {
            // An auto-solo list is sent only to slots whose auto-solos changed.
            if (!slot || !manager_.solo().updateAutoSolos(slot->channelStripControllers())) continue;
            const QVariantMap autoSolos =
                ClientSlotRules::message(ClientCommand::kAutoSoloedChannels,
                                         ClientSlotRules::autoSoloedChannels(slot->channelStripControllers()));
            for (const QString& address : slot->ipAddresses()) clients->sendDictionaryTo(autoSolos, address);
        }
    }
    manager_.notifications().post(Notifications::kChannelStripChecked);
    manager_.notifications().post(Notifications::kChannelStripsEdited);
    manager_.sync().updateClients();
    manager_.sync().sendMicCheckArrayToEveryone();
    qInfo("Now exiting critical section");
    if (engine_.start) engine_.start();
    return true;
}

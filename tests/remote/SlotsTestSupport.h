#pragma once

#include "core/ChannelStripKeys.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "remote/RemoteClientManager.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace slotstest {

// A console strip list on a device of `inputs` inputs and `outputs` outputs, with the five slots
// over it. Messages the slots send are recorded in `sent` unless a test routes them elsewhere.
struct Slots {
    int inputs = 16;
    int outputs = 8;
    int monitor = 0;
    int bufferLen = 128;
    quint32 nextId = 1000;
    std::shared_ptr<ChannelStripEnvironment> stripEnvironment = ChannelStripEnvironment::standalone();
    std::unique_ptr<ChannelStripManager> console;
    std::shared_ptr<RemoteClientEnvironment> environment = std::make_shared<RemoteClientEnvironment>();
    std::unique_ptr<RemoteClientManager> manager;
    QList<std::pair<QString, QVariantMap>> sent;  // (address, message)

    Slots() {
        ChannelStripManager::Hooks hooks;
        hooks.availableChannels = [this] { return inputs; };
        hooks.bypassMIDI = [] { return true; };
        hooks.actAsClient = [] { return false; };
        console = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks, stripEnvironment);
        console->list().setCsIDSource([this] { return nextId++; });
        environment->console = console.get();
        environment->outputChannel = [this] { return monitor; };
        environment->outputChannels = [this] { return outputs; };
        environment->bufferLen = [this] { return bufferLen; };
        environment->sendDictionaryTo = [this](const QVariantMap& message, const QString& address) {
            sent.append({address, message});
        };
        environment->sendDictionaryToEveryone = [this](const QVariantMap& message) { sent.append({"*", message}); };
        environment->soloOn = [] { return true; };
        environment->persistSelectedChannels = [] { return false; };
        environment->hardSoloMutesAutoSolo = [] {
            return UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo();
        };
        manager = std::make_unique<RemoteClientManager>(environment, nullptr);
        console->list().setClientSlotSink(manager.get());
        console->setClients(manager.get());
    }
    ~Slots() {
        console->list().setClientSlotSink(nullptr);
        console->setClients(nullptr);
    }
    Slots(const Slots&) = delete;

    // Appends n console strips; returns their csIDs.
    QList<qint64> addStrips(int n) {
        QList<qint64> ids;
        for (int i = 0; i < n; ++i) {
            if (!console->list().createChannelStrip()) break;
            ids << console->list().channelStripControllers().back()->model().csID();
        }
        return ids;
    }
    ChannelStripList& strips() { return console->list().channelStripControllers(); }
    RemoteClient& slot(int s) { return manager->client(s); }
    // Commands sent to the address ("*": to everyone), in order.
    QStringList commandsTo(const QString& address) const {
        QStringList commands;
        for (const auto& [to, message] : sent) {
            if (to == address) commands << message.value("Command").toString();
        }
        return commands;
    }
};

// Group states from group 1 on.
inline GroupStates groups(std::initializer_list<quint64> states) {
    GroupStates result;
    qint64 group = 1;
    for (quint64 state : states) result.setState(group++, state);
    return result;
}

// The csIDs of a strip list, in order.
inline QList<qint64> idsOf(const ChannelStripList& list) {
    QList<qint64> ids;
    for (const auto& c : list) ids << c->model().csID();
    return ids;
}

// A strip dictionary with the given csID (and the enabled flag), as a stored slot holds it.
inline QVariantMap stripDictionary(qint64 csID, bool enabled = true, const QString& name = QString()) {
    ChannelStripModel model(QVariantMap{});
    model.setCsID(csID);
    model.setChannelEnabled(enabled);
    model.setName(name.isEmpty() ? QStringLiteral("Strip %1").arg(csID) : name);
    return model.property();
}

}  // namespace slotstest

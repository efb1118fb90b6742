#pragma once

#include <QPointer>
#include <functional>
#include <initializer_list>
#include <memory>

#include "FakeClientStation.h"
#include "TestSupport.h"
#include "remote/ClientManager.h"

// A link server's settings for tests: a free port on loopback, not published over DNS-SD.
inline ClientManager::Config loopbackLinkConfig() {
    ClientManager::Config config;
    config.port = 0;
    config.listenAddress = QHostAddress::LocalHost;
    config.publish = false;
    return config;
}

// Records every delegate call of a ClientManager.
struct RecordingDelegate : ClientManagerDelegate {
    struct Closed {
        std::optional<ClientCloseError> error;
        std::optional<QString> ip;
    };
    struct Received {
        QVariantMap message;
        QPointer<ClientConnection> from;
        QString fromAddress;
        quint16 fromPort = 0;
    };

    QList<QPointer<ClientConnection>> accepted;
    QList<Closed> closed;
    QList<Received> received;

    void connected(ClientConnection* connection) override { accepted.append(connection); }
    void disconnected(const std::optional<ClientCloseError>& error, const std::optional<QString>& ip) override {
        closed.append({error, ip});
    }
    void messageReceived(const QVariantMap& message, ClientConnection* from) override {
        received.append({message, from, from->peerAddress(), from->peerPort()});
    }
};

inline QVariantMap command(const QString& name, const QVariant& value = {}) {
    QVariantMap m{{QStringLiteral("Command"), name}};
    if (value.isValid()) m.insert(QStringLiteral("Value"), value);
    return m;
}

// The server-side connection of a station.
inline ClientConnection* connectionOf(const ClientManager& server, const FakeClientStation& station) {
    for (ClientConnection* c : server.connectedSockets()) {
        if (c->peerPort() == station.localPort() && c->peerAddress() == station.localAddress()) return c;
    }
    return nullptr;
}

// Connects a station from the given loopback address and waits for its greeting.
inline std::unique_ptr<FakeClientStation> connectStation(const ClientManager& server, const char* from,
                                                         int receiveBufferSize = 0) {
    auto station = std::make_unique<FakeClientStation>();
    if (receiveBufferSize > 0) station->setReceiveBufferSize(receiveBufferSize);
    if (!station->connectToConsole(QHostAddress::LocalHost, server.listeningPort(),
                                   QHostAddress(QString::fromLatin1(from))))
        return nullptr;
    if (!station->waitForCommand(QStringLiteral("ClientNames"))) return nullptr;
    if (!kelmora::test::waitUntil([&] { return connectionOf(server, *station) != nullptr; })) return nullptr;
    return station;
}

// Sends a marker to every station and waits until each has it: whatever the link queued for them
// before has arrived, however slowly the machine runs (a connection keeps the order of its frames).
inline bool awaitQueuedFrames(ClientManager& server, std::initializer_list<FakeClientStation*> stations) {
    const QVariantMap marker{{QStringLiteral("Command"), QStringLiteral("iOSClientVersion")},
                             {QStringLiteral("Value"), QStringLiteral("test marker")}};
    QList<qsizetype> before;
    for (FakeClientStation* station : stations) before << station->messages().count(marker);
    server.sendDictionaryToEveryone(marker);
    qsizetype i = 0;
    for (FakeClientStation* station : stations) {
        const qsizetype wanted = before[i++] + 1;
        if (!kelmora::test::waitUntil([&] { return station->messages().count(marker) >= wanted; })) return false;
    }
    return true;
}

#include "remote/OSCManager.h"

#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "remote/ChatManager.h"

#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcOsc, "kelmora.remote.osc")

namespace {
const QString kChatAddress = QStringLiteral("klchat");
const QString kPagingAddress = QStringLiteral("klchatflash");
}  // namespace

OSCManager::OSCManager(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment)) {}

OSCManager::~OSCManager() { stop(); }

OSCManager& OSCManager::sharedInstance() {
    static OSCManager* manager = [] {
        Environment environment;
        environment.notifications = &NotificationCenter::defaultCenter();
        environment.consoleChatName = [] { return UserSettingsManager::sharedInstance().chatUsername(); };
        return new OSCManager(std::move(environment));
    }();
    return *manager;
}

bool OSCManager::start() {
    qCInfo(lcOsc, "Starting the OSC listener on port %u", unsigned(environment_.port));
    auto udp = std::make_unique<QUdpSocket>();
    auto tcp = std::make_unique<QTcpServer>();
    if (!udp->bind(environment_.bindAddress, environment_.port) ||
        !tcp->listen(environment_.bindAddress, environment_.port)) {
        qCWarning(lcOsc, "Could not open OSC port %u: %s", unsigned(environment_.port),
                  qPrintable(udp->state() == QAbstractSocket::BoundState ? tcp->errorString() : udp->errorString()));
        return false;
    }
    stop();
    udp_ = std::move(udp);
    tcp_ = std::move(tcp);
    connect(udp_.get(), &QUdpSocket::readyRead, this, &OSCManager::readDatagrams);
    connect(tcp_.get(), &QTcpServer::newConnection, this, &OSCManager::acceptStreams);
    active_ = true;
    return true;
}

void OSCManager::stop() {
    const auto open = streams_.keys();
    for (QTcpSocket* socket : open) closeStream(socket, QString());
    udp_.reset();
    tcp_.reset();
    active_ = false;
}

void OSCManager::readDatagrams() {
    while (udp_ && udp_->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = udp_->receiveDatagram(qint64(Osc::kMaxPacketBytes) + 1);
        bool ok = true;
        takePacket(datagram.data(), &ok);
    }
}

void OSCManager::acceptStreams() {
    while (tcp_ && tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        if (!socket) break;
        if (streams_.size() >= kMaxStreams) {
            qCWarning(lcOsc, "OSC stream from %s refused: %d streams are open",
                      qPrintable(socket->peerAddress().toString()), kMaxStreams);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        streams_.insert(socket, std::make_shared<Osc::StreamReader>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readStream(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { closeStream(socket, QString()); });
    }
}

void OSCManager::readStream(QTcpSocket* socket) {
    const auto it = streams_.find(socket);
    if (it == streams_.end()) return;
    const std::shared_ptr<Osc::StreamReader> reader = it.value();
    while (socket->bytesAvailable() > 0) {
        const QByteArray bytes = socket->read(64 * 1024);
        if (!reader->feed(bytes)) return closeStream(socket, reader->error());
        for (const QByteArray& packet : reader->takePackets()) {
            bool ok = true;
            takePacket(packet, &ok);
            if (!ok) return closeStream(socket, QStringLiteral("a packet that is not OSC"));
            if (!streams_.contains(socket)) return;  // closed while handling
        }
    }
}

void OSCManager::closeStream(QTcpSocket* socket, const QString& reason) {
    if (!streams_.remove(socket)) return;
    if (!reason.isEmpty())
        qCWarning(lcOsc, "OSC stream from %s closed: %s", qPrintable(socket->peerAddress().toString()),
                  qPrintable(reason));
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void OSCManager::takePacket(const QByteArray& packet, bool* ok) {
    const Osc::ParseResult result = Osc::parsePacket(packet);
    if (!result.ok()) {
        ++refusedPackets_;
        qCWarning(lcOsc, "OSC packet refused: %s", qPrintable(result.error));
        *ok = false;
        return;
    }
    for (const Osc::Message& message : result.messages) takeMessage(message);
}

void OSCManager::takeMessage(const Osc::Message& message) {
    const QString text = message.arguments.join(QStringLiteral(", "));
    const QStringList parts = Osc::addressParts(message.address);
    int type = -1;
    if (!parts.isEmpty() && parts.first() == kChatAddress) type = ChatMessageTypeUser;
    if (!parts.isEmpty() && parts.first() == kPagingAddress) type = ChatMessageTypePaging;
    if (type < 0 || parts.size() < 3) {
        qCInfo(lcOsc, "Unknown OSC message received");
        return;
    }
    const QString sender = parts.at(1);
    if (environment_.consoleChatName && sender == environment_.consoleChatName()) {
        qCWarning(lcOsc, "OSC chat line refused: the sender %s is the console's own chat name", qPrintable(sender));
        return;
    }
    if (!environment_.notifications) return;
    environment_.notifications->post(StripNotification::kChatMessage,
                                     QVariantMap{{StripNotificationKey::kMessage, text},
                                                 {StripNotificationKey::kSender, sender},
                                                 {StripNotificationKey::kRecipient, parts.at(2)},
                                                 {StripNotificationKey::kType, type}});
}

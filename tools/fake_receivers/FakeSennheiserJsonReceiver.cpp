/*
 * Binds a UDP socket for one fake Sennheiser receiver, records every incoming datagram and its
 * sender, and answers JSON requests with stored replies chosen by kind. The constructor fills the
 * reply table for the family. answer() checks which keys the request contains and calls reply(),
 * which takes the stored JSON for the kind or a fallback, appends the terminator and passes it to
 * the shaper. The shaper's sink sends through sendRaw() to whoever sent the latest datagram at
 * send time, so a delayed reply goes to the latest asker.
 */
#include "FakeSennheiserJsonReceiver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>

namespace {
// Gives an empty object when the key is missing or not an object, so chained lookups need no
// checks.
QJsonObject child(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toObject(); }
}  // namespace

FakeSennheiserJsonReceiver::FakeSennheiserJsonReceiver(Family family, const QHostAddress& address,
                                                       const QStringList& names, QObject* parent)
    : QObject(parent), family_(family), address_(address), names_(names),
      shaper_([this](const QByteArray& bytes) { sendRaw(bytes); }) {
    connect(&socket_, &QUdpSocket::readyRead, this, &FakeSennheiserJsonReceiver::readPending);
    if (family_ == Family::S6000) {
        // There is no default "names" entry, so reply() falls back to the JSON built from the
        // channel names.
        replies_.insert(QStringLiteral("meters"), R"({"mm":[[0,0,0,0,0,0,0,0,0],[83,0,53,0,1,1,128,165,0]]})");
        replies_.insert(QStringLiteral("battery1"), R"({"rx1":{"skx":{"battery":["70%","5:12"]}}})");
        replies_.insert(QStringLiteral("battery2"), R"({"rx2":{"skx":{"battery":["low","0:45"]}}})");
    } else {
        replies_.insert(QStringLiteral("sources"), R"({"m":{"sources":[1,2,3,4,5,6,7,8]}})");
        replies_.insert(QStringLiteral("lifetime"),
                        R"({"mates":{"tx1":{"bat_lifetime":5430},"tx2":{"bat_lifetime":0}}})");
        replies_.insert(QStringLiteral("frequency"),
                        R"({"mates":{"tx1":{"carrier_frequency":606100},"tx2":{"carrier_frequency":0}}})");
        replies_.insert(QStringLiteral("gauge"), R"({"mates":{"tx1":{"bat_gauge":77}}})");
        // The empty "bars" entry means a bat_bars request gets no answer unless setReply() stores
        // one.
        replies_.insert(QStringLiteral("bars"), QByteArray());
        replies_.insert(QStringLiteral("meters"),
                        R"({"m":{"af_level":[0,0,0,0,0,0,0,0],"rssi_a":[-60,-99,0,0,0,0,0,0],)"
                        R"("rssi_b":[-80,-100,0,0,0,0,0,0],"divi_a":[1,1,0,0,0,0,0,0],"divi_b":[0,1,0,0,0,0,0,0],)"
                        R"("rsqi_a":[99,9,0,0,0,0,0,0],"rsqi_b":[20,10,0,0,0,0,0,0]}})");
    }
}

bool FakeSennheiserJsonReceiver::listen() { return socket_.bind(address_, port()); }

bool FakeSennheiserJsonReceiver::sendRaw(const QByteArray& datagram) {
    // Before any datagram arrives, this is a null address and port 0.
    return sendRawTo(datagram, lastSender_, lastSenderPort_);
}

bool FakeSennheiserJsonReceiver::sendRawTo(const QByteArray& datagram, const QHostAddress& address, quint16 port) {
    // Returns true only when the whole datagram was written.
    return socket_.writeDatagram(datagram, address, port) == datagram.size();
}

void FakeSennheiserJsonReceiver::readPending() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        if (!datagram.isValid()) break;
        // received_ keeps every payload in arrival order; received() and receivedCount() read it.
        received_.append(datagram.data());
        lastSender_ = datagram.senderAddress();
        lastSenderPort_ = quint16(datagram.senderPort());
        emit datagramReceived(datagram.data());
        answer(datagram.data());
    }
}

void FakeSennheiserJsonReceiver::reply(const QString& kind, const QByteArray& fallback) {
    const QByteArray json = replies_.value(kind, fallback);
    // An empty stored reply, or an empty fallback, sends nothing. A stored "names" reply overrides
    // the built one, because value() prefers the table.
    if (!json.isEmpty()) shaper_.send(json + terminator_);
}

QByteArray FakeSennheiserJsonReceiver::namesReply(int onlyChannel) const {
    QJsonObject reply;
    for (int i = 0; i < names_.size(); ++i) {
        // onlyChannel 0 takes every name; n takes only the nth, so 2 gives {"rx2":{"name":...}}. A
        // channel beyond the name list yields an empty object, and so no reply.
        if (onlyChannel > 0 && i + 1 != onlyChannel) continue;
        reply.insert(QStringLiteral("rx%1").arg(i + 1), QJsonObject{{QStringLiteral("name"), names_[i]}});
    }
    return reply.isEmpty() ? QByteArray() : QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void FakeSennheiserJsonReceiver::answer(const QByteArray& request) {
    const QJsonObject r = QJsonDocument::fromJson(request).object();
    // Invalid JSON, a non-object document or {} all give an empty object and no reply.
    if (r.isEmpty()) return;
    if (family_ == Family::S6000) {
        // Only rx1 and rx2 are checked, and each one asking for "name" gets its own reply.
        for (int n = 1; n <= 2; ++n) {
            const QJsonObject rx = child(r, n == 1 ? "rx1" : "rx2");
            if (rx.contains(QLatin1String("name"))) reply(QStringLiteral("names"), namesReply(n));
        }
        // One subscribe entry can trigger several replies. For example, an entry with both "mm"
        // and "rx1" sends meters, then battery1.
        const QJsonArray subscribe = child(child(r, "osc"), "state").value(QLatin1String("subscribe")).toArray();
        for (const QJsonValue& entry : subscribe) {
            const QJsonObject e = entry.toObject();
            if (e.contains(QLatin1String("mm"))) reply(QStringLiteral("meters"));
            if (e.contains(QLatin1String("rx1"))) reply(QStringLiteral("battery1"));
            if (e.contains(QLatin1String("rx2"))) reply(QStringLiteral("battery2"));
        }
        return;
    }
    // This family asks for all names under the "rx*" key.
    if (r.contains(QLatin1String("rx*"))) reply(QStringLiteral("names"), namesReply(0));
    if (child(r, "m").contains(QLatin1String("sources"))) reply(QStringLiteral("sources"));
    // Mate requests are read from mates."*". Each field present triggers its own reply, in this
    // fixed order whatever the order in the request.
    const QJsonObject mates = child(child(r, "mates"), "*");
    if (mates.contains(QLatin1String("bat_lifetime"))) reply(QStringLiteral("lifetime"));
    if (mates.contains(QLatin1String("carrier_frequency"))) reply(QStringLiteral("frequency"));
    if (mates.contains(QLatin1String("bat_gauge"))) reply(QStringLiteral("gauge"));
    if (mates.contains(QLatin1String("bat_bars"))) reply(QStringLiteral("bars"));
    const QJsonArray subscribe = child(child(r, "osc"), "state").value(QLatin1String("subscribe")).toArray();
    for (const QJsonValue& entry : subscribe)
        if (entry.toObject().contains(QLatin1String("m"))) reply(QStringLiteral("meters"));
}

/*
 * Talks to Sennheiser EM373-II receivers over UDP and keeps their records in the WirelessManager
 * registry. It builds fixed request images and sends them to each listed receiver of that family
 * that passes the samePrefix test for a socket. connectTo sends names and levels with logging, and
 * the timer started in the constructor calls askLevels every kLevelPollIntervalMs without needing
 * connectTo first. Replies come through the ReceiverUdpSockets callback into processDatagram: name
 * replies create records, and level replies update only records that already exist.
 */
#include "EMHandler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

#include <cmath>

namespace {

// Returns a zero-filled buffer of `length` with the listed bytes set; every offset must be below
// length.
QByteArray image(qsizetype length, std::initializer_list<std::pair<int, quint8>> bytes) {
    QByteArray data(length, '\0');
    for (const auto& [offset, value] : bytes) data[offset] = char(value);
    return data;
}

// The low byte comes first, so bytes 0x2C 0x01 read as 0x012C = 300; the caller must make sure
// offset + 1 is inside data.
quint16 littleEndian16(const QByteArray& data, qsizetype offset) {
    return quint16(quint8(data[offset]) | (quint16(quint8(data[offset + 1])) << 8));
}

}  // namespace

EMHandler::EMHandler(WirelessManager& registry, const ReceiverEnvironment& environment)
    : registry_(registry), sockets_(environment, kLocalPort, kMaxDatagram,
                                    [this](const QByteArray& data, quint32 sender, QUdpSocket* socket) {
                                        // Every datagram arriving on any of the sockets is routed
                                        // here, together with the socket it came in on.
                                        processDatagram(data, sender, socket);
                                    }) {
    levelTimer_.setInterval(kLevelPollIntervalMs);
    connect(&levelTimer_, &QTimer::timeout, this, &EMHandler::askLevels);
    // The timer starts here, so levels are polled from construction on.
    levelTimer_.start();
}

EMHandler::~EMHandler() = default;

ReceiverHandlerFactory EMHandler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<EMHandler>(registry, environment);
    };
}

namespace {

// The two request images; the channel differs only in the first bytes.
QByteArray nameRequest(quint8 first) {
    return image(
        364,
        {{0, first}, {1, 0x06}, {2, 0x12}, {3, 0x06}, {16, 0x54}, {17, 0xFD}, {18, 0xFE}, {19, 0xA9}, {346, 0x01}});
}

QByteArray levelRequest(quint8 b1, quint8 b2, quint8 b3) {
    return image(44, {{0, 0x01},
                      {1, b1},
                      {2, b2},
                      {3, b3},
                      {4, 0x2C},
                      {31, 0x50},
                      {33, 0x10},
                      {34, 0x27},
                      {35, 0x01},
                      {42, 0x01},
                      {43, 0x01}});
}

}  // namespace

QByteArray EMHandler::askName0() { return nameRequest(0x06); }
QByteArray EMHandler::askData0() { return levelRequest(0x07, 0x01, 0x07); }
QByteArray EMHandler::askName1() { return nameRequest(0x01); }
QByteArray EMHandler::askData1() { return levelRequest(0x10, 0x12, 0x06); }

// This is the discovery pass: all four requests go out, and each search is logged.
void EMHandler::connectTo() { sendToListed({askName0(), askData0(), askName1(), askData1()}, true); }

void EMHandler::askLevels() { sendToListed({askData0(), askData1()}, false); }

void EMHandler::sendToListed(const QList<QByteArray>& requests, bool logSearch) {
    for (const ReceiverUdpSockets::Socket& s : sockets_.sockets()) {
        for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
            if (row.type != WirelessDeviceTypeSennheiserEM373) continue;
            const QString address = row.canonicalAddress();
            // samePrefix compares the socket's own address with the receiver's canonical address;
            // a receiver it rejects gets nothing from this socket.
            if (!ReceiverUdpSockets::samePrefix(s.address, address, 6)) continue;
            // The log shows the address as the operator typed it, but the datagrams go to the
            // canonical form.
            if (logSearch) receiverLog("Searching Sennheiser EM373-II from %1", row.address);
            for (const QByteArray& request : requests) sockets_.send(s.socket.get(), request, address, kReceiverPort);
        }
    }
}

int EMHandler::levelPercent(int raw) {
    // The logarithm in single precision, the product in double precision, the limits in single.
    const float logarithm = std::log10(float(raw));
    const float scaled = float(double(logarithm) * 40.3694408618);
    // Written as a negated comparison so that -inf (raw 0) and NaN (negative raw) also return 0.
    if (!(scaled > 0.0f)) return 0;  // also -inf for 0
    return scaled >= 100.0f ? 100 : int(scaled);
}

int EMHandler::batteryPercent(int step) {
    // Steps 1, 2 and 3 give 0, 50 and 100; steps 4, 5 and 6 give 0, 20 and 40.
    if (step == 0) return -1;
    if (step <= 3) return 50 * step - 50;
    return 20 * step - 80;
}

void EMHandler::processDatagram(const QByteArray& data, quint32 sender, QUdpSocket* socket) {
    // A datagram too short for the two kind bytes, or longer than kMaxDatagram, is dropped.
    if (data.size() < 2 || data.size() > kMaxDatagram) return;
    const quint8 kind0 = quint8(data[0]);
    const quint8 kind1 = quint8(data[1]);
    const QString host = ReceiverText::dottedIPv4(sender);
    // With kind1 0x06, kind0 0x02 or 0x07 marks a name reply and 0x05 or 0x10 a level reply;
    // anything else is only logged.
    const bool name = kind1 == 0x06 && (kind0 == 0x02 || kind0 == 0x07);
    const bool levels = kind1 == 0x06 && (kind0 == 0x05 || kind0 == 0x10);
    if (!name && !levels) {
        if (kind0 == 0x09 && kind1 == 0x06)
            receiverDebug("0609 ignored");
        else
            receiverLogDebug("Unknown message 0x%02x 0x%02x",
                             QString::asprintf("Unknown message 0x%02x 0x%02x", unsigned(kind0), unsigned(kind1)));
        return;
    }
    // Channel "1" comes from kinds 0x02 and 0x05, and channel "2" from 0x07 and 0x10.
    const QString channel = (kind0 == 0x02 || kind0 == 0x05) ? QStringLiteral("1") : QStringLiteral("2");
    auto device = registry_.getDevice(host, channel);
    // A record for this host and channel that belongs to another family is left alone.
    if (device && device->deviceType() != WirelessDeviceTypeSennheiserEM373) return;

    if (name) {
        // kNameReplyLength makes sure the 6-byte label at offset 328 is inside the datagram.
        if (data.size() < kNameReplyLength) return;
        // Only receivers the operator listed as EM373-II may name a channel.
        if (!registry_.isListed(sender, WirelessDeviceTypeSennheiserEM373)) return;
        if (!device) {
            // The label is cut at its first NUL. Undecodable UTF-8 drops the reply, and each '?'
            // becomes a space.
            QByteArray field = data.mid(328, 6);
            const qsizetype end = field.indexOf('\0');
            if (end >= 0) field.truncate(end);
            const auto text = ReceiverText::decodeUtf8(field);
            if (!text) return;
            const QString label = QString(*text).replace(QLatin1Char('?'), QLatin1Char(' '));
            device = registry_
                         .findOrCreateDevice({label, host, channel, WirelessDeviceTypeSennheiserEM373, socket},
                                             QStringLiteral("Found new device %1, socket %2")
                                                 .arg(label, ReceiverUdpSockets::describe(socket)))
                         .device;
            // If the registry makes no record, the reply is dropped.
            if (!device) return;
        }
        // An existing record is only marked as heard; its label is not changed.
        device->touch();
        return;
    }
    // Level replies never create a record, and kLevelReplyLength makes sure bytes 55 to 59 are
    // present.
    if (!device || data.size() < kLevelReplyLength) return;
    const int step = quint8(data[55]);
    const int a = littleEndian16(data, 56);
    const int b = littleEndian16(data, 58);
    device->setBattery(batteryPercent(step));
    // The overall RF is the stronger antenna; when both are equal, B is marked active.
    device->setRf(levelPercent(std::max(a, b)));
    device->setRfA(levelPercent(a));
    device->setRfB(levelPercent(b));
    device->setIsA_active(a > b);
    device->setIsB_active(!(a > b));
    device->touch();
}

/*
 * Finds and reads Shure UHF-R receivers over UDP. connectTo asks every listed UHF-R address for
 * the names of channels 1 and 2, from each local socket that samePrefix pairs with it. A REPORT
 * CHAN_NAME reply from a listed address finds or creates the channel's record, and a newly created
 * one is told to stop metering and marked active. SAMPLE datagrams are handed to the parseResponse
 * of the matching UHF-R record.
 */
#include "UHFRHandler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

UHFRHandler::UHFRHandler(WirelessManager& registry, const ReceiverEnvironment& environment)
    : registry_(registry),
      sockets_(environment, kPort, kMaxDatagram, [this](const QByteArray& data, quint32 sender, QUdpSocket* socket) {
          processDatagram(data, sender, socket);
      }) {}

UHFRHandler::~UHFRHandler() = default;

ReceiverHandlerFactory UHFRHandler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment& environment) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<UHFRHandler>(registry, environment);
    };
}

void UHFRHandler::connectTo() {
    for (const ReceiverUdpSockets::Socket& s : sockets_.sockets()) {
        for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
            if (row.type != WirelessDeviceTypeShureUHFR) continue;
            const QString address = row.canonicalAddress();
            if (!ReceiverUdpSockets::samePrefix(s.address, address, 6)) continue;
            receiverLog("Searching for SHURE UHF-R from %1", row.address);
            for (int channel = 1; channel <= 2; ++channel)
                sockets_.send(s.socket.get(), QStringLiteral("* GET %1 CHAN_NAME *").arg(channel).toLatin1(), address,
                              kPort);
        }
    }
}

void UHFRHandler::processDatagram(const QByteArray& data, quint32 sender, QUdpSocket* socket) {
    // Datagrams longer than kMaxDatagram or not valid UTF-8 are dropped.
    if (data.size() > kMaxDatagram) return;
    const auto decoded = ReceiverText::decodeUtf8(data);
    if (!decoded) return;
    QString text = *decoded;
    text.remove(QLatin1Char('\r'));
    text = text.trimmed();
    // Split at single blanks, so runs of blanks give empty tokens; token 2 is the channel in both
    // message kinds.
    const QStringList tokens = text.split(QLatin1Char(' '));
    if (tokens.size() < 3) return;
    const QString& channel = tokens[2];
    const QString host = ReceiverText::dottedIPv4(sender);

    if (tokens.size() >= 6 && tokens[1] == QLatin1String("REPORT") && tokens[3] == QLatin1String("CHAN_NAME")) {
        // Only receivers the operator listed as UHF-R may name a channel.
        if (!registry_.isListed(sender, WirelessDeviceTypeShureUHFR)) return;
        // The name field: the 12 characters after "CHAN_NAME" and one blank, blanks included. A
        // shorter rest holds no name field and is ignored.
        const qsizetype start = text.indexOf(QLatin1String("CHAN_NAME")) + 10;
        if (text.size() - start < kNameWidth) return;
        // "CHAN_NAME" is 9 characters, so start is its index plus 10; the 12-character field is
        // kept with its padding blanks, which the token split would lose.
        const QString name = text.mid(start, kNameWidth);
        const auto found =
            registry_.findOrCreateDevice({name, host, channel, WirelessDeviceTypeShureUHFR, socket},
                                         QStringLiteral("Found new device %1, socket %2, ch %3, ip %4")
                                             .arg(name, ReceiverUdpSockets::describe(socket), channel, host));
        // Only a newly created record is sent METER ALL STOP and set active; a record that was
        // already there is left unchanged.
        if (found.attribution != WirelessManager::Attribution::Created) return;
        sockets_.send(socket, QStringLiteral("* METER %1 ALL STOP *").arg(channel).toLatin1(), host, kPort);
        found.device->setActive(true);
        return;
    }
    if (tokens.size() >= 10 && tokens[1] == QLatin1String("SAMPLE")) {
        // A sample needs at least 10 tokens and a record for this host and channel whose type is
        // UHF-R.
        const auto device = registry_.getDevice(host, channel);
        if (device && device->deviceType() == WirelessDeviceTypeShureUHFR) device->parseResponse(text);
    }
}

/*
 * Speaks the escaped-frame TCP protocol of two Wisycom receiver families and feeds names and
 * status into the WirelessManager registry. WisycomTcpHandler owns the sockets. connectTo dials
 * one TcpConnection per registry address of its family and starts the poll timers. onConnected
 * moves a socket from connecting to connected and gives its host a fresh helper. onData cuts
 * delimited frames out of that helper's buffer, unescapes them and passes each to the subclass's
 * handleFrame. Devices are created only from NAME replies, and STATUS replies only update records
 * that already exist.
 */
#include "WisycomHandlers.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"
#include "receivers/WirelessManager.h"

using namespace wisycom;

namespace {
// Views the array's bytes as unsigned for the codec functions; the pointer is valid only while the
// array lives unchanged.
const std::uint8_t* bytesOf(const QByteArray& a) { return reinterpret_cast<const std::uint8_t*>(a.constData()); }
}  // namespace

// --- shared TCP side ---

WisycomTcpHandler::WisycomTcpHandler(WirelessManager& registry, quint64 family, int queryIntervalMs)
    : registry_(registry), family_(family), queryIntervalMs_(queryIntervalMs) {}

// Both sets are copied and cleared before anything is deleted, and each connection is disconnected
// from this handler first, so no slot of the handler runs for a connection while it is being
// destroyed.
WisycomTcpHandler::~WisycomTcpHandler() {
    const auto all = connectedSockets_ + connectingSockets_;
    connectedSockets_.clear();
    connectingSockets_.clear();
    for (TcpConnection* c : all) {
        disconnect(c, nullptr, this, nullptr);
        delete c;
    }
}

// Rows of another family are skipped, and an address that already has a connected socket is not
// dialled again. The timers are made once, on the first matching row, so a handler with no
// addresses of its family never polls.
void WisycomTcpHandler::connectTo() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != family_) continue;
        if (!queryTimer_) {
            queryTimer_ = std::make_unique<QTimer>();
            connect(queryTimer_.get(), &QTimer::timeout, this, [this] { queryStatus(); });
            queryTimer_->start(queryIntervalMs_);
            // Only a positive slowIntervalMs gives a second timer; of the shown handlers only the
            // 980 handler returns one (3000 ms).
            if (slowIntervalMs() > 0) {
                slowTimer_ = std::make_unique<QTimer>();
                connect(slowTimer_.get(), &QTimer::timeout, this, [this] { slowTick(); });
                slowTimer_->start(slowIntervalMs());
            }
        }
        const QString address = row.canonicalAddress();
        const bool connected = std::any_of(connectedSockets_.cbegin(), connectedSockets_.cend(),
                                           [&](TcpConnection* c) { return c->peerHost() == address; });
        if (connected) continue;
        receiverLog("Searching for WISYCOM from %1", address);
        // The connection is parented to this handler, and the lambdas hold its raw pointer, which
        // stays usable until onDisconnected hands it to deleteLater.
        auto* connection = new TcpConnection(this);
        connect(connection, &TcpConnection::connected, this, [this, connection] { onConnected(connection); });
        connect(connection, &TcpConnection::dataRead, this,
                [this, connection](const QByteArray& data, long) { onData(connection, data); });
        connect(connection, &TcpConnection::disconnected, this,
                [this, connection](TcpConnection::Error, const QString& m) { onDisconnected(connection, m); });
        // The socket is tracked as connecting before the attempt starts. If connectToHost reports
        // failure at once, it is taken out again and released through deleteLater.
        connectingSockets_.insert(connection);
        if (!connection->connectToHost(address, kPort, kConnectTimeoutMs)) {
            receiverLog("Failed to connect to Wisycom 980");
            connectingSockets_.remove(connection);
            connection->deleteLater();
        }
    }
}

void WisycomTcpHandler::onConnected(TcpConnection* connection) {
    receiverLog("Socket:DidConnectToHost: %1 Port: %2", connection->peerHost(), connection->peerPort());
    connectingSockets_.remove(connection);
    connectedSockets_.insert(connection);
    // Helpers are keyed by peer host, so a new connection to the same host replaces the old
    // helper, its buffer and any discovery progress.
    socketHelpers_.insert(connection->peerHost(), std::shared_ptr<HelperBase>(makeHelper()));
    didConnect(connection);
    // The first read already has its time-out: a unit that never says a word is closed like one
    // that falls silent, and a later round tries again.
    connection->readAvailable(kReadTimeoutMs, 0, kMaxBufLen);
}

// Yields null for a host with no helper, because value() on a missing key returns an empty
// shared_ptr.
WisycomTcpHandler::HelperBase* WisycomTcpHandler::helperFor(TcpConnection* connection) const {
    return socketHelpers_.value(connection->peerHost()).get();
}

void WisycomTcpHandler::onData(TcpConnection* connection, const QByteArray& data) {
    // The shared_ptr copy keeps the helper alive for this whole call, whatever happens to its map
    // entry meanwhile.
    const std::shared_ptr<HelperBase> helper = socketHelpers_.value(connection->peerHost());
    if (!helper) {
        receiverLog("Helper not found");
    } else {
        // The buffer counts frames it dropped for exceeding kMaxBufLen. Comparing the count before
        // and after append logs at most once per chunk.
        const int overlong = helper->rcvBuffer.overlongFrames();
        helper->rcvBuffer.append(data, [&](QByteArrayView escaped) {
            // The output is sized to the escaped input and then cut to the length mrk_unescape
            // returns.
            QByteArray frame(escaped.size(), 0);
            const std::size_t n =
                mrk_unescape(reinterpret_cast<const std::uint8_t*>(escaped.data()), std::size_t(escaped.size()),
                             reinterpret_cast<std::uint8_t*>(frame.data()), std::size_t(frame.size()));
            frame.truncate(qsizetype(n));
            handleFrame(connection, *helper, frame);
        });
        if (helper->rcvBuffer.overlongFrames() != overlong) receiverLog("Too long message from device!!!");
    }
    // Each chunk re-arms one read with the 5 s time-out. A connection that has closed meanwhile
    // gets no new read.
    if (connection->isConnected()) connection->readAvailable(kReadTimeoutMs, 0, kMaxBufLen);
}

// Removed from both sets, since the disconnect can come before or after connected. The host's
// helper stays in socketHelpers_ until a later connection to that host replaces it.
void WisycomTcpHandler::onDisconnected(TcpConnection* connection, const QString& message) {
    receiverLog("SocketDidDisconnect:WithError: %1", message);
    connectedSockets_.remove(connection);
    connectingSockets_.remove(connection);
    connection->deleteLater();
}

// The escaped frame must fit in 2 * kMrk980NameRequestLength bytes; when mrk_escape returns 0,
// nothing is written.
void WisycomTcpHandler::send(TcpConnection* connection, const std::uint8_t* frame, std::size_t length) {
    std::uint8_t wire[2 * kMrk980NameRequestLength];
    const std::size_t escaped = mrk_escape(frame, length, wire, sizeof wire);
    if (escaped == 0) return;
    connection->write(QByteArray(reinterpret_cast<const char*>(wire), qsizetype(escaped)), kWriteTimeoutMs, 0);
}

// --- receiver networks ---

WisycomHandler::WisycomHandler(WirelessManager& registry)
    : WisycomTcpHandler(registry, WirelessDeviceTypeWisycom, kQueryIntervalMs) {}

ReceiverHandlerFactory WisycomHandler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment&) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<WisycomHandler>(registry);
    };
}

void WisycomHandler::mrkSend(TcpConnection* connection, quint8 command, quint8 destination) {
    std::uint8_t frame[kMrkMaxBuiltFrame];
    const std::size_t length = mrk_build_frame(command, destination, frame, sizeof frame);
    send(connection, frame, length);
}

// Opens the network as a whole with destination 255. Its OPEN reply from source 255 leads to
// NETBUILD in handleFrame.
void WisycomHandler::didConnect(TcpConnection* connection) { mrkSend(connection, MRK_OPEN, 255); }

// takeLast hands out addresses from the end of the NETBUILD list, so the highest is opened first.
// An answered value of -1 marks the first call and logs nothing, and an empty list ends the chain.
void WisycomHandler::openNext(TcpConnection* connection, WisycomHelper& helper, int answered) {
    if (helper.addresses.isEmpty()) return;
    const int next = helper.addresses.takeLast();
    mrkSend(connection, MRK_OPEN, quint8(next));
    if (answered >= 0) receiverLog("NAME received from %1 sending OPEN to %2", answered, next);
}

void WisycomHandler::handleFrame(TcpConnection* connection, HelperBase& base, const QByteArray& frame) {
    auto& helper = static_cast<WisycomHelper&>(base);
    const std::uint8_t* bytes = bytesOf(frame);
    const std::size_t length = std::size_t(frame.size());
    // Every header field is read from the unescaped frame.
    const int command = mrk_frame_command(bytes, length);
    const int source = mrk_frame_source(bytes, length);
    // A negative command marks a frame too short to read, and it is ignored.
    if (command < 0) return;
    switch (command) {
        case MRK_OPEN:
            // An OPEN answered by the whole network (255) asks for the address list; an OPEN
            // answered by one receiver asks that receiver for its name.
            if (source == 255)
                mrkSend(connection, MRK_NETBUILD, 255);
            else
                mrkSend(connection, MRK_NAME, quint8(source));
            return;
        case MRK_NETBUILD: {
            // Byte 9 carries the count, so a frame of 9 bytes or fewer cannot be read.
            if (length <= 9) {
                receiverLog("Too long netbuild!!");
                return;
            }
            const int count = bytes[9];
            helper.addresses.clear();
            helper.allAddresses.clear();
            // With count 9, k = 0 adds 2 and 3, k = 1 adds 6 and 7, and k = 2 stops because 9 < 9
            // fails. The list is [2, 3, 6, 7], and 7 is opened first. A count of 1 or less yields
            // no addresses.
            for (int k = 0; 4 * k + 1 < count; ++k) {
                helper.addresses << 4 * k + 2 << 4 * k + 3;
                helper.allAddresses << 4 * k + 2 << 4 * k + 3;
            }
            openNext(connection, helper, -1);
            return;
        }
        case MRK_STATUS: {
            MrkCheckOutput check;
            // The unit's own error code is its business; a damaged frame is dropped.
            if (mrk_check_frame(bytes, length, &check) & ~std::uint32_t(MRK_ERR_UNIT_CODE)) {
                receiverLog("Invalid STATUS frame from %1 dropped", connection->peerHost());
                return;
            }
            MrkStatus status;
            if (!mrk_decode_status(bytes, length, &status)) return;
            // The record is found by host and by source address as text; STATUS never creates a
            // device.
            const auto record = registry_.getDevice(connection->peerHost(), QString::number(source));
            if (!record) {
                receiverLog("DEVICE NOT FOUND!!!");
                return;
            }
            record->setBattery(status.battery);
            record->setIsA_active(status.antennaA);
            record->setIsB_active(status.antennaB);
            // The overall RF is the stronger of the two antennas.
            record->setRf(qMax(status.rssiA, status.rssiB));
            record->setRfA(status.rssiA);
            record->setRfB(status.rssiB);
            record->touch();
            return;
        }
        case MRK_NAME: {
            MrkCheckOutput check;
            const std::uint32_t errors = mrk_check_frame(bytes, length, &check);
            const auto name = ReceiverText::decodeUtf8(QByteArrayView(check.name, qsizetype(qstrlen(check.name))));
            // A device is made only from an error-free frame whose name decodes as non-empty
            // UTF-8, for a host and channel with no record yet. devicesFound counts only newly
            // created devices, and reaching allAddresses.size() is what lets queryStatus start
            // polling this network.
            if (errors == 0 && name && !name->isEmpty()) {
                const QString channel = QString::number(check.source);
                if (!registry_.getDevice(connection->peerHost(), channel)) {
                    const WirelessManager::ChannelIdentity identity{*name, connection->peerHost(), channel,
                                                                    WirelessDeviceTypeWisycom, nullptr};
                    const auto made = registry_.findOrCreateDevice(identity);
                    if (made.attribution == WirelessManager::Attribution::Created) {
                        made.device->setTcpSocket(connection);
                        receiverLog("NAME received from %1", check.source);
                        if (++helper.devicesFound == helper.allAddresses.size())
                            receiverLog("All names received, start receiving status");
                    }
                }
            }
            // The chain moves on whatever the outcome, so a bad or duplicate NAME does not stall
            // discovery of the remaining addresses.
            openNext(connection, helper, source);
            return;
        }
        default: return;
    }
}

// Runs every 50 ms and picks one address per connection per tick. With addresses [2, 3, 6, 7],
// successive ticks ask 2, 3, 6, 7, 2 and so on. A STATUS goes out for each registry device of that
// type and channel bound to this socket.
void WisycomHandler::queryStatus() {
    for (TcpConnection* connection : connectedSockets()) {
        auto* helper = static_cast<WisycomHelper*>(helperFor(connection));
        if (!helper) {
            receiverLog("Not found helper");
            continue;
        }
        // A network that has named nothing yet waits; the others are polled all the same.
        const int count = int(helper->allAddresses.size());
        // A network is skipped until every address from NETBUILD has produced a new device.
        if (helper->devicesFound == 0 || helper->devicesFound != count) continue;
        const int g = helper->allAddresses[helper->deviceIndex % count];
        helper->deviceIndex = (helper->deviceIndex + 1) % count;
        const QString channel = QString::number(g);
        for (const auto& device : registry_.devices()) {
            if (device->deviceType() == WirelessDeviceTypeWisycom && device->channel() == channel &&
                device->tcpSocket() == connection)
                mrkSend(connection, MRK_STATUS, quint8(g));
        }
    }
}

// --- 980 units ---

Wisycom980Handler::Wisycom980Handler(WirelessManager& registry)
    : WisycomTcpHandler(registry, WirelessDeviceTypeWisycom980, kQueryIntervalMs) {}

ReceiverHandlerFactory Wisycom980Handler::factory() {
    return [](WirelessManager& registry, const ReceiverEnvironment&) -> std::unique_ptr<ReceiverHandler> {
        return std::make_unique<Wisycom980Handler>(registry);
    };
}

// The stronger link value is scaled to 0..10: 255 / 25.4 gives 10.04, truncated to 10, and 127
// gives 5.
int Wisycom980Handler::quality(int a, int b) { return int(double(qMax(a, b)) / 25.4); }

void Wisycom980Handler::sendCommand(TcpConnection* connection, quint8 command) {
    std::uint8_t frame[kMrk980CommandLength];
    send(connection, frame, mrk980_build_command(command, frame, sizeof frame));
}

void Wisycom980Handler::sendNameRequests(TcpConnection* connection) {
    std::uint8_t frame[kMrk980NameRequestLength];
    // One buffer is rebuilt for channel 0 and then channel 1, and each is sent as soon as it is
    // built.
    for (std::uint8_t channel = 0; channel < 2; ++channel)
        send(connection, frame, mrk980_build_name_request(frame, sizeof frame, channel));
}

void Wisycom980Handler::didConnect(TcpConnection* connection) {
    // At connect the unit gets command 0 and then the two name requests; status follows from the
    // 50 ms timer.
    sendCommand(connection, 0);
    sendNameRequests(connection);
}

void Wisycom980Handler::queryStatus() {
    // Command 11 asks each connected unit for its status.
    for (TcpConnection* connection : connectedSockets()) sendCommand(connection, 11);
}

void Wisycom980Handler::slowTick() {
    // Names are asked for again every 3 s, so a channel whose name was missing or undecodable
    // earlier can still be created later.
    for (TcpConnection* connection : connectedSockets()) sendNameRequests(connection);
}

void Wisycom980Handler::handleFrame(TcpConnection* connection, HelperBase& base, const QByteArray& frame) {
    auto& helper = static_cast<Wisycom980Helper&>(base);
    const std::uint8_t* bytes = bytesOf(frame);
    const std::size_t length = std::size_t(frame.size());
    const int kind = mrk980_reply_kind(bytes, length);
    if (kind == MRK980_KIND_STATUS) {
        // The decoded status is kept in the connection's helper; a failed decode leaves the
        // previous contents.
        if (!mrk980_decode_status(bytes, length, &helper.status)) return;
        for (int k = 0; k < 2; ++k) {
            // The channels are "0" and "1", the same text the NAME branch registers them under.
            const auto record = registry_.getDevice(connection->peerHost(), QString::number(k));
            if (!record) continue;
            const mrk_980_status_rxn& rx = helper.status.rx[k];
            // The percentages run -182..181 from the signed RSSI and are kept as they are: stations
            // read them from the history as reported; the views limit them when they draw.
            const int rfA = int(rx.rssi_a_percentage);
            const int rfB = int(rx.rssi_b_percentage);
            record->setRfA(rfA);
            record->setRfB(rfB);
            record->setRf(qMax(rfA, rfB));
            record->setIsA_active(rx.rf_a_on);
            record->setIsB_active(rx.rf_b_on);
            record->setQuality(quality(rx.link_quality_a, rx.link_quality_b));
            // Battery is reported as -1 unless detection is active and valid data was received.
            const bool batteryKnown = rx.tx_battery_detection_active && rx.tx_battery_data_valid_received;
            record->setBattery(batteryKnown ? int(rx.battery_level_percentage) : -1);
            record->touch();
        }
        return;
    }
    if (kind != MRK980_KIND_NAME) return;
    char name[kMrk980NameLength + 1];
    int channel = -1;
    if (!mrk980_extract_name(bytes, length, name, &channel)) return;
    const auto text = ReceiverText::decodeUtf8(QByteArrayView(name, qsizetype(qstrlen(name))));
    // Only channels 0 and 1 with a non-empty UTF-8 name are registered.
    if (!text || text->isEmpty() || channel < 0 || channel > 1) {
        receiverLog("Name empty???? %1 -> %2, %3", QString::fromLatin1(name), QString::number(channel), channel);
        return;
    }
    const QString channelText = QString::number(channel);
    // Once a channel exists, the repeated 3 s name replies end here without effect.
    if (registry_.getDevice(connection->peerHost(), channelText)) return;
    const WirelessManager::ChannelIdentity identity{*text, connection->peerHost(), channelText,
                                                    WirelessDeviceTypeWisycom980, nullptr};
    const auto made = registry_.findOrCreateDevice(identity);
    if (made.attribution != WirelessManager::Attribution::Created) return;
    made.device->setTcpSocket(connection);
    receiverLog("NAME received from %1", channel);
}

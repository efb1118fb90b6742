/*
 * Reads a rack receiver's binary status stream over TCP and turns it into channel records in the
 * registry. S1046Handler keeps one S1046Box per IP-list address and asks it to connect on every
 * pass. The box pushes received bytes through a ring buffer and cuts packets at a terminator byte
 * that follows two zero bytes. It checks each packet, fills per-slot S1046Device state keyed by
 * rack and slot, and writes plausible values into the matching records. Names and frequencies
 * arrive spread over a slow side channel and are accepted only when two readings in a row agree.
 */
#include "S1046Handler.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr uint8_t kTerminator = 0xC2;

float audioLevel(uint8_t raw) {
    // Example: raw 100 gives about -17.2 dB; every raw value up to 26 falls below the -50 floor.
    const double db = std::log(double(raw)) * 24.977 - 132.2;  // log(0) is -inf: the floor below
    return db < -50.0 ? -50.0f : float(db);
}
}  // namespace

// --- slot state ---

void S1046Device::setName(const QString& name) {
    // A name is taken only when it equals the previous reading, so one corrupted side-channel
    // block cannot rename a slot; prevName always moves on, so the next matching reading is
    // accepted.
    if (name == prevName)
        text = name;
    else
        receiverLog("Rejecting %1", name);
    prevName = name;
}

// Follows the same two-readings-in-a-row rule as setName().
void S1046Device::setFreq(int freq) {
    if (freq == prevFreq)
        freq_khz = freq;
    else
        receiverLog("Rejecting freq %1", freq);
    prevFreq = freq;
}

// --- box ---

S1046Box::S1046Box(WirelessManager& registry, QObject* parent) : QObject(parent), registry_(registry) {}

S1046Box::~S1046Box() { delete connection_.data(); }

// Slot indices are stored one-based (rack 3, index 0 gives "3|1"), and displayName() splits this
// key again.
QString S1046Box::keyForRack(int rack, int slotIndex) { return QStringLiteral("%1|%2").arg(rack).arg(slotIndex + 1); }

void S1046Box::tryToConnect(const QString& address) {
    receiverLog("Searching for Sennheiser 1046 from %1", address);
    // An open connection is kept, so calling this on every pass is cheap; the search line is
    // logged either way.
    if (connection_ && connection_->isConnected()) return;
    if (connection_) {
        // A new attempt replaces the old connection, also one still connecting.
        connection_->disconnect(this);
        connection_->deleteLater();
    }
    connectedHost_.clear();
    auto* connection = new TcpConnection(this);
    connection_ = connection;
    // The connected handler resets the ring, so bytes from an earlier connection cannot join a new
    // packet; each received chunk is then fed in and another read is requested.
    connect(connection, &TcpConnection::connected, this, [this, connection](const QString& host, quint16 port) {
        receiverLog("Socket:DidConnectToHost: %1 Port: %2", host, port);
        connectedTo(host);
        connection->readAvailable(kReadTimeoutMs, 0);
    });
    connect(connection, &TcpConnection::dataRead, this, [this, connection](const QByteArray& data, long) {
        addToRingBuf(data);
        connection->readAvailable(kReadTimeoutMs, 0);
    });
    connect(connection, &TcpConnection::disconnected, this, [this](TcpConnection::Error, const QString& message) {
        receiverLog("SocketDidDisconnect:WithError: %1", message);
        disconnected();
    });
    connection->connectToHost(address, kPort);
}

void S1046Box::connectedTo(const QString& host) {
    connectedHost_ = host;
    resetRing();
}

void S1046Box::disconnected() { connectedHost_.clear(); }

// prevBufStart_ -1 means no terminator has been seen yet, so the first terminator only marks where
// a packet starts.
void S1046Box::resetRing() {
    ringBuf_.fill(0);
    ringBufPos_ = 0;
    prevBufStart_ = -1;
    sinceTerminator_ = 0;
}

void S1046Box::addToRingBuf(QByteArrayView data) {
    for (const char c : data) {
        const auto byte = uint8_t(c);
        ringBuf_[size_t(ringBufPos_)] = byte;
        ++sinceTerminator_;
        // A packet ends at a terminator byte whose two preceding ring bytes are zero. It runs from
        // the previous terminator up to just before this one, so it begins with the terminator
        // byte, and length counts exactly those bytes.
        if (byte == kTerminator && ringBuf_[size_t((ringBufPos_ + kRingSize - 1) % kRingSize)] == 0 &&
            ringBuf_[size_t((ringBufPos_ + kRingSize - 2) % kRingSize)] == 0) {
            const int start = prevBufStart_;
            const int length = sinceTerminator_;
            prevBufStart_ = ringBufPos_;
            sinceTerminator_ = 0;
            if (start >= 0) checkPacket(start, length);
        }
        ringBufPos_ = (ringBufPos_ + 1) % kRingSize;
    }
}

void S1046Box::checkPacket(int start, int length) {
    // An overlong or failing packet marks every known slot as broken; a slot is reported again
    // only after a good packet reads it.
    if (length > kMaxPacket) {
        breakChain();
        return;
    }
    for (int k = 0; k < length; ++k) packet_[size_t(k)] = ringBuf_[size_t((start + k) % kRingSize)];
    // packet_[15] is byte 10 of the first slot (offset 5 + 10); k steps through 27, 39 and on to
    // 99, the same byte of slots two to eight.
    bool good = length >= kMinPacket && packet_[0] == kTerminator;
    // Byte 10 of all eight slots of the first rack block is the same in a good frame.
    for (int k = 27; good && k <= 99; k += 12) good = packet_[size_t(k)] == packet_[15];
    if (!good) {
        receiverLog("Check failed");
        breakChain();
        return;
    }
    parsePacket(length);
    updateDevices();
}

void S1046Box::breakChain() {
    for (auto& [key, device] : devices_) device.chain_broken = true;
}

S1046Device& S1046Box::deviceForRack(int rack, int slotIndex) {
    const QString key = keyForRack(rack, slotIndex);
    auto it = devices_.find(key);
    if (it == devices_.end()) {
        receiverLog("Creating device %1, %2", rack, slotIndex);
        it = devices_.emplace(key, S1046Device{}).first;
    }
    return it->second;
}

bool S1046Box::parsePacket(int length) {
    // A rack block is 101 bytes: the rack number at offset 1 (valid from 1 to 15), then eight
    // 12-byte slots from offset 5. Bytes without a valid rack number are skipped one at a time,
    // and i < length - 100 keeps the last slot byte read, at i + 100, inside the packet.
    for (int i = 0; i < length - 100;) {
        const int rack = packet_[size_t(i + 1)];
        if (rack < 1 || rack > 15) {
            ++i;
            continue;
        }
        for (int j = 0; j < 8; ++j) readSlot(deviceForRack(rack, j), &packet_[size_t(i + 5 + 12 * j)]);
        i += 101;
    }
    return true;
}

void S1046Box::readSlot(S1046Device& device, const uint8_t* slot) {
    device.chain_broken = false;
    device.rf_a = slot[0];
    device.rf_b = slot[1];
    // The levels are overwritten with -50 below when the status left by the previous packet has
    // bit 0 clear, since status is only updated afterwards.
    device.af_a = audioLevel(slot[2]);
    device.af_b = audioLevel(slot[3]);
    // Bit 0 of the previous frame's status clear: the audio levels are not valid.
    if ((device.status & 1) == 0) device.af_a = device.af_b = -50.0f;
    device.status = slot[4];
    device.present = slot[4] != 0;
    device.squelch = uint8_t(~slot[6]);
    // Bytes 10 and 11 of each slot carry two side-channel bytes per packet.
    appendSideChannel(device, slot[10]);
    appendSideChannel(device, slot[11]);
}

void S1046Box::appendSideChannel(S1046Device& device, uint8_t byte) {
    // device.b holds the last 64 side-channel bytes, with count pointing at the newest, and at(n)
    // reads n bytes back.
    device.count = (device.count + 1) % 64;
    device.b[size_t(device.count)] = byte;
    const auto at = [&](int back) { return device.b[size_t((device.count - back + 64) % 64)]; };
    // A block is complete when the three newest bytes are D6 D7 D8. Battery sits 28 bytes back,
    // the frequency in the three bytes 35 to 33 back with the highest byte first, and the name in
    // the eight bytes 15 to 8 back.
    if (at(2) != 0xD6 || at(1) != 0xD7 || at(0) != 0xD8) return;
    device.batt = at(28);
    const int freq = (at(35) << 16) | (at(34) << 8) | at(33);
    char name[8];
    for (int k = 0; k < 8; ++k) name[k] = char(at(15 - k));
    const QString read = QString::fromLatin1(name, 8);
    if (read != device.text) {
        receiverLog("Different name from last time");
        receiverLog("Name was %1", read);
    }
    device.setFreq(freq);
    device.setName(read);
}

QString S1046Box::displayName(const S1046Device& device, const QString& key) {
    // A slot still named "Unknown" gets no display name, so updateDevices() creates no record for
    // it.
    if (device.text == QLatin1String("Unknown")) return QString();
    const QStringList parts = key.split(QLatin1Char('|'));
    return QStringLiteral("%1 (Rack: %2 - Receiver %3)").arg(device.text, parts.value(0), parts.value(1));
}

void S1046Box::updateDevices() {
    for (const auto& [key, slot] : devices_) {
        // A slot is reported only when it is present, was read from an unbroken packet chain and
        // the box is connected.
        if (!slot.present || slot.chain_broken || !isConnected()) continue;
        const QString name = displayName(slot, key);
        if (name.isEmpty()) continue;
        const WirelessManager::ChannelIdentity identity{name, connectedHost_, name, WirelessDeviceTypeSennheiser1046,
                                                        nullptr};
        const auto found = registry_.findOrCreateDevice(identity, QStringLiteral("Found new S1046 device %1").arg(key));
        const auto record = found.device;
        if (!record) continue;  // the name belongs to another receiver: logged, left alone

        // Plausibility: up to three packets in a row with an RF jump beyond 3x are dropped.
        const auto ratio = [](int raw, int current) {
            // Raw RF is divided by 2.5 to compare it with the stored value. A stored value below 1
            // gives ratio 1, so the first reading is never a jump. Example: raw 100 is 40 against
            // a stored 10, ratio 4, which counts as a jump.
            return current < 1 ? 1.0f : (float(raw) / 2.5f) / float(current);
        };
        const float ratioA = ratio(slot.rf_a, record->rfA());
        const float ratioB = ratio(slot.rf_b, record->rfB());
        const bool jump = ratioA > 3.0f || ratioA < 0.3f || ratioB > 3.0f || ratioB < 0.3f;
        // rejectedValues counts consecutive rejections; after three, the fourth reading is
        // accepted and the count resets, so a real change appears at most three packets late.
        if (jump && record->rejectedValues() < 3) {
            record->setRejectedValues(record->rejectedValues() + 1);
            receiverLog("Rejecting %1", record->rejectedValues());
        } else {
            // A raw value of 64 or less reports -1. Above that, (139 - raw) / 7, floored at 0, is
            // multiplied by 20 and capped at 100: raw 118 gives 60, and raw 139 or more gives 0.
            if (slot.batt <= 64)
                record->setBattery(-1);
            else
                record->setBattery(int(std::min(100.0, std::max(0.0, (139.0 - slot.batt) / 7.0) * 20.0)));
            record->setRejectedValues(0);
            record->setRfA(int(slot.rf_a / 2.5));
            record->setRfB(int(slot.rf_b / 2.5));
            record->setAfA(int(slot.af_a));
            record->setAfB(int(slot.af_b));
            // Status bit 1 picks side A for the reported RF and the active flags, otherwise side
            // B.
            const bool a = (slot.status & 2) != 0;
            record->setRf(a ? record->rfA() : record->rfB());
            record->setIsA_active(a);
            record->setIsB_active(!a);
        }
        // touch() runs whether or not the values were accepted.
        record->touch();
    }
}

// --- handler ---

S1046Handler::S1046Handler(WirelessManager& registry, const ReceiverEnvironment&) : registry_(registry) {}

S1046Handler::~S1046Handler() = default;

void S1046Handler::connectTo() {
    for (const DeviceIPEntry& row : std::as_const(registry_.deviceIPs())) {
        if (row.type != WirelessDeviceTypeSennheiser1046) continue;
        const QString address = row.canonicalAddress();
        // A box is made once per address and kept across passes; operator[] inserts an empty
        // pointer, which is filled here.
        auto& box = boxes_[address];
        if (!box) box = std::make_unique<S1046Box>(registry_);
        box->tryToConnect(address);
    }
}

S1046Box* S1046Handler::box(const QString& address) const {
    // Null when the address has no box yet.
    const auto it = boxes_.find(address);
    return it == boxes_.end() ? nullptr : it->second.get();
}

/*
 * In-memory fakes for the strip rules tests: a tile view that logs what the rules tell it, client
 * slots and a client link that record every message sent, a receiver registry with a settable
 * clock, a snapshot list, and a Console fixture that builds a manager holding n strips. Console
 * creates every strip on one shared environment and keeps each tile's log, so tests can read it
 * after the strip has taken ownership of the tile. Clients must be built from that manager, so
 * that its master slot uses the console's own strip list. Tests then hand Clients to the manager
 * through setClients.
 */
#pragma once

#include "core/ChannelStripController.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripEnvironment.h"
#include "core/ChannelStripManager.h"
#include "core/ChannelStripView.h"
#include "core/StripClients.h"
#include "core/StripRuleKeys.h"
#include "core/StripSnapshot.h"
#include "core/StripWarnings.h"

#include <QMap>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <ostream>

// Lets gtest print GroupStates in failure messages, as the state of each group from 1 through
// kGroupCount; group 0 is not printed.
inline void PrintTo(const GroupStates& s, std::ostream* os) {
    *os << "groups";
    for (int g = 1; g <= GroupStates::kGroupCount; ++g) *os << ' ' << s.state(g);
}

namespace rulestest {

// What a strip tile was told by the rules.
struct TileLog {
    // Counts updateAppearance calls; each list below gets one entry per setter call, in call
    // order.
    int redraws = 0;
    QList<RgbaColor> colors;
    QList<quint64> warningCodes;
    QList<int> batteryPower;
    QList<int> batteryMinutes;
    QList<bool> timeAdded;
    QStringList antennas;
    QList<int> quality;
    QList<int> recording;
    int wirelessRemoved = 0;
    QList<double> opacity;
};

class Tile : public ChannelStripView {
public:
    // The strip owns the Tile, but the log is shared, so the Console fixture can still read it
    // afterwards.
    explicit Tile(std::shared_ptr<TileLog> log) : log_(std::move(log)) {}
    void updateAppearance(const ChannelStripState&) override { ++log_->redraws; }
    void setTitle(const QString&) override {}
    void setInputChannel(int) override {}
    void setAlternativeInputText(const QString&) override {}
    void setImage(const QByteArray&) override {}
    void removeFromSuperview() override {}
    void setChannelColor(const RgbaColor& c) override { log_->colors << c; }
    void setChannelState(quint64 code) override { log_->warningCodes << code; }
    void setBatteryPower(int p) override { log_->batteryPower << p; }
    void setBatteryMinutes(int m) override { log_->batteryMinutes << m; }
    void setTimeAdded(bool a) override { log_->timeAdded << a; }
    void setAntennaData(const QString& s) override { log_->antennas << s; }
    void setQuality(int q) override { log_->quality << q; }
    void setRecording(int r) override { log_->recording << r; }
    void removeWireless() override { ++log_->wirelessRemoved; }
    void setLayerOpacity(double o) override { log_->opacity << o; }

private:
    std::shared_ptr<TileLog> log_;
};

// One message as a client station would receive it.
struct Sent {
    QString address;  // "*" for a message to everyone
    QVariantMap message;
    // A missing key yields an empty string or an invalid QVariant, so a message without a command
    // still compares cleanly.
    QString command() const { return message.value(ClientCommand::kCommand).toString(); }
    QVariant value() const { return message.value(ClientCommand::kValue); }
};

// A client slot held in memory.
class Slot : public StripClientSlot {
public:
    // A master slot reports the console's list instead of its own strips, so consoleList must
    // point at a live list whenever master is true.
    explicit Slot(bool master = false, ChannelStripList* consoleList = nullptr)
        : master_(master), consoleList_(consoleList) {}
    bool isMasterClient() const override { return master_; }
    QStringList ipAddresses() const override { return addresses; }
    ChannelStripList& channelStripControllers() override { return master_ ? *consoleList_ : strips; }
    bool soloOn() const override { return solo; }
    GroupStates groupStates() const override { return groups; }
    void setGroupStates(const GroupStates& s) override { groups = s; }
    // Carries the slot's joined addresses, so a test can tell whose wireless info was sent.
    QVariant wirelessInfo() const override { return QVariantMap{{QStringLiteral("slot"), addresses.join(',')}}; }

    QStringList addresses;
    ChannelStripList strips;
    bool solo = true;
    GroupStates groups;

private:
    bool master_;
    ChannelStripList* consoleList_;
};

// Five slots (Master last) and a link that records what it sends.
class Clients : public StripClients {
public:
    // Slots 0 to 3 are ordinary; slot 4 is the master and reads the manager's console list by
    // pointer, so the manager must outlive this object.
    explicit Clients(ChannelStripManager& manager) {
        for (int i = 0; i < 4; ++i) slots_.push_back(std::make_unique<Slot>());
        slots_.push_back(std::make_unique<Slot>(true, &manager.list().channelStripControllers()));
    }
    // No bounds check: i must be 0 to 4.
    Slot& slot(int i) { return *slots_[size_t(i)]; }
    Slot& master() { return *slots_[4]; }

    QList<StripClientSlot*> clientSlots() override {
        QList<StripClientSlot*> out;
        for (auto& s : slots_) out << s.get();
        return out;
    }
    // Returns the first slot listing the address, or null when no slot does.
    StripClientSlot* clientWithIP(const QString& address) override {
        for (auto& s : slots_) {
            if (s->addresses.contains(address)) return s.get();
        }
        return nullptr;
    }
    // Every send is appended to sent in order; a broadcast is recorded with the address "*".
    void sendDictionaryToEveryone(const QVariantMap& m) override { sent.push_back({QStringLiteral("*"), m}); }
    void sendDictionaryTo(const QVariantMap& m, const QString& a) override { sent.push_back({a, m}); }
    QVariant orderedSet(const QVariantList& items) const override {
        return QVariantMap{{QStringLiteral("orderedSet"), items}};
    }

    // Commands in order, optionally only those to one address.
    QStringList commands(const QString& address = QString()) const {
        QStringList out;
        for (const Sent& s : sent) {
            // An empty address filter keeps the messages sent to every address.
            if (address.isEmpty() || s.address == address) out << s.command();
        }
        return out;
    }
    // The last message with that command (to that address when given).
    std::optional<Sent> last(const QString& command, const QString& address = QString()) const {
        // Scans from the back, so the most recent matching message wins.
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->command() == command && (address.isEmpty() || it->address == address)) return *it;
        }
        return std::nullopt;
    }

    std::vector<Sent> sent;

private:
    std::vector<std::unique_ptr<Slot>> slots_;
};

// A receiver registry held in memory, with its own clock.
class Receivers : public StripReceivers {
public:
    std::optional<ReceiverStatus> receiverNamed(const QString& name) const override {
        const auto it = devices.find(name);
        if (it == devices.end()) return std::nullopt;
        return it->second;
    }
    // Unknown names change no device but are still recorded in qualityResets, so tests see every
    // reset request.
    void setQuality(const QString& name, int q) override {
        const auto it = devices.find(name);
        if (it != devices.end()) it->second.quality = q;
        qualityResets << name;
    }
    // Starts at 1000.0; tests move time forward by assigning to clock.
    double now() const override { return clock; }

    // A receiver heard from just now.
    ReceiverStatus& add(const QString& name) {
        // Stamps the receiver as seen at the current clock. It overwrites any entry with the same
        // name and returns a reference into the map, which stays valid because std::map does not
        // move its nodes.
        ReceiverStatus r;
        r.lastSeen = clock;
        return devices[name] = r;
    }

    std::map<QString, ReceiverStatus> devices;
    QStringList qualityResets;
    double clock = 1000.0;
};

// A snapshot list held in memory.
class Snapshots : public StripSnapshots {
public:
    std::shared_ptr<const StripSnapshot> currentSnapshot() const override {
        // current is -1 until a test chooses one; both -1 and any out-of-range index yield
        // nullptr.
        return current >= 0 && current < list.size() ? list[current] : nullptr;
    }
    std::shared_ptr<const StripSnapshot> snapshotAt(qint64 p) const override {
        return p >= 0 && p < list.size() ? list[p] : nullptr;
    }
    QList<std::shared_ptr<const StripSnapshot>> list;
    qsizetype current = -1;
};

// A snapshot with the default group names "Gr 0" .. "Gr 8" and the given memberships.
inline std::shared_ptr<StripSnapshot> makeSnapshot(const QList<StripGroupMembership>& memberships,
                                                   const QString& title = QStringLiteral("Scene")) {
    auto s = std::make_shared<StripSnapshot>();
    // Adds nine names, one for each g from 0 through 8.
    for (int g = 0; g <= 8; ++g) s->groupNames << QStringLiteral("Gr %1").arg(g);
    s->channelSettings = memberships;
    // property is a callable, so the title is captured by value and rebuilt into a map on each
    // call.
    s->property = [title] { return QVariantMap{{QStringLiteral("title"), title}}; };
    return s;
}

// A console strip list of n strips with tiles, csIDs 101, 102, ..., inputs 0, 1, ...; the tile
// log of strip i is logs[i].
struct Console {
    // One standalone environment that every strip built here shares.
    std::shared_ptr<ChannelStripEnvironment> env = ChannelStripEnvironment::standalone();
    std::vector<std::shared_ptr<TileLog>> logs;
    std::unique_ptr<ChannelStripManager> manager;

    explicit Console(int n, bool withTiles = true) {
        // Fixes the act count at 4 and turns off MIDI and client mode, so the rules run as a plain
        // console.
        env->actCount = [] { return 4; };
        ChannelStripManager::Hooks hooks;
        hooks.bypassMIDI = [] { return true; };
        hooks.actAsClient = [] { return false; };
        manager = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks, env);
        ChannelStripList list;
        for (int i = 0; i < n; ++i) {
            auto c = ChannelStripController::init(env);
            // Strip i gets csID 101 + i; with n = 2 that gives 101 and 102, the IDs the tests
            // expect.
            c->model().setCsID(101 + i);
            c->model().setAudioInput(i);
            c->model().setName(QStringLiteral("Ch %1").arg(i + 1));
            if (withTiles) {
                // With withTiles false, logs stays empty and logs[i] must not be used.
                logs.push_back(std::make_shared<TileLog>());
                c->setView(std::make_unique<Tile>(logs.back()));
            }
            list.push_back(c);
        }
        // Hands the finished list to the manager; list() and strip() then read that list.
        manager->list().setChannelStripControllers(list);
    }
    ChannelStripList& list() { return manager->list().channelStripControllers(); }
    ChannelStripController& strip(int i) { return *list()[size_t(i)]; }
    quint64 state(int i) { return strip(i).state().channelState(); }
    // Sets only the first states.size() strips, so the list must not be longer than the strip
    // count.
    void setStates(const QList<quint64>& states) {
        for (int i = 0; i < states.size(); ++i) strip(i).state().setChannelState(states[i]);
    }
    QList<quint64> states() {
        QList<quint64> out;
        for (const auto& c : list()) out << c->state().channelState();
        return out;
    }
};

// Copies of the console's strips for a client slot, sharing nothing but the csIDs.
inline ChannelStripList copiesOf(const ChannelStripList& list) {
    ChannelStripList copies;
    for (const auto& c : list)
        copies.push_back(ChannelStripController::initFromDictionaryWithoutView(c->model().property()));
    return copies;
}

inline QList<quint64> statesOf(const ChannelStripList& list) {
    QList<quint64> out;
    for (const auto& c : list) out << c->state().channelState();
    return out;
}

inline QVariantList ids(std::initializer_list<qint64> values) {
    QVariantList out;
    // Wraps each value as a qint64 QVariant, to match the ID lists the rules send.
    for (qint64 v : values) out << QVariant::fromValue<qint64>(v);
    return out;
}

}  // namespace rulestest

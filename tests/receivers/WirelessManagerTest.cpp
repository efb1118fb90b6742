/*
 * Exercises the receiver registry: the demo record and IP list made at start, the order handlers
 * are built and cycled in, discovery passes held back by a blocking test, the sweep that drops
 * records silent for more than 15 s, name-keyed lookup and insertion, and the G3 datagram path
 * that names records and feeds them levels. Each test builds a TestRegistry whose now field is the
 * registry's clock, so a record's age is set by moving now or backdating lastSeen.
 * RecordingHandler writes into a QStringList owned by the test, which must outlive the registry
 * that holds the handlers.
 */
#include "ReceiverTestSupport.h"
#include "receivers/WirelessManager.h"

#include <QHostAddress>
#include <gtest/gtest.h>

using namespace receivers_test;

namespace {

// A handler that notes when it is made and cycled.
class RecordingHandler : public ReceiverHandler {
public:
    // Logs the number of IP list rows at construction; seeing rows=0 shows handlers are built
    // before the list is read.
    RecordingHandler(QString name, QStringList* calls, WirelessManager& registry)
        : name_(std::move(name)), calls_(calls) {
        // The IP list is read after the handlers are made.
        calls_->append(QStringLiteral("make %1 rows=%2").arg(name_).arg(registry.deviceIPs().size()));
    }
    // Each discovery cycle of this handler appends one entry, so the list shows both the count and
    // the order of passes.
    void connectTo() override { calls_->append(QStringLiteral("cycle %1").arg(name_)); }

private:
    QString name_;
    QStringList* calls_;
};

// The name pointer is copied into the closure, so it must stay valid as long as the factory; the
// string literals passed here do.
ReceiverHandlerFactory recording(const char* name, QStringList* calls) {
    return [name, calls](WirelessManager& registry, const ReceiverEnvironment&) {
        return std::make_unique<RecordingHandler>(QString::fromUtf8(name), calls, registry);
    };
}

// Defaults give an empty channel and the ULXD family; the trailing field is passed as nullptr in
// every call here.
WirelessManager::ChannelIdentity identity(const char* name, const char* ip, const char* channel = "",
                                          quint64 type = WirelessDeviceTypeShureULXD) {
    return {QString::fromUtf8(name), QString::fromUtf8(ip), QString::fromUtf8(channel), type, nullptr};
}

// A full G3 level reply: applied to a G3 record it gives rf 60, rfA 45, rfB 60, antenna B in use
// and battery 3.
const QByteArray kLevels = "RF1 1 45 0\rRF2 2 60 0\rRF 60 2 0\rBat 3\r";

}  // namespace

TEST(WirelessManager, StartsWithTheDemoReceiverAndTheIPList) {
    // Three rows, two accepted: the zero-padded address parses, while bad does not and becomes the
    // one reported problem.
    TestRegistry r({ipRow("127.000.001.010", 3), ipRow("127.0.0.5", 2), ipRow("bad", 3)});
    const auto demo = r->deviceNamed(WirelessManager::kDemoName);
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->name(), "Virtual demo receiver 1");
    EXPECT_TRUE(demo->demo());
    EXPECT_TRUE(demo->active());
    EXPECT_EQ(demo->deviceType(), quint64(WirelessDeviceTypeSennheiser1046));
    EXPECT_EQ(demo->freq(), 640300);
    // The demo record starts 100 clock units ahead of now.
    EXPECT_EQ(demo->lastSeen(), r.now + 100.0);
    EXPECT_EQ(r->devices().size(), 1);

    ASSERT_EQ(r->deviceIPs().size(), 2);
    // Listing is per family: the row with code 3 counts for G3 but not for UHF-R.
    EXPECT_TRUE(r->isListed(0x7F00010A, WirelessDeviceTypeSennheiserG3));
    EXPECT_FALSE(r->isListed(0x7F00010A, WirelessDeviceTypeShureUHFR));
    EXPECT_EQ(r->ipListProblems().size(), 1);
    EXPECT_TRUE(r->g3SocketKeys().isEmpty());
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("No device")));
}

TEST(WirelessManager, HandlersAreMadeBeforeTheListAndCycledInOrder) {
    QStringList calls;
    // Handlers are built in factory order and the null factory is skipped, so three handlers come
    // from four entries.
    TestRegistry r({ipRow("127.0.0.5", 0)}, {},
                   {recording("shure", &calls), nullptr, recording("uhfr", &calls), recording("em", &calls)});
    EXPECT_EQ(calls, QStringList({"make shure rows=0", "make uhfr rows=0", "make em rows=0"}));
    calls.clear();

    r->startDiscovery();
    EXPECT_TRUE(r->isDiscoveryStarted());
    r->startDiscovery();  // a second start runs no second pass
    EXPECT_EQ(calls, QStringList({"cycle shure", "cycle uhfr", "cycle em"}));
}

// The blocking test is called at each timer firing, so changing what it returns takes effect on
// the next firing.
TEST(WirelessManager, PeriodicPassWaitsWhileADialogIsUp) {
    QStringList calls;
    bool dialogUp = true;
    UserDefaults defaults(QStringLiteral("/nonexistent/defaults.plist"));
    ReceiverEnvironment env;
    env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
    env.discoveryBlocked = [&] { return dialogUp; };
    env.defaults = &defaults;
    WirelessManager registry(env, {recording("h", &calls)});
    calls.clear();
    // While the dialog flag is up the timer firing cycles no handler.
    registry.discoveryTimerFired();
    EXPECT_TRUE(calls.isEmpty());
    dialogUp = false;
    registry.discoveryTimerFired();
    EXPECT_EQ(calls, QStringList({"cycle h"}));

    // The widgets layer installs its own test later.
    registry.setDiscoveryBlocked([] { return true; });
    // The replacement test always blocks, so this firing adds nothing to the list.
    registry.discoveryTimerFired();
    EXPECT_EQ(calls, QStringList({"cycle h"}));
}

// The limit is inclusive: a record 15.0 s old is kept and one 15.5 s old is dropped; the serial
// family is kept even at an hour old.
TEST(WirelessManager, SweepDropsSilentRecordsOnly) {
    TestRegistry r;
    struct Case {
        const char* name;
        quint64 type;
        double age;
        bool kept;
    };
    const Case cases[] = {
        {"fresh", WirelessDeviceTypeShureULXD, 0.0, true},
        {"at the limit", WirelessDeviceTypeShureULXD, 15.0, true},
        {"just over", WirelessDeviceTypeShureULXD, 15.5, false},
        {"long gone", WirelessDeviceTypeSennheiserG3, 3600.0, false},
        {"serial", WirelessDeviceTypeSerial3532, 3600.0, true},
    };
    // Distinct channel numbers give each case its own channel at the shared address.
    int n = 0;
    for (const Case& c : cases) {
        const auto made =
            r->findOrCreateDevice(identity(c.name, "127.0.0.1", QByteArray::number(++n).constData(), c.type));
        ASSERT_TRUE(made.device);
        made.device->setActive(true);
        // Age is set by backdating lastSeen against the registry clock.
        made.device->setLastSeen(r.now - c.age);
    }
    // Held before the sweep so the test can still inspect the record after the registry has
    // removed it.
    const auto expiring = r->deviceNamed(QStringLiteral("just over"));
    LogCapture log(kReceiverLog);
    r->doDiscovery();
    for (const Case& c : cases) EXPECT_EQ(bool(r->deviceNamed(QString::fromUtf8(c.name))), c.kept) << c.name;
    EXPECT_TRUE(log.contains(QStringLiteral("Removed just over - timeout")));
    // A dropped record stops its requests.
    EXPECT_FALSE(expiring->active());
    EXPECT_FALSE(expiring->hasRequestTimer());

    // The demo receiver is never dropped, even when its simulation has not run for a long time.
    r.now += 3600.0;
    r->doDiscovery();
    EXPECT_TRUE(r->deviceNamed(WirelessManager::kDemoName));
    EXPECT_TRUE(r->deviceNamed(QStringLiteral("serial")));
}

// Keys are the names as given, untrimmed, so " Mic 1 " and "Mic 1" are separate records; removing
// the stale padded one must leave the other in place.
TEST(WirelessManager, SweepRemovesOnlyTheExpiredRecordsOwnKey) {
    TestRegistry r;
    const auto padded = r->findOrCreateDevice(identity(" Mic 1 ", "127.0.0.1", "1")).device;
    const auto live = r->findOrCreateDevice(identity("Mic 1", "127.0.0.2", "1")).device;
    ASSERT_TRUE(padded && live);
    // 20 s old, past the 15 s limit, while the live record was made at the current clock.
    padded->setLastSeen(r.now - 20.0);
    r->doDiscovery();
    EXPECT_FALSE(r->deviceNamed(QStringLiteral(" Mic 1 ")));
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Mic 1")), live);
}

TEST(WirelessManager, FindOrCreateKeepsOneReceiverPerName) {
    TestRegistry r;
    LogCapture log(kReceiverLog);
    // The first report of a name creates the record with its address and channel, stamped with the
    // current clock.
    const auto first = r->findOrCreateDevice({"Vocal 1", "127.0.1.10", "1", WirelessDeviceTypeShureULXD, nullptr});
    ASSERT_EQ(first.attribution, WirelessManager::Attribution::Created);
    EXPECT_EQ(first.device->name(), "Vocal 1");
    EXPECT_EQ(first.device->ip(), "127.0.1.10");
    EXPECT_EQ(first.device->channel(), "1");
    EXPECT_EQ(first.device->lastSeen(), r.now);
    EXPECT_TRUE(log.contains(QStringLiteral("Found new device Vocal 1")));

    struct Case {
        const char* ip;
        const char* channel;
        WirelessManager::Attribution expected;
    };
    // A later report of the same name is Existing only for the same address, compared as a number,
    // and the same channel; any other pair is a clash.
    const Case cases[] = {
        {"127.0.1.10", "1", WirelessManager::Attribution::Existing},
        {"127.000.001.010", "1", WirelessManager::Attribution::Existing},  // the same address written otherwise
        {"127.0.1.11", "1", WirelessManager::Attribution::NameClash},  // another receiver, same name
        {"127.0.1.10", "2", WirelessManager::Attribution::NameClash},  // another channel, same name
    };
    for (const Case& c : cases) {
        first.device->setLastSeen(1.0);
        // Reports here carry the Axient family, yet a match keeps the record's ULXD type.
        const auto found = r->findOrCreateDevice(identity("Vocal 1", c.ip, c.channel, WirelessDeviceTypeShureAxient));
        EXPECT_EQ(found.attribution, c.expected) << c.ip << " " << c.channel;
        if (c.expected == WirelessManager::Attribution::Existing) {
            EXPECT_EQ(found.device, first.device);
            EXPECT_EQ(first.device->lastSeen(), r.now);
        } else {
            // A clash returns no device and leaves the record's lastSeen at the value set before
            // the call.
            EXPECT_FALSE(found.device);
            EXPECT_EQ(first.device->lastSeen(), 1.0);  // the other receiver keeps nothing alive
        }
        // The record keeps its name, address, channel and type.
        EXPECT_EQ(first.device->ip(), "127.0.1.10");
        EXPECT_EQ(first.device->channel(), "1");
        EXPECT_EQ(first.device->deviceType(), quint64(WirelessDeviceTypeShureULXD));
    }
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Vocal 1")), first.device);
    EXPECT_TRUE(log.contains(QStringLiteral("Name clash")));
    // An empty name makes no record; it is reported as a clash.
    EXPECT_EQ(r->findOrCreateDevice(identity("", "127.0.0.1")).attribution, WirelessManager::Attribution::NameClash);
}

// insertDevice replaces a record of the same name only when address and channel both match,
// stopping the old record's request timer; a different port is refused and the existing record
// stays.
TEST(WirelessManager, InsertReplacesOnlyTheSameChannel) {
    TestRegistry r;
    auto port = r->makeDevice();
    port->setName(QStringLiteral("3532 A"));
    port->setIp(QStringLiteral("/dev/ttyUSB0"));
    port->setChannel(QStringLiteral("1"));
    port->setActive(true);
    ASSERT_TRUE(r->insertDevice(port));

    auto again = r->makeDevice();
    again->setName(QStringLiteral("3532 A"));
    again->setIp(QStringLiteral("/dev/ttyUSB0"));
    again->setChannel(QStringLiteral("1"));
    EXPECT_TRUE(r->insertDevice(again));
    EXPECT_EQ(r->deviceNamed(QStringLiteral("3532 A")), again);
    // The replaced record had been activated, and replacing it stopped its timer.
    EXPECT_FALSE(port->hasRequestTimer());

    auto other = r->makeDevice();
    other->setName(QStringLiteral("3532 A"));
    other->setIp(QStringLiteral("/dev/ttyUSB1"));
    other->setChannel(QStringLiteral("1"));
    EXPECT_FALSE(r->insertDevice(other));
    EXPECT_EQ(r->deviceNamed(QStringLiteral("3532 A")), again);
}

// getDevice compares addresses as numbers and needs an exact channel match.
TEST(WirelessManager, GetDeviceByAddressAndChannel) {
    TestRegistry r;
    const auto a1 = r->findOrCreateDevice(identity("A1", "127.0.1.10", "1")).device;
    const auto a2 = r->findOrCreateDevice(identity("A2", "127.0.1.10", "2")).device;
    const auto b1 = r->findOrCreateDevice(identity("B1", "127.0.1.11", "1")).device;
    const auto zz = r->findOrCreateDevice(identity("ZZ", "127.0.1.11", "1")).device;  // same channel as B1
    const auto g3 = r->findOrCreateDevice(identity("G3", "127.0.1.12", "")).device;
    struct Case {
        const char* ip;
        const char* channel;
        WirelessDevice* expected;
    };
    const Case cases[] = {
        {"127.0.1.10", "1", a1.get()},    {"127.0.1.10", "2", a2.get()}, {"127.000.001.010", "2", a2.get()},
        {"127.0.1.10", "3", nullptr},     {"127.0.1.11", "1", zz.get()},  // the last match in key order
        {"127.0.1.12", "", nullptr},  // a record without a channel never matches
        {"not an address", "1", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r->getDevice(QString::fromUtf8(c.ip), QString::fromUtf8(c.channel)).get(), c.expected)
            << c.ip << " " << c.channel;
    (void)b1;
    (void)g3;
}

// Sorting ignores case but compares characters rather than numbers, so mic 10 comes before mic 2;
// the demo record is among the names.
TEST(WirelessManager, DeviceNamesSortCaseInsensitively) {
    TestRegistry r;
    for (const char* name : {"Mic 3", "mic 2", "beta", "Alpha", "mic 10"})
        r->findOrCreateDevice(identity(name, "127.0.0.1", name));
    const QStringList names = r->deviceNames();
    EXPECT_EQ(names, QStringList({"Alpha", "beta", "mic 10", "mic 2", "Mic 3", "Virtual demo receiver 1"}));
}

// Addresses .20 and .21 are listed for G3 with code 3, and .30 only under code 2.
TEST(WirelessManager, G3NamingRepliesComeOnlyFromListedG3Receivers) {
    TestRegistry r({ipRow("127.0.1.20", 3), ipRow("127.0.1.21", 3), ipRow("127.0.1.30", 2)});
    const QHostAddress listed(QStringLiteral("127.0.1.20"));
    LogCapture log(kReceiverLog);

    // A Name reply from a listed G3 address makes a channel-less, active G3 record.
    r->handleG3Datagram("Name Mic 1\r", listed, nullptr);
    const auto mic = r->deviceNamed(QStringLiteral("Mic 1"));
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->ip(), "127.0.1.20");
    EXPECT_EQ(mic->channel(), "");
    EXPECT_EQ(mic->deviceType(), quint64(WirelessDeviceTypeSennheiserG3));
    EXPECT_TRUE(mic->active());
    EXPECT_EQ(mic->lastSeen(), r.now);
    EXPECT_TRUE(log.contains(QStringLiteral("Found new device Mic 1")));

    // The same reply later only refreshes lastSeen.
    r.now += 5.0;
    r->handleG3Datagram("Name Mic 1\r", listed, nullptr);
    EXPECT_EQ(r->deviceNamed(QStringLiteral("Mic 1")), mic);
    EXPECT_EQ(mic->lastSeen(), r.now);

    // Another listed G3 receiver with the same name does not take the record over or keep it alive.
    mic->setLastSeen(1.0);
    // A second G3 address reporting the same name clashes, and its level reply is not applied to
    // the record of .20.
    r->handleG3Datagram("Name Mic 1\r", QHostAddress(QStringLiteral("127.0.1.21")), nullptr);
    r->handleG3Datagram(kLevels, QHostAddress(QStringLiteral("127.0.1.21")), nullptr);
    EXPECT_EQ(mic->lastSeen(), 1.0);
    EXPECT_EQ(mic->rf(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Name clash")));

    // Unlisted senders, or listed with another family, name nothing.
    r->handleG3Datagram("Name Intruder\r", QHostAddress(QStringLiteral("127.0.1.99")), nullptr);
    r->handleG3Datagram("Name Intruder\r", QHostAddress(QStringLiteral("127.0.1.30")), nullptr);
    // An IPv6 sender matches no listed row.
    r->handleG3Datagram("Name Intruder\r", QHostAddress(QStringLiteral("::1")), nullptr);
    EXPECT_FALSE(r->deviceNamed(QStringLiteral("Intruder")));
    EXPECT_EQ(r->devices().size(), 2);

    // Level replies reach the record of their address.
    r->handleG3Datagram(kLevels, listed, nullptr);
    EXPECT_EQ(mic->rf(), 60);
    EXPECT_EQ(mic->rfA(), 45);
    EXPECT_EQ(mic->rfB(), 60);
    EXPECT_TRUE(mic->isB_active());
    EXPECT_EQ(mic->battery(), 3);
    EXPECT_EQ(mic->lastSeen(), r.now);
}

// Each case uses a fresh registry, so a count of 2 means the demo plus one new record and a count
// of 1 means nothing was made.
TEST(WirelessManager, G3NameIsTheReplyWithoutItsNameWords) {
    TestRegistry r({ipRow("127.0.1.20", 3)});
    const QHostAddress sender(QStringLiteral("127.0.1.20"));
    struct Case {
        QByteArray datagram;
        const char* name;  // null: no record
    };
    // The name is what follows the word Name after surrounding spaces and carriage returns are
    // trimmed; an empty remainder, a missing Name word, bytes that are not valid UTF-8 and names
    // of 3000 or 70000 bytes make nothing, while a valid multi-byte UTF-8 name is kept.
    const Case cases[] = {
        {"Name Mic 1\r", "Mic 1"},
        {"  Name Lead Vox  \r\r", "Lead Vox"},
        {"Name", nullptr},
        {"Name \r", nullptr},
        {"Mic 1", nullptr},
        {"", nullptr},
        {"Name \xff\xfe", nullptr},  // not UTF-8
        {"Name " + QByteArray(70000, 'A'), nullptr},  // far beyond any receiver's reply
        {"Name " + QByteArray(3000, 'B'), nullptr},
        {"Name Caf\xc3\xa9", "Caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        TestRegistry fresh({ipRow("127.0.1.20", 3)});
        fresh->handleG3Datagram(c.datagram, sender, nullptr);
        if (c.name) {
            EXPECT_TRUE(fresh->deviceNamed(QString::fromUtf8(c.name))) << c.datagram.left(40).toStdString();
            EXPECT_EQ(fresh->devices().size(), 2);
        } else {
            EXPECT_EQ(fresh->devices().size(), 1) << c.datagram.left(40).toStdString();
        }
    }
}

TEST(WirelessManager, LevelRepliesNeedARecordOfTheirAddress) {
    TestRegistry r({ipRow("127.0.1.20", 3)});
    // Levels alone create nothing: no record exists yet for the address.
    r->handleG3Datagram(kLevels, QHostAddress(QStringLiteral("127.0.1.20")), nullptr);  // no record yet
    EXPECT_EQ(r->devices().size(), 1);

    // A record of another family at that address is not a G3 channel.
    const auto shure = r->findOrCreateDevice(identity("Shure", "127.0.1.20", "1")).device;
    shure->setLastSeen(1.0);
    // The ULXD record at the same address is neither refreshed nor given levels.
    r->handleG3Datagram(kLevels, QHostAddress(QStringLiteral("127.0.1.20")), nullptr);
    EXPECT_EQ(shure->lastSeen(), 1.0);
    EXPECT_EQ(shure->rf(), 0);

    // Replies whose first word is not RF1 are not level reports.
    r->handleG3Datagram("Name G3\r", QHostAddress(QStringLiteral("127.0.1.20")), nullptr);
    const auto g3 = r->deviceNamed(QStringLiteral("G3"));
    ASSERT_TRUE(g3);
    // Replies not opening with RF1 are ignored, and a bare RF1 line sets nothing either, so rf
    // stays 0 and battery -1.
    for (const QByteArray& other : {QByteArray("RF 60 2 0\rBat 3\r"), QByteArray("RF1\r"), QByteArray("Bat 3\r")}) {
        r->handleG3Datagram(other, QHostAddress(QStringLiteral("127.0.1.20")), nullptr);
        EXPECT_EQ(g3->rf(), 0) << other.toStdString();
        EXPECT_EQ(g3->battery(), -1) << other.toStdString();
    }
}

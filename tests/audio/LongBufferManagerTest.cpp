#include "audio/LongBufferManager.h"

#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "app/Console.h"
#include "receivers/WirelessDevice.h"
#include "remote/SlotsTestSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QMap>

#include <string>
#include <vector>

namespace {

std::shared_ptr<ChannelStripController> makeStrip(qint64 csID, int audioInput = 0,
                                                  const QString& receiver = QStringLiteral("No device")) {
    auto strip = ChannelStripController::init(ChannelStripEnvironment::standalone(), [csID] { return quint32(csID); });
    strip->model().setAudioInput(audioInput);
    strip->model().setWirelessName(receiver);
    return strip;
}

// The client slots: each slot shows the console positions listed for it, in that order.
struct Sent {
    QString address;
    QString command;
    QByteArray value;
};
class RecordingClients : public LevelHistoryClients {
public:
    struct Slot {
        QStringList addresses;
        std::vector<int> positions;  // console position of each enabled strip of the slot
    };
    std::vector<Slot> slotList;
    std::vector<Sent> sent;

    int slotCount() const override { return int(slotList.size()); }
    QStringList slotAddresses(int slot) const override { return slotList[std::size_t(slot)].addresses; }
    QByteArray rearrangeLevels(int slot, const std::uint8_t* column, int length) override {
        QByteArray out;
        for (int p : slotList[std::size_t(slot)].positions)
            if (p < length) out.append(char(column[p]));
        return out;
    }
    void sendDictionaryTo(const QVariantMap& message, const QString& address) override {
        EXPECT_EQ(message.size(), 2);
        sent.push_back({address, message.value(ClientCommand::kCommand).toString(),
                        message.value(ClientCommand::kValue).toByteArray()});
    }
    QStringList commandsTo(const QString& address) const {
        QStringList out;
        for (const auto& s : sent)
            if (s.address == address) out << s.command;
        return out;
    }
};

// A store driven by hand: the test plays the engine (produce) and the 0.1 s timer (tick).
struct Rig {
    ChannelStripList strips;
    QMap<QString, ReceiverReading> receivers;
    RecordingClients clients;
    LongBufferManager store;

    explicit Rig(int ringLength = 3000)
        : store([this, ringLength] {
              LongBufferManager::Collaborators c;
              c.strips = [this]() -> const ChannelStripList& { return strips; };
              c.receiver = [this](const QString& name) -> std::optional<ReceiverReading> {
                  if (!receivers.contains(name)) return std::nullopt;
                  return receivers.value(name);
              };
              c.longRingBufLen = ringLength;
              c.runTimer = false;
              return c;
          }()) {
        store.setClients(&clients);
    }

    // The engine's column: every byte `value`.
    void produce(std::uint8_t value) {
        HistoryColumn c;
        c.fill(value);
        store.produceOne(c.data(), int(c.size()));
    }
    void tick() { store.update(); }
    std::uint8_t newest(LevelHistoryKind kind, int row, int age = 0) {
        const CharRingBuffer& r = store.ring(kind);
        return r.row(row)[(r.bufferStart() - age + r.bufferLen() * 4) % r.bufferLen()];
    }
};

TEST(LongBufferManager, TicksMoveQueuedColumnsIntoEveryRing) {
    // Per tick, how many columns the engine delivered before it. The level history runs one
    // column behind the engine: the column queued by a delivery is the previous delivery's.
    struct Case {
        const char* name;
        std::vector<int> deliveriesBeforeTick;
    };
    const Case cases[] = {
        {"one per tick", {1, 1, 1, 1}},
        {"late and early ticks", {1, 0, 2, 1, 0, 0, 3}},
        {"nothing delivered", {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.strips = {makeStrip(1), makeStrip(2)};
        int delivered = 0, stored = 0;
        for (int n : c.deliveriesBeforeTick) {
            for (int k = 0; k < n; ++k) rig.produce(std::uint8_t(10 + delivered++));
            rig.tick();
            stored = delivered;
            for (int kind = 0; kind < kLevelHistoryKinds; ++kind)
                EXPECT_EQ(rig.store.ring(LevelHistoryKind(kind)).bufferStart(), stored) << c.name << " kind " << kind;
        }
        // The level ring holds 0 (the column before the first delivery), then 10, 11, ...
        for (int age = 0; age < stored; ++age) {
            const int expected = stored - 1 - age == 0 ? 0 : 10 + (stored - 2 - age);
            EXPECT_EQ(rig.newest(LevelHistoryKindLevel, 1, age), expected) << c.name << " age " << age;
        }
        EXPECT_EQ(rig.store.currentColumn(LevelHistoryKindLevel)[0], delivered ? 10 + delivered - 1 : 0) << c.name;
    }
}

TEST(LongBufferManager, RingsWrapAtTheirLength) {
    struct Case {
        int length;
        int columns;
    };
    const Case cases[] = {{5, 4}, {5, 5}, {5, 6}, {5, 12}, {1, 3}, {3000, 3001}, {0, 2}};
    for (const auto& c : cases) {
        Rig rig(c.length);
        rig.strips = {makeStrip(1)};
        const int len = std::max(c.length, 1);
        for (int k = 1; k <= c.columns; ++k) {
            rig.produce(std::uint8_t(k % 250 + 1));
            rig.tick();
        }
        const CharRingBuffer& ring = rig.store.levelRingBuffer();
        ASSERT_EQ(ring.bufferLen(), len);
        EXPECT_EQ(ring.bufferStart(), c.columns % len) << c.length << "/" << c.columns;
        // Column k (1-based) sits at index k mod len; the oldest surviving ones are intact.
        for (int k = std::max(1, c.columns - len + 1); k <= c.columns; ++k)
            EXPECT_EQ(ring.row(0)[k % len], std::uint8_t((k - 1) % 250 + 1 - (k == 1 ? 1 : 0)))
                << c.length << "/" << c.columns << " column " << k;
        // Bytes never written read 0.
        if (c.columns < len) { EXPECT_EQ(ring.row(0)[0], 0) << c.length; }
        // Newest first, stepping back across the wrap.
        std::vector<std::uint8_t> recent(std::size_t(len) + 3, 0xEE);
        const int got = ring.getChannelData(recent.data(), len + 3, 0);
        EXPECT_EQ(got, len);
        for (int age = 0; age < got; ++age)
            EXPECT_EQ(recent[std::size_t(age)], rig.newest(LevelHistoryKindLevel, 0, age));
        EXPECT_EQ(ring.getLatestSample(0), rig.newest(LevelHistoryKindLevel, 0));
    }
}

TEST(LongBufferManager, RearrangeMovesRowsByCsID) {
    struct Case {
        const char* name;
        QList<qint64> before, after;
        std::vector<int> rowsFrom;  // row r afterwards holds what row rowsFrom[r] held
    };
    const Case cases[] = {
        {"rotation", {10, 20, 30}, {30, 10, 20}, {2, 0, 1, 3}},
        {"unchanged", {10, 20, 30}, {10, 20, 30}, {0, 1, 2, 3}},
        {"swap", {10, 20, 30, 40}, {10, 40, 30, 20}, {0, 3, 2, 1}},
        {"removed strip keeps its row", {10, 20, 30}, {20, 30}, {1, 2, 2, 3}},
        {"new strip, rows shift", {10, 20}, {99, 10, 20}, {0, 0, 1, 3}},
        {"id absent from the new order stays", {10, 20, 30}, {10, 30, 77}, {0, 2, 2, 3}},
    };
    for (const auto& c : cases) {
        // Four strips whose every history row differs: own receiver values, an alert on strip 0.
        Rig rig;
        for (int r = 0; r < 4; ++r) {
            const QString name = QStringLiteral("rx%1").arg(r);
            rig.strips.push_back(makeStrip(r + 1, 0, name));
            rig.receivers.insert(name, ReceiverReading{r * 10 + 1, r * 10 + 2, r * 10 + 3, r, r + 1});
        }
        rig.strips[0]->state().setWarningAck(true);
        rig.strips[0]->state().setWarningAddedToBuffer(false);
        for (int k = 0; k < 3; ++k) {
            HistoryColumn col;
            for (int r = 0; r < kHistoryColumnBytes; ++r) col[std::size_t(r)] = std::uint8_t(r * 10 + k);
            rig.tick();
            rig.store.produceOne(col.data(), kHistoryColumnBytes);
        }
        rig.tick();
        std::vector<std::vector<std::uint8_t>> before;
        for (int kind = 0; kind < kLevelHistoryKinds; ++kind)
            for (int r = 0; r < 4; ++r) {
                const auto* row = rig.store.ring(LevelHistoryKind(kind)).row(r);
                before.emplace_back(row, row + rig.store.ring(LevelHistoryKind(kind)).bufferLen());
            }
        rig.store.rearrangeStripRows(c.before, c.after);
        for (int kind = 0; kind < kLevelHistoryKinds; ++kind) {
            const bool follows = kind != LevelHistoryKindAlert && kind != LevelHistoryKindQl;
            for (int r = 0; r < 4; ++r) {
                const int from = follows ? c.rowsFrom[std::size_t(r)] : r;
                const auto* row = rig.store.ring(LevelHistoryKind(kind)).row(r);
                const auto& expected = before[std::size_t(kind * 4 + from)];
                EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row))
                    << c.name << " kind " << kind << " row " << r;
            }
        }
    }
}

TEST(LongBufferManager, CharRingBufferEdges) {
    CharRingBuffer ring(128, 4);
    EXPECT_EQ(ring.channels(), 128);
    // Ids beyond the row count are ignored, in either list.
    QList<qint64> many, shifted;
    for (int i = 0; i < 130; ++i) many << i;
    shifted = many;
    shifted.move(129, 0);  // the id at position 129 moves to 0, everything else one down
    HistoryColumn col;
    for (int r = 0; r < 128; ++r) col[std::size_t(r)] = std::uint8_t(r + 1);
    ring.produceOne(col.data(), 128);
    ring.rearrangeLevels(many, shifted);
    EXPECT_EQ(ring.getLatestSample(0), 1);  // nothing lands on row 0 from beyond the rows
    EXPECT_EQ(ring.getLatestSample(1), 1);
    EXPECT_EQ(ring.getLatestSample(127), 127);
    // A short column keeps the rest of the previous one.
    const std::uint8_t three[] = {7, 8, 9};
    ring.produceOne(three, 3);
    EXPECT_EQ(ring.getLatestSample(2), 9);
    EXPECT_EQ(ring.getLatestSample(3), 4);
    EXPECT_EQ(ring.getLatestSample(128), 0);
    EXPECT_EQ(ring.getChannelData(nullptr, 4, -1), 0);
    ring.reset();
    EXPECT_EQ(ring.bufferStart(), 0);
    EXPECT_EQ(ring.getLatestSample(2), 0);
}

// The alert hand-shake, as a script of events over two strips:
// 'W' the warnings pass raises an alert on strip 0 (warningAck YES, warningAddedToBuffer NO),
// 'M' the operator adds a marker, 'P' the engine delivers a column, 'T' a tick.
// Expected: the alert bytes of strips 0 and 1 of every column stored, oldest first.
TEST(LongBufferManager, AlertAndMarkerHandShake) {
    struct Case {
        const char* script;
        std::vector<std::pair<int, int>> stored;
    };
    const Case cases[] = {
        {"WTPTPT", {{1, 0}, {0, 0}}},
        {"MTPTPT", {{2, 2}, {0, 0}}},
        {"WTTTPTPT", {{1, 0}, {0, 0}}},  // capture stopped: the mark waits
        {"WMTPTPTPT", {{2, 2}, {1, 0}, {0, 0}}},  // the marker goes first, the alert waits
        {"WTPPTPT", {{1, 0}, {1, 0}, {0, 0}}},  // both columns read before the next tick
        {"WPTPTPT", {{0, 0}, {1, 0}, {0, 0}}},  // a column before the tick has no mark
        {"WTPWTPT", {{1, 0}, {1, 0}}},  // a second alert before the tick: marked again
        {"MTMPTPTPT", {{2, 2}, {2, 2}, {0, 0}}},  // a new request during the hand-shake
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.strips = {makeStrip(1), makeStrip(2)};
        ChannelStripState& s0 = rig.strips[0]->state();
        s0.setWarningAck(false);
        s0.setWarningAddedToBuffer(false);
        std::vector<std::pair<int, int>> stored;
        int start = rig.store.alertRingBuffer().bufferStart();
        for (const char* p = c.script; *p; ++p) {
            switch (*p) {
                case 'W':
                    s0.setWarningAck(true);
                    s0.setWarningAddedToBuffer(false);
                    break;
                case 'M': rig.store.addMarker(); break;
                case 'P': rig.produce(50); break;
                case 'T': {
                    rig.tick();
                    const CharRingBuffer& ring = rig.store.alertRingBuffer();
                    for (; start != ring.bufferStart(); start = (start + 1) % ring.bufferLen()) {
                        const int at = (start + 1) % ring.bufferLen();
                        stored.emplace_back(ring.row(0)[at], ring.row(1)[at]);
                    }
                    break;
                }
            }
        }
        EXPECT_EQ(stored, c.stored) << c.script;
        EXPECT_FALSE(s0.warningAck()) << c.script;
        EXPECT_FALSE(s0.warningAddedToBuffer()) << c.script;
        EXPECT_FALSE(rig.store.markerRequested()) << c.script;
    }
}

// Each receiver value is stored as its low byte, whatever its range: stations read the bytes as
// the receiver reported them, and the views limit what they draw.
TEST(LongBufferManager, ReceiverBytesAreTheLowBytesOfTheValues) {
    struct Case {
        const char* name;
        std::optional<ReceiverReading> reading;  // nothing: no receiver of that name
        std::array<int, 5> bytes;  // rf, rfA, rfB, rfDiv, ql
    };
    const Case cases[] = {
        {"ordinary values", ReceiverReading{57, 60, 40, 3, 5}, {57, 60, 40, 3, 5}},
        {"not reported", ReceiverReading{-1, -1, -1, 0, -1}, {255, 255, 255, 0, 255}},
        {"above full scale", ReceiverReading{102, 116, 181, 3, 10}, {102, 116, 181, 3, 10}},
        {"negative percents", ReceiverReading{-10, -182, -2, 0, 0}, {246, 74, 254, 0, 0}},
        {"beyond a byte", ReceiverReading{300, 256, -300, 3, 355}, {44, 0, 212, 3, 99}},
        {"edges", ReceiverReading{0, 100, 0, 0, 10}, {0, 100, 0, 0, 10}},
        {"unknown receiver", std::nullopt, {0, 0, 0, 0, 0}},
    };
    const LevelHistoryKind kinds[] = {LevelHistoryKindRf, LevelHistoryKindRfA, LevelHistoryKindRfB,
                                      LevelHistoryKindRfDiv, LevelHistoryKindQl};
    for (const auto& c : cases) {
        Rig rig;
        rig.strips = {makeStrip(1, 0, QStringLiteral("rx")), makeStrip(2, 0, QStringLiteral("rx"))};
        if (c.reading) rig.receivers.insert(QStringLiteral("rx"), *c.reading);
        rig.tick();  // samples
        rig.produce(0);
        rig.tick();  // stores
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(rig.newest(kinds[k], 1), c.bytes[std::size_t(k)]) << c.name << " kind " << kinds[k];
            EXPECT_EQ(rig.store.currentColumn(kinds[k])[1], c.bytes[std::size_t(k)]) << c.name;
        }
    }
}

TEST(LongBufferManager, ReceiverRecordsAndStripsWithoutReceiverName) {
    WirelessDevice device;
    device.setRf(80);
    device.setRfA(70);
    device.setRfB(-1);
    device.setIsA_active(false);
    device.setIsB_active(true);
    device.setQuality(4);
    Rig rig;
    rig.strips = {makeStrip(1, 0, QStringLiteral("rx")), makeStrip(2, 0, QStringLiteral("gone"))};
    rig.receivers.insert(QStringLiteral("rx"), readingOf(device));
    rig.receivers.insert(QStringLiteral("gone"), readingOf(device));
    rig.tick();
    // Strip 2 loses its receiver; strip 3 has no receiver name at all and keeps its bytes.
    rig.receivers.remove(QStringLiteral("gone"));
    rig.tick();
    const auto rf = rig.store.currentColumn(LevelHistoryKindRf);
    const auto rfB = rig.store.currentColumn(LevelHistoryKindRfB);
    const auto div = rig.store.currentColumn(LevelHistoryKindRfDiv);
    const auto ql = rig.store.currentColumn(LevelHistoryKindQl);
    EXPECT_EQ(rf[0], 80);
    EXPECT_EQ(rfB[0], 255);
    EXPECT_EQ(div[0], 2);
    EXPECT_EQ(ql[0], 4);
    EXPECT_EQ(rf[1], 0);
    EXPECT_EQ(ql[1], 0);

    // A strip that loses its receiver name keeps the bytes it had.
    Rig rig2;
    rig2.strips = {makeStrip(1, 0, QStringLiteral("rx"))};
    rig2.receivers.insert(QStringLiteral("rx"), readingOf(device));
    rig2.tick();
    rig2.strips[0]->model().setWirelessName(QString());
    device.setRf(10);
    rig2.receivers.insert(QStringLiteral("rx"), readingOf(device));
    rig2.tick();
    EXPECT_EQ(rig2.store.currentColumn(LevelHistoryKindRf)[0], 80);
}

TEST(LongBufferManager, ColumnsGoToEveryOccupiedSlotInTheSlotsOrder) {
    Rig rig;
    for (int i = 0; i < 4; ++i) rig.strips.push_back(makeStrip(i + 1, 0, QStringLiteral("rx")));
    rig.receivers.insert(QStringLiteral("rx"), ReceiverReading{60, 61, 62, 3, 4});
    rig.clients.slotList = {
        {{"127.0.0.2", "127.0.0.3"}, {2, 0, 3}},  // three enabled strips in the slot's own order
        {{}, {0, 1}},  // free
        {{"127.0.0.4"}, {}},  // attached, no enabled strips
        {{"127.0.0.5"}, {0, 1, 2, 3}},  // "Master"
    };
    rig.tick();
    HistoryColumn levels;
    for (int i = 0; i < kHistoryColumnBytes; ++i) levels[std::size_t(i)] = std::uint8_t(i + 20);
    rig.store.produceOne(levels.data(), kHistoryColumnBytes);  // becomes current
    rig.tick();
    rig.clients.sent.clear();
    rig.produce(0);  // queues it
    rig.tick();

    const QStringList order{"LevelData",    "QualityLevelData", "RfLevelData", "RfLevelDataA",
                            "RfLevelDataB", "RfLevelDataDiv",   "QLData"};
    for (const QString address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        EXPECT_EQ(rig.clients.commandsTo(address), order) << address.toStdString();
    for (const auto& s : rig.clients.sent) {
        EXPECT_NE(s.address, "127.0.0.1");
        if (s.address == "127.0.0.2" && s.command == "LevelData") { EXPECT_EQ(s.value, QByteArray("\x16\x14\x17", 3)); }
        if (s.address == "127.0.0.2" && s.command == "RfLevelDataA") { EXPECT_EQ(s.value, QByteArray("===", 3)); }
        if (s.address == "127.0.0.3" && s.command == "QualityLevelData") {
            EXPECT_EQ(s.value, QByteArray("\x04\x04\x04", 3));
        }
        if (s.address == "127.0.0.4") { EXPECT_TRUE(s.value.isEmpty()) << s.command.toStdString(); }
        if (s.address == "127.0.0.5" && s.command == "RfLevelDataDiv") {
            EXPECT_EQ(s.value, QByteArray("\x03\x03\x03\x03", 4));
        }
    }
    // Per slot, every address gets a message before the next message goes out.
    EXPECT_EQ(rig.clients.sent[0].address, "127.0.0.2");
    EXPECT_EQ(rig.clients.sent[1].address, "127.0.0.3");
    EXPECT_EQ(rig.clients.sent[2].command, "QualityLevelData");
}

TEST(LongBufferManager, SeveralQueuedColumnsAreSentOldestFirstKindByKind) {
    Rig rig;
    rig.strips = {makeStrip(1)};
    rig.clients.slotList = {{{"127.0.0.9"}, {0}}};
    rig.produce(0);
    rig.produce(1);
    rig.produce(2);  // queued: 0, 0(first delivery), 1
    rig.tick();
    QStringList commands;
    QByteArray levels;
    for (const auto& s : rig.clients.sent) {
        commands << s.command;
        if (s.command == "LevelData") levels += s.value;
    }
    EXPECT_EQ(commands, (QStringList{"LevelData",      "QualityLevelData", "LevelData",    "QualityLevelData",
                                     "LevelData",      "QualityLevelData", "RfLevelData",  "RfLevelData",
                                     "RfLevelData",    "RfLevelDataA",     "RfLevelDataA", "RfLevelDataA",
                                     "RfLevelDataB",   "RfLevelDataB",     "RfLevelDataB", "RfLevelDataDiv",
                                     "RfLevelDataDiv", "RfLevelDataDiv",   "QLData",       "QLData",
                                     "QLData"}));
    EXPECT_EQ(levels, QByteArray("\x00\x00\x01", 3));
    // Without client slots the history is kept all the same.
    Rig quiet;
    quiet.store.setClients(nullptr);
    quiet.produce(0);
    quiet.tick();
    EXPECT_EQ(quiet.store.levelRingBuffer().bufferStart(), 1);
}

TEST(LongBufferManager, FullQueuesDropColumnsForEveryKindAlike) {
    Rig rig;
    rig.strips = {makeStrip(1)};
    int accepted = 0;
    for (int k = 0; k < 100; ++k) {
        rig.produce(std::uint8_t(k));
        accepted = rig.store.queuedColumns(LevelHistoryKindLevel);
    }
    EXPECT_GE(accepted, 10);
    EXPECT_LT(accepted, 100);
    for (int kind = 0; kind < kLevelHistoryKinds; ++kind)
        EXPECT_EQ(rig.store.queuedColumns(LevelHistoryKind(kind)), accepted) << kind;
    rig.tick();
    for (int kind = 0; kind < kLevelHistoryKinds; ++kind) {
        EXPECT_EQ(rig.store.ring(LevelHistoryKind(kind)).bufferStart(), accepted) << kind;
        EXPECT_EQ(rig.store.queuedColumns(LevelHistoryKind(kind)), 0) << kind;
    }
    // The columns that got in are the oldest ones, in order; the newest delivery is current.
    EXPECT_EQ(rig.newest(LevelHistoryKindLevel, 0), accepted - 2);
    EXPECT_EQ(rig.store.currentColumn(LevelHistoryKindLevel)[0], 99);
}

TEST(LongBufferManager, DisplayFeedPatchesTheAudioColumnAndSeesEveryTick) {
    std::vector<int> shown;
    Rig rig;
    rig.strips = {makeStrip(1), makeStrip(2, -1, QStringLiteral("rack"))};
    rig.store.collaborators().replaceLevelsWithReceiverLevels = [&](std::uint8_t* column,
                                                                    const ChannelStripList& strips) {
        ASSERT_EQ(&strips, &rig.strips);
        column[1] = 68;  // the receiver's own level for the strip without input
    };
    rig.store.collaborators().updateLevels = [&](const std::uint8_t* column) {
        shown.push_back(column[0] * 1000 + column[1]);
    };
    rig.produce(5);  // engine column: 5 everywhere
    rig.tick();  // patches position 1 of the current column, shows it
    rig.produce(7);  // queues the patched column
    rig.tick();
    EXPECT_EQ(rig.newest(LevelHistoryKindLevel, 0), 5);
    EXPECT_EQ(rig.newest(LevelHistoryKindLevel, 1), 68);
    EXPECT_EQ(rig.newest(LevelHistoryKindLevel, 2), 5);
    EXPECT_EQ(shown, (std::vector<int>{5068, 7068}));
}

TEST(LongBufferManager, ProduceCopiesAtMostTheColumn) {
    struct Case {
        int len;
        int changed;  // bytes of the current audio column taken from the delivery
    };
    for (const Case& c : {Case{0, 0}, Case{3, 3}, Case{128, 128}, Case{500, 128}, Case{-4, 0}}) {
        Rig rig;
        std::vector<std::uint8_t> delivery(600, 9);
        rig.store.produceOne(delivery.data(), c.len);
        const auto current = rig.store.currentColumn(LevelHistoryKindLevel);
        EXPECT_EQ(std::count(current.begin(), current.end(), 9), c.changed) << c.len;
        // Whatever the length, whole columns are queued.
        EXPECT_EQ(rig.store.queuedColumns(LevelHistoryKindLevel), 1) << c.len;
    }
}

TEST(LongBufferManager, NoInputsWhenNoStripHasOne) {
    struct Case {
        std::vector<int> inputs;
        bool noInputs;
    };
    for (const Case& c : {Case{{}, true}, Case{{-1, -1}, true}, Case{{-1, 3}, false}, Case{{0}, false}}) {
        Rig rig;
        for (int in : c.inputs) rig.strips.push_back(makeStrip(rig.strips.size() + 1, in));
        rig.store.checkInputChannels();
        EXPECT_EQ(rig.store.noInputs(), c.noInputs) << c.inputs.size();
    }
}

TEST(LongBufferManager, TimerTicksOnTheEventLoop) {
    ChannelStripList strips{makeStrip(1)};
    LongBufferManager::Collaborators c;
    c.strips = [&]() -> const ChannelStripList& { return strips; };
    c.longRingBufLen = 50;
    LongBufferManager store(c);
    const std::uint8_t column[kHistoryColumnBytes] = {};
    store.produceOne(column, kHistoryColumnBytes);
    EXPECT_TRUE(kelmora::test::waitUntil([&] { return store.levelRingBuffer().bufferStart() == 1; }));
}

TEST(LongBufferManager, ColumnsReachTheRealClientSlotsInTheirOwnOrder) {
    // The console's strips and the five client slots as the console builds them: slot 1 shows
    // four strips in its own order with one disabled, "Master" shows the console's list.
    slotstest::Slots s;
    const QList<qint64> ids = s.addStrips(4);
    ASSERT_EQ(ids.size(), 4);
    QVariantList stored;
    for (int position : {2, 0, 1, 3}) stored << slotstest::stripDictionary(ids[position], position != 1);
    ASSERT_TRUE(s.slot(1).updateFromPropertyArray({{"controllers", stored}}));
    s.manager->channelStripsEdited();
    ASSERT_TRUE(s.manager->addClient("127.0.0.5", 1));
    ASSERT_TRUE(s.manager->addClient("127.0.0.9", 4));

    LongBufferManager::Collaborators c;
    c.strips = [&]() -> const ChannelStripList& { return s.strips(); };
    c.runTimer = false;
    LongBufferManager store(c);
    store.setClients(s.manager.get());

    HistoryColumn levels{};
    for (int p = 0; p < 4; ++p) levels[std::size_t(p)] = std::uint8_t(40 + p);
    store.produceOne(levels.data(), kHistoryColumnBytes);
    store.update();
    s.sent.clear();
    const HistoryColumn next{};
    store.produceOne(next.data(), kHistoryColumnBytes);
    store.update();

    const QStringList order{"LevelData",    "QualityLevelData", "RfLevelData", "RfLevelDataA",
                            "RfLevelDataB", "RfLevelDataDiv",   "QLData"};
    EXPECT_EQ(s.commandsTo("127.0.0.5"), order);
    EXPECT_EQ(s.commandsTo("127.0.0.9"), order);
    for (const auto& [address, message] : s.sent) {
        const QByteArray value = message.value("Value").toByteArray();
        if (message.value("Command") != "LevelData") continue;
        if (address == "127.0.0.5") {
            EXPECT_EQ(value, QByteArray("\x2a\x28\x2b", 3));  // positions 2, 0, 3
        }
        if (address == "127.0.0.9") { EXPECT_EQ(value, QByteArray("\x28\x29\x2a\x2b", 4)); }
    }
}

}  // namespace

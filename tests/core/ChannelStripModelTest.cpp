/*
 * Checks ChannelStripModel's fresh values, its dictionary form and how it reads dictionaries. Most
 * tests set fields, take property(), encode it with PropertyList as XML or binary, decode it with
 * fromData and build a new model from the resulting map. Other tests build maps by hand to show
 * how the model reads them. A missing, mistyped or differently typed value falls back to a default
 * or is converted, and an oversized number or text is clamped or cut rather than refused. A second
 * constructor takes a callable that supplies the csID, so a test can fix the drawn value.
 */
#include "core/ChannelStripKeys.h"
#include "core/ChannelStripModel.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace K = ChannelStripKeys;

// The plain constructor draws its csID, so only the range is checked: it must fit an unsigned
// 32-bit value. Note the fresh indexInInputStream of -1, which differs from the 0 a dictionary
// without that key gives.
TEST(ChannelStripModel, NewStripHasFreshStripDefaultsAndAnUnsignedCsID) {
    ChannelStripModel m;
    EXPECT_EQ(m.name(), "Channel strip");
    EXPECT_EQ(m.wirelessName(), "No device");
    EXPECT_EQ(m.playerName(), "No player");
    EXPECT_EQ(m.panel(), "A");
    EXPECT_EQ(m.audioInput(), 0);
    EXPECT_EQ(m.indexInInputStream(), -1);
    EXPECT_EQ(m.pan(), 0);
    EXPECT_EQ(m.gain(), 0);
    EXPECT_EQ(m.linkGroup(), "None");
    EXPECT_TRUE(m.scpEnabled());
    EXPECT_TRUE(m.rfWarnEnabled());
    EXPECT_TRUE(m.channelEnabled());
    EXPECT_FALSE(m.autoSolo());
    EXPECT_FALSE(m.audioHistory());
    EXPECT_TRUE(m.playerVisible());
    EXPECT_GE(m.csID(), 0);
    EXPECT_LE(m.csID(), qint64(4294967295));

    // The drawn value is widened without sign extension.
    ChannelStripModel high([] { return quint32(0xFFFFFFFFu); });
    // With the generator returning all ones, sign extension would give -1. The expected 4294967295
    // shows that the quint32 is widened into qint64 with zeros.
    EXPECT_EQ(high.csID(), qint64(4294967295));
}

TEST(ChannelStripModel, PropertyRoundTripsEveryFieldThroughShowFileFormats) {
    ChannelStripModel m;
    m.setName("Vox--L");
    m.setWirelessName("RX 12");
    m.setPlayerName("Anna as Eliza");
    m.setPanel("B");
    m.setAudioInput(17);
    m.setPan(-35);
    m.setGain(-12);
    m.setIndexInInputStream(9);
    m.setCsID((qint64(1) << 33) + 5);  // does not fit in 32 bits
    m.setLinkGroup("3");
    m.setScpEnabled(false);
    m.setRfWarnEnabled(false);
    m.setChannelEnabled(false);
    m.setAutoSolo(true);
    m.setAudioHistory(true);
    m.setPlayerVisible(false);

    // Every field is written, so the count is 16 here, one per setter above. It is 16 too for a
    // model read from a sparse map.
    const QVariantMap d = m.property();
    EXPECT_EQ(d.size(), 16);

    // Both encoders run in one loop, so each format is decoded and compared against the same
    // source map.
    for (const auto& encode : std::vector<std::function<QByteArray(const QVariant&)>>{
             [](const QVariant& v) { return PropertyList::toXml(v); },
             [](const QVariant& v) { return PropertyList::toBinary(v); }}) {
        // ASSERT ends the test on a failed decode, because back would otherwise be dereferenced
        // while empty.
        const std::optional<QVariant> back = PropertyList::fromData(encode(d));
        ASSERT_TRUE(back.has_value());
        ChannelStripModel r(back->toMap());
        // The whole-map comparison covers every key and value type. The field checks that follow
        // pin the 33-bit csID (8589934597), which any 32-bit narrowing in a format would change.
        EXPECT_EQ(r.property(), d);
        EXPECT_EQ(r.csID(), (qint64(1) << 33) + 5);
        EXPECT_EQ(r.name(), "Vox--L");
        EXPECT_EQ(r.panel(), "B");
        EXPECT_EQ(r.audioInput(), 17);
        EXPECT_EQ(r.indexInInputStream(), 9);
        EXPECT_TRUE(r.autoSolo());
        EXPECT_FALSE(r.playerVisible());
    }
}

// A dictionary read with one key missing, or carrying a value of the wrong type, gives the
// value of that key's missing case; all other keys come from a fully populated dictionary.
TEST(ChannelStripModel, MissingOrMistypedKeysReadAsTheirMissingValue) {
    ChannelStripModel source;
    source.setAudioInput(5);
    source.setIndexInInputStream(4);
    source.setPan(20);
    source.setGain(3);
    source.setCsID(77);
    source.setName("Kick");
    source.setWirelessName("RX 1");
    source.setPlayerName("Bob");
    source.setPanel("B");
    source.setLinkGroup("2");
    source.setScpEnabled(true);
    source.setRfWarnEnabled(true);
    source.setChannelEnabled(false);
    source.setAutoSolo(true);
    source.setAudioHistory(true);
    source.setPlayerVisible(false);
    const QVariantMap full = source.property();

    // Each case pairs a key with a reader of that field and the value expected when the key is
    // absent or of the wrong type.
    struct Case {
        QString key;
        std::function<QVariant(const ChannelStripModel&)> read;
        QVariant missingValue;
    };
    // Some missing values differ from a fresh strip. indexInInputStream reads 0, not -1, and
    // scpEnabled and rfWarnEnabled read false, not true.
    const std::vector<Case> cases = {
        {K::kName, [](auto& m) { return QVariant(m.name()); }, "Channel strip"},
        {K::kIndexInInputStream, [](auto& m) { return QVariant(m.indexInInputStream()); }, 0},
        {K::kWirelessName, [](auto& m) { return QVariant(m.wirelessName()); }, "No device"},
        {K::kPlayerName, [](auto& m) { return QVariant(m.playerName()); }, "No player"},
        {K::kPanel, [](auto& m) { return QVariant(m.panel()); }, "A"},
        {K::kAudioInput, [](auto& m) { return QVariant(m.audioInput()); }, 0},  // not -1
        {K::kPan, [](auto& m) { return QVariant(m.pan()); }, 0},
        {K::kGain, [](auto& m) { return QVariant(m.gain()); }, 0},
        {K::kScpEnabled, [](auto& m) { return QVariant(m.scpEnabled()); }, false},  // a new strip has YES
        {K::kAutoSolo, [](auto& m) { return QVariant(m.autoSolo()); }, false},
        {K::kRfWarnEnabled, [](auto& m) { return QVariant(m.rfWarnEnabled()); }, false},
        {K::kChannelEnabled, [](auto& m) { return QVariant(m.channelEnabled()); }, true},
        {K::kCsID, [](auto& m) { return QVariant(m.csID()); }, qint64(0)},
        {K::kLinkGroup, [](auto& m) { return QVariant(m.linkGroup()); }, "None"},
        {K::kAudioHistory, [](auto& m) { return QVariant(m.audioHistory()); }, false},
        {K::kPlayerVisible, [](auto& m) { return QVariant(m.playerVisible()); }, true},
    };
    // Texts go to number, boolean and csID keys, and numbers go to string keys. The choice depends
    // on the type of missingValue.
    const QVariant wrongForNumber = QStringLiteral("12");
    const QVariant wrongForString = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        QVariantMap d = full;
        d.remove(c.key);
        ChannelStripModel missing(d);
        EXPECT_EQ(c.read(missing), c.missingValue);

        // Boolean and qint64 missing values are not QString, so those keys get the string "12".
        d[c.key] = c.missingValue.typeId() == QMetaType::QString ? wrongForString : wrongForNumber;
        ChannelStripModel mistyped(d);
        EXPECT_EQ(c.read(mistyped), c.missingValue);

        // Every other key is read as stored.
        QVariantMap expected = full;
        // Only the removed key may differ from full, and it takes whatever the model read for it.
        expected[c.key] = c.read(missing);
        EXPECT_EQ(missing.property(), expected);
    }
}

// A real 6.9 becomes 6 by truncation, not 7. true reads as 1, and the integer 1 as true. A real
// csID within 32 bits is taken exactly. Plus or minus 2^40 clamps to the qint32 limits. The
// unknown key is dropped, so property() still has exactly its 16 keys.
TEST(ChannelStripModel, NumbersOfOtherKindsAreConvertedNotRefused) {
    QVariantMap d;
    d[K::kGain] = 6.9;  // real: truncated
    d[K::kPan] = true;  // boolean as a number
    d[K::kScpEnabled] = 1;  // integer as a boolean
    d[K::kCsID] = 4294967295.0;  // real csID
    d[K::kAudioInput] = qint64(1) << 40;  // wider than 32 bits: saturates
    d[K::kIndexInInputStream] = -(qint64(1) << 40);
    d[QStringLiteral("unknownKey")] = "ignored";
    ChannelStripModel m(d);
    EXPECT_EQ(m.gain(), 6);
    EXPECT_EQ(m.pan(), 1);
    EXPECT_TRUE(m.scpEnabled());
    EXPECT_EQ(m.csID(), qint64(4294967295));
    EXPECT_EQ(m.audioInput(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(m.indexInInputStream(), std::numeric_limits<qint32>::min());
    EXPECT_EQ(m.property().size(), 16);
}

// Texts a file gives are cut to what a window can show, whatever length the file holds (a 4 MB
// strip name once kept the console from starting); a cut never splits a surrogate pair, and
// shorter texts come through as they are.
TEST(ChannelStripModel, FileTextsAreBoundedToWhatWindowsShow) {
    const qsizetype max = PropertyList::kMaxFileTextLength;
    // Four UTF-8 bytes make one character that needs a high and a low UTF-16 unit.
    const QString pair = QString::fromUtf8("\xF0\x9F\x8E\xA4");  // one character, two UTF-16 units
    struct Case {
        const char* name;
        QString text;
        QString expected;
    } cases[] = {
        {"short", "Vox--L", "Vox--L"},
        {"exactly the bound", QString(max, 'a'), QString(max, 'a')},
        {"4 MB", QString(4 * 1024 * 1024, 'n'), QString(max, 'n')},
        {"pair across the bound", QString(max - 1, 'b') + pair + "c", QString(max - 1, 'b')},
    };
    // cutTextCount is a running count shared by every read, so the test compares the difference.
    // Two cases are cut ("4 MB" and the pair) and each cuts two keys, which gives 4. Text at
    // exactly the bound is not counted.
    const qint64 cutBefore = PropertyList::cutTextCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting both kName and kPlayerName shows that the bound applies to each text key read,
        // not to one field.
        const QVariantMap d{{ChannelStripKeys::kName, c.text}, {ChannelStripKeys::kPlayerName, c.text}};
        const std::optional<QVariant> back = PropertyList::fromData(PropertyList::toBinary(d));
        ASSERT_TRUE(back.has_value());
        ChannelStripModel m(back->toMap());
        EXPECT_EQ(m.name(), c.expected);
        EXPECT_EQ(m.playerName(), c.expected);
    }
    EXPECT_EQ(PropertyList::cutTextCount() - cutBefore, 4);
}

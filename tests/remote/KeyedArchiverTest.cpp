/*
 * Tests the NSKeyedArchiver-style encoder and decoder in KeyedArchiver. Most tests round-trip
 * values through archive/unarchive or encodeMessage/decodeMessage and compare them with the
 * originals. Others parse the encoder's bytes with libplist and walk $top, $objects, UID
 * references and $classes chains, so the layout is checked without relying on the project's own
 * decoder. The last tests check that values the format cannot carry, and archives whose root is
 * not a dictionary, are refused with an error.
 */
#include "remote/KeyedArchiver.h"

#include <gtest/gtest.h>

#include <QPointF>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// Reads an encoder's output with libplist (our own bytes, so a trusted parser is fine here) to
// check the archive's shape independently of our decoder.
struct PlistDeleter {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The pointer starts null, so if libplist builds no tree the returned PlistPtr is empty and the
// callers' ASSERT_TRUE(root) stops the test before any null node is walked.
PlistPtr parseBinary(const QByteArray& bytes) {
    plist_t p = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &p);
    return PlistPtr(p);
}

// Returns a visible placeholder for a missing or non-string node, so a failed lookup shows up as a
// readable mismatch rather than a crash.
QString stringOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return QStringLiteral("<not a string>");
    char* s = nullptr;
    plist_get_string_val(node, &s);
    QString out = QString::fromUtf8(s);
    std::free(s);
    return out;
}

// Gives the all-ones value for a missing or non-UID node, so such a node never equals a real
// object index such as 0 or 1 in the comparisons.
uint64_t uidOf(plist_t node) {
    uint64_t u = 0;
    if (node && plist_get_node_type(node) == PLIST_UID) plist_get_uid_val(node, &u);
    return node && plist_get_node_type(node) == PLIST_UID ? u : ~uint64_t{0};
}

// The $classes chain of the object at uid.
QStringList classesOf(plist_t objects, uint64_t uid) {
    // Follows two references: the object's $class UID points to a class descriptor elsewhere in
    // $objects, and that descriptor holds the chain.
    plist_t obj = plist_array_get_item(objects, static_cast<uint32_t>(uid));
    plist_t desc = plist_array_get_item(objects, static_cast<uint32_t>(uidOf(plist_dict_get_item(obj, "$class"))));
    QStringList chain;
    plist_t classes = plist_dict_get_item(desc, "$classes");
    for (uint32_t i = 0; classes && i < plist_array_get_size(classes); ++i)
        chain << stringOf(plist_array_get_item(classes, i));
    // The chain's first entry must also be the descriptor's $classname, so each call checks both
    // keys agree.
    EXPECT_EQ(stringOf(plist_dict_get_item(desc, "$classname")), chain.value(0));
    return chain;
}

// Reports the encoder's or decoder's error text as a failure but still returns an invalid
// QVariant, so the caller's comparison also fails instead of the test aborting.
QVariant roundTrip(const QVariant& v) {
    QString error;
    const QByteArray body = KeyedArchiver::archive(v, &error);
    EXPECT_FALSE(body.isEmpty()) << error.toStdString();
    const std::optional<QVariant> back = KeyedArchiver::unarchive(body, &error);
    EXPECT_TRUE(back.has_value()) << error.toStdString();
    return back.value_or(QVariant());
}

// Builds dates in UTC, so comparisons after a round trip do not depend on the machine's time zone.
QDateTime utc(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()); }

TEST(KeyedArchiver, MessageOfPlainValuesRoundTrips) {
    // Mixes a non-ASCII name, a csID above the 32-bit range, a real, both booleans, a negative int
    // and a null QString, so one message covers each plain type.
    const QVariantMap strip{
        {QStringLiteral("name"), QStringLiteral("Lead vocal ä✓")},
        {QStringLiteral("csID"), qint64(4000000000)},
        {QStringLiteral("pan"), 0.25},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("muted"), false},
        {QStringLiteral("input"), -1},
        {QStringLiteral("empty"), QString()},
    };
    const QVariantMap message{
        {QStringLiteral("Command"), QStringLiteral("Channels")},
        {QStringLiteral("Value"), QVariantList{strip, strip}},
        {QStringLiteral("Levels"), QByteArray("\x00\x64\x6e", 3)},
        {QStringLiteral("Nested"), QVariantList{QVariantList{}, QVariantMap{}, QStringList{QStringLiteral("a")}}},
    };
    const QByteArray body = KeyedArchiver::encodeMessage(message);
    ASSERT_FALSE(body.isEmpty());
    QString error;
    const std::optional<QVariantMap> back = KeyedArchiver::decodeMessage(body, &error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();

    QVariantMap expected = message;
    // Integers come back as 64-bit, string lists as plain arrays.
    QVariantMap expectedStrip = strip;
    // The int -1 is sent and comes back as qint64(-1), so the expected map is changed to that type
    // before comparing.
    expectedStrip[QStringLiteral("input")] = qint64(-1);
    expected[QStringLiteral("Value")] = QVariantList{expectedStrip, expectedStrip};
    expected[QStringLiteral("Nested")] = QVariantList{QVariantList{}, QVariantMap{}, QVariantList{QStringLiteral("a")}};
    EXPECT_EQ(*back, expected);
    // Checks the type separately, since value equality alone need not tell a bool from the integer
    // 1.
    EXPECT_EQ(back->value(QStringLiteral("Value")).toList().at(0).toMap().value(QStringLiteral("enabled")).typeId(),
              QMetaType::Bool);
}

// Every class the link carries comes back as the same value and type.
TEST(KeyedArchiver, EveryClassRoundTrips) {
    NumberKeyedDictionary wireless;
    // Keys 0 and 17 leave a gap, so the number-keyed dictionary must keep its keys and not
    // renumber them in order.
    wireless.entries.insert(0, QVariantMap{{QStringLiteral("Name"), QStringLiteral("RX 1")},
                                           {QStringLiteral("Frequency"), qint64(606125)}});
    wireless.entries.insert(
        17, QVariantMap{{QStringLiteral("Name"), QStringLiteral("RX 2")}, {QStringLiteral("Frequency"), qint64(-1)}});
    const ChatMessage seed;
    const ChatMessage line(QStringLiteral("hello"), QStringLiteral("FOH"), QStringLiteral("All"), 5,
                           utc(1700000000123));

    struct Case {
        const char* name;
        QVariant value;
    };
    // Includes the edges of each type: both int64 limits, a uint64 that does not fit in int64, an
    // integral real that must stay a double, empty containers and a date before the archive's zero
    // point, which gives a negative time.
    const Case cases[] = {
        {"string", QStringLiteral("x")},
        {"empty string", QString(QLatin1String(""))},
        {"non-ASCII string", QStringLiteral("Grüße 🎤")},
        {"true", true},
        {"false", false},
        {"int64 max", QVariant::fromValue(std::numeric_limits<qint64>::max())},
        {"int64 min", QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {"uint64 above int64", QVariant::fromValue(std::numeric_limits<quint64>::max())},
        {"zero", qint64(0)},
        {"real", 3.14},
        {"integral real", 48000.0},
        {"negative real", -0.5},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"empty data", QByteArray()},
        {"date", utc(1700000000123)},
        {"date before 2001", utc(-1000)},
        {"array", QVariantList{1ll, QStringLiteral("two"), 3.0, false}},
        {"empty array", QVariantList{}},
        {"dictionary", QVariantMap{{QStringLiteral("a"), 1ll}, {QStringLiteral("b"), QVariantList{}}}},
        {"empty dictionary", QVariantMap{}},
        {"number-keyed dictionary", QVariant::fromValue(wireless)},
        {"ordered set", QVariant::fromValue(KeyedOrderedSet{{1ll, 3ll, 8ll}})},
        {"empty ordered set", QVariant::fromValue(KeyedOrderedSet{})},
        {"chat message", QVariant::fromValue(line)},
        {"chat history with seeds",
         QVariantList{QVariant::fromValue(seed), QVariant::fromValue(seed), QVariant::fromValue(line)}},
        {"group assignments",
         QVariantList{QVariant::fromValue(KeyedOrderedSet{{1ll}}), QVariant::fromValue(KeyedOrderedSet{}),
                      QVariant::fromValue(KeyedOrderedSet{{2ll, 5ll}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariant back = roundTrip(c.value);
        EXPECT_EQ(back, c.value);
        // Compares the type as well as the value, which catches an integral real coming back as an
        // integer, or a uint64 coming back signed.
        EXPECT_EQ(back.typeId(), c.value.typeId());
    }
}

TEST(KeyedArchiver, ArchiveHasTheShapeOfApplesArchiver) {
    const QVariantMap message{
        {QStringLiteral("Command"), QStringLiteral("GroupAssignments")},
        {QStringLiteral("Value"), QVariantList{QVariant::fromValue(KeyedOrderedSet{{1ll, 2ll}})}},
        {QStringLiteral("When"), utc(978307200000 + 1500)},
    };
    const QByteArray body = KeyedArchiver::encodeMessage(message);
    // Binary plists begin with this magic, so the encoder must write the binary form and not XML.
    ASSERT_TRUE(body.startsWith("bplist00"));
    PlistPtr root = parseBinary(body);
    ASSERT_TRUE(root);
    plist_t r = root.get();
    EXPECT_EQ(stringOf(plist_dict_get_item(r, "$archiver")), QStringLiteral("NSKeyedArchiver"));
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(r, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t top = plist_dict_get_item(r, "$top");
    ASSERT_EQ(plist_dict_get_size(top), 1u);
    // Object 0 is the $null marker, so the root is the first real object, at UID 1.
    EXPECT_EQ(uidOf(plist_dict_get_item(top, "root")), 1u);
    plist_t objects = plist_dict_get_item(r, "$objects");
    EXPECT_EQ(stringOf(plist_array_get_item(objects, 0)), QStringLiteral("$null"));

    // Root: a dictionary with parallel key and object arrays, keys first.
    plist_t dict = plist_array_get_item(objects, 1);
    EXPECT_EQ(classesOf(objects, 1), (QStringList{QStringLiteral("NSMutableDictionary"), QStringLiteral("NSDictionary"),
                                                  QStringLiteral("NSObject")}));
    plist_t keys = plist_dict_get_item(dict, "NS.keys");
    plist_t values = plist_dict_get_item(dict, "NS.objects");
    ASSERT_EQ(plist_array_get_size(keys), 3u);
    ASSERT_EQ(plist_array_get_size(values), 3u);
    EXPECT_EQ(stringOf(plist_array_get_item(objects, uidOf(plist_array_get_item(keys, 0)))), QStringLiteral("Command"));
    // The last key's UID is below the first value's UID, which shows all keys are placed in
    // $objects before any value.
    EXPECT_LT(uidOf(plist_array_get_item(keys, 2)), uidOf(plist_array_get_item(values, 0)));
    // Strings inline.
    EXPECT_EQ(stringOf(plist_array_get_item(objects, uidOf(plist_array_get_item(values, 0)))),
              QStringLiteral("GroupAssignments"));

    // Array -> NS.objects, ordered set -> NS.object.N.
    const uint64_t arrayUid = uidOf(plist_array_get_item(values, 1));
    EXPECT_EQ(classesOf(objects, arrayUid),
              (QStringList{QStringLiteral("NSMutableArray"), QStringLiteral("NSArray"), QStringLiteral("NSObject")}));
    plist_t members = plist_dict_get_item(plist_array_get_item(objects, arrayUid), "NS.objects");
    ASSERT_EQ(plist_array_get_size(members), 1u);
    const uint64_t setUid = uidOf(plist_array_get_item(members, 0));
    EXPECT_EQ(classesOf(objects, setUid), (QStringList{QStringLiteral("NSMutableOrderedSet"),
                                                       QStringLiteral("NSOrderedSet"), QStringLiteral("NSObject")}));
    plist_t set = plist_array_get_item(objects, setUid);
    // An ordered set stores each member under its own numbered key; with members 1 and 2 that is
    // NS.object.0 and NS.object.1, and there is no NS.objects array.
    EXPECT_NE(plist_dict_get_item(set, "NS.object.0"), nullptr);
    EXPECT_NE(plist_dict_get_item(set, "NS.object.1"), nullptr);
    EXPECT_EQ(plist_dict_get_item(set, "NS.objects"), nullptr);

    // Date -> NS.time, seconds since 2001 as a real.
    const uint64_t dateUid = uidOf(plist_array_get_item(values, 2));
    EXPECT_EQ(classesOf(objects, dateUid), (QStringList{QStringLiteral("NSDate"), QStringLiteral("NSObject")}));
    plist_t time = plist_dict_get_item(plist_array_get_item(objects, dateUid), "NS.time");
    ASSERT_EQ(plist_get_node_type(time), PLIST_REAL);
    double seconds = 0;
    plist_get_real_val(time, &seconds);
    EXPECT_DOUBLE_EQ(seconds, 1.5);
}

TEST(KeyedArchiver, ChatMessageIsArchivedWithItsFieldsAndSharedSeeds) {
    const ChatMessage seed;
    // The type 0x100000005 does not fit in 32 bits; only its low half, 5, is expected in the
    // archive.
    const ChatMessage line(QStringLiteral("hi"), QStringLiteral("FOH"), QStringLiteral("All"), 0x100000005ull,
                           utc(978307200000 + 60000));
    QVariantList history;
    // Eight identical default messages followed by one real line; the test expects the encoder to
    // store the seed once.
    for (int i = 0; i < 8; ++i) history << QVariant::fromValue(seed);
    history << QVariant::fromValue(line);
    const QByteArray body = KeyedArchiver::archive(history);
    PlistPtr root = parseBinary(body);
    ASSERT_TRUE(root);
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t members = plist_dict_get_item(plist_array_get_item(objects, 1), "NS.objects");
    ASSERT_EQ(plist_array_get_size(members), 9u);
    // The eight seeds are one object referenced eight times.
    const uint64_t seedUid = uidOf(plist_array_get_item(members, 0));
    for (uint32_t i = 1; i < 8; ++i) EXPECT_EQ(uidOf(plist_array_get_item(members, i)), seedUid);
    EXPECT_EQ(classesOf(objects, seedUid), (QStringList{QStringLiteral("ChatMessage"), QStringLiteral("NSObject")}));
    plist_t seedObject = plist_array_get_item(objects, static_cast<uint32_t>(seedUid));
    // UID 0 is the $null entry, so a message without a date refers to null rather than to an
    // NSDate object.
    EXPECT_EQ(uidOf(plist_dict_get_item(seedObject, "date")), 0u);  // no date: the null reference
    // An empty sender is still stored as a string object that is reached through a UID.
    EXPECT_EQ(stringOf(plist_array_get_item(objects, uidOf(plist_dict_get_item(seedObject, "sender")))), QString());

    const uint64_t lineUid = uidOf(plist_array_get_item(members, 8));
    plist_t lineObject = plist_array_get_item(objects, static_cast<uint32_t>(lineUid));
    // The text fields are stored by reference to string objects, while messageType below is stored
    // inline.
    for (const char* key : {"sender", "recipient", "message"})
        EXPECT_EQ(plist_get_node_type(plist_dict_get_item(lineObject, key)), PLIST_UID) << key;
    // The type is an inline 32-bit integer: only the low 32 bits travel.
    uint64_t type = 0;
    plist_get_uint_val(plist_dict_get_item(lineObject, "messageType"), &type);
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(classesOf(objects, uidOf(plist_dict_get_item(lineObject, "date"))),
              (QStringList{QStringLiteral("NSDate"), QStringLiteral("NSObject")}));
}

// Each refused value is wrapped in a dictionary, so the failure must come from a nested value and
// not only from the root.
TEST(KeyedArchiver, ValuesTheArchiveCannotCarryAreRefused) {
    struct Case {
        const char* name;
        QVariant value;
    };
    const Case cases[] = {
        {"invalid value in a dictionary", QVariantMap{{QStringLiteral("Value"), QVariant()}}},
        {"unsupported type", QVariantMap{{QStringLiteral("Value"), QVariant::fromValue(QPointF(1, 2))}}},
        {"invalid date", QVariantMap{{QStringLiteral("Value"), QDateTime()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_TRUE(KeyedArchiver::archive(c.value, &error).isEmpty());
        EXPECT_FALSE(error.isEmpty());
    }
    // encodeMessage has no error parameter, so its failure shows only as an empty result.
    EXPECT_TRUE(KeyedArchiver::encodeMessage({{QStringLiteral("Value"), QVariant()}}).isEmpty());
}

TEST(KeyedArchiver, DecodeMessageWantsADictionaryRoot) {
    QString error;
    // A valid archive whose root is an array is still refused, and the reason is reported in the
    // error.
    EXPECT_FALSE(KeyedArchiver::decodeMessage(KeyedArchiver::archive(QVariantList{1ll}), &error).has_value());
    EXPECT_FALSE(error.isEmpty());
    NumberKeyedDictionary numbers;
    numbers.entries.insert(1, QStringLiteral("x"));
    // A number-keyed dictionary is not taken as a message, so the root must be a string-keyed
    // dictionary.
    EXPECT_FALSE(KeyedArchiver::decodeMessage(KeyedArchiver::archive(QVariant::fromValue(numbers))).has_value());
    // An empty dictionary is a valid message: an empty root is accepted, not treated as a failure.
    EXPECT_TRUE(KeyedArchiver::decodeMessage(KeyedArchiver::archive(QVariantMap{})).has_value());
}

}  // namespace

/*
 * Checks the PropertyList reader and writers against outside documents, against their own round
 * trips and against libplist. A foreign document is read in both its XML and binary forms under
 * one set of expectations, and a value map goes through toXml and toBinary and back. Hand-built
 * binary documents and malformed input must be refused with a non-empty error, while shapes just
 * inside the limits still read. The last test compares fromData, value for value, with libplist's
 * reading of fixture files, which referenceValue converts into the same QVariant shapes.
 */
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <QDir>
#include <QPoint>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// One document written by another property-list writer (not ours), in both of its forms. It mixes
// number kinds the way files from macOS do: an integer setting stored as <real>, as <true/>, and
// a real setting stored as <integer>.
const char* kForeignXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>UserSettings</key>
	<dict>
		<key>bufferLen</key>
		<real>256.0</real>
		<key>chatUsername</key>
		<string>Régie ♪</string>
		<key>gainMode</key>
		<true/>
		<key>longClickDuration</key>
		<integer>2</integer>
		<key>noSignalThreshold</key>
		<integer>-90</integer>
		<key>rfThreshold</key>
		<integer>60</integer>
		<key>soloOn</key>
		<integer>0</integer>
	</dict>
	<key>big</key>
	<integer>1099511627776</integer>
	<key>blob</key>
	<data>
	AAH+/w==
	</data>
	<key>list</key>
	<array>
		<integer>1</integer>
		<real>2.5</real>
		<string>x</string>
		<array>
			<true/>
			<false/>
		</array>
	</array>
	<key>max</key>
	<integer>9223372036854775807</integer>
	<key>min</key>
	<integer>-9223372036854775808</integer>
	<key>neg</key>
	<integer>-5</integer>
	<key>when</key>
	<date>2025-03-07T19:42:05Z</date>
</dict>
</plist>
)";

// The binary form of the same document as kForeignXml: the test below runs both through identical
// assertions, so this must decode to exactly those values.
const char* kForeignBinaryBase64 =
    "YnBsaXN0MDDYAQIDBAUGBwgJGBkaICEiI1xVc2VyU2V0dGluZ3NTYmlnVGJsb2JUbGlzdFNtYXhTbWluU25lZ1R3aGVu1woLDA0ODxAREhMUFRYX"
    "WWJ1ZmZlckxlblxjaGF0VXNlcm5hbWVYZ2Fpbk1vZGVfEBFsb25nQ2xpY2tEdXJhdGlvbl8QEW5vU2lnbmFsVGhyZXNob2xkW3JmVGhyZXNob2xk"
    "VnNvbG9PbiNAcAAAAAAAAGcAUgDpAGcAaQBlACAmagkQAhP/////////phA8EAATAAABAAAAAABEAAH+/6QbHB0eEAEjQAQAAAAAAABReKITHwgT"
    "f/////////8TgAAAAAAAAAAT//////////szQca9wcaAAAAACAAZACYAKgAvADQAOAA8AEAARQBUAF4AawB0AIgAnACoAK8AuADHAMgAygDTANUA"
    "1wDgAOUA6gDsAPUA9wD6APsBBAENARYAAAAAAAACAQAAAAAAAAAkAAAAAAAAAAAAAAAAAAABHw==";

}  // namespace

TEST(PropertyList, ReadsForeignXmlAndBinaryWithMixedNumberKinds) {
    struct Case {
        const char* form;
        QByteArray bytes;
    };
    // The binary case decodes the base64 first; fromData gets raw bytes and tells the form apart
    // itself.
    const Case cases[] = {{"xml", QByteArray(kForeignXml)},
                          {"binary", QByteArray::fromBase64(QByteArray(kForeignBinaryBase64))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        QString error;
        const auto parsed = PropertyList::fromData(c.bytes, &error);
        ASSERT_TRUE(parsed) << qPrintable(error);
        const QVariantMap root = parsed->toMap();
        const QVariantMap s = root.value("UserSettings").toMap();

        // Number kinds as written, and the lenient readers across them.
        EXPECT_EQ(s.value("bufferLen").typeId(), QMetaType::Double);
        // bufferLen is stored as a Double, so integerOr has to convert 256.0 to 256 instead of
        // falling back to the default 0.
        EXPECT_EQ(PropertyList::integerOr(s.value("bufferLen"), 0), 256);
        EXPECT_EQ(s.value("gainMode").typeId(), QMetaType::Bool);
        // A Bool counts as a number for integerOr: true reads as 1.
        EXPECT_EQ(PropertyList::integerOr(s.value("gainMode"), 0), 1);
        EXPECT_DOUBLE_EQ(PropertyList::realOr(s.value("longClickDuration"), 0), 2.0);
        // The default true is passed so that the expected false can only come from converting the
        // integer 0.
        EXPECT_EQ(PropertyList::boolOr(s.value("soloOn"), true), false);
        EXPECT_EQ(PropertyList::integerOr(s.value("noSignalThreshold"), 0), -90);
        EXPECT_EQ(PropertyList::stringOr(s.value("chatUsername"), ""), QString::fromUtf8("Régie ♪"));
        // A string is not a number, and a number is not a string.
        EXPECT_EQ(PropertyList::integerOr(s.value("chatUsername"), 7), 7);
        EXPECT_EQ(PropertyList::stringOr(s.value("rfThreshold"), "none"), "none");

        EXPECT_EQ(root.value("big").toLongLong(), 1099511627776LL);
        EXPECT_EQ(root.value("neg").toLongLong(), -5);
        // The signed 64-bit extremes must survive both forms without being clamped or wrapped.
        EXPECT_EQ(root.value("min").toLongLong(), std::numeric_limits<qint64>::min());
        EXPECT_EQ(root.value("max").toLongLong(), std::numeric_limits<qint64>::max());
        EXPECT_EQ(root.value("blob").toByteArray(), QByteArray("\x00\x01\xfe\xff", 4));
        EXPECT_EQ(root.value("when").toDateTime(), QDateTime(QDate(2025, 3, 7), QTime(19, 42, 5), QTimeZone::utc()));
        const QVariantList list = root.value("list").toList();
        ASSERT_EQ(list.size(), 4);
        EXPECT_EQ(list[0].toLongLong(), 1);
        EXPECT_DOUBLE_EQ(list[1].toDouble(), 2.5);
        EXPECT_EQ(list[2].toString(), "x");
        // The nested array compares as a whole list of two Bools.
        EXPECT_EQ(list[3].toList(), QVariantList({true, false}));
    }
}

// Every kind the writers accept is written in one form, read back and checked field by field;
// dates are the only values whose check differs between the forms.
TEST(PropertyList, ValuesRoundTripThroughXmlAndBinary) {
    // Dates before and after the reference date 2001-01-01, with milliseconds: the binary form
    // keeps them, the XML form keeps whole seconds.
    const QDateTime before(QDate(1998, 12, 31), QTime(23, 59, 58, 250), QTimeZone::utc());
    const QDateTime after(QDate(2025, 3, 7), QTime(19, 42, 5, 750), QTimeZone::utc());
    const QVariantMap value{
        {"negative", qint64(-1)},
        {"min", std::numeric_limits<qint64>::min()},
        {"max", std::numeric_limits<qint64>::max()},
        {"above32", qint64(1) << 33},
        {"int", 42},
        {"real", 0.1},
        {"bool", true},
        {"string", QString::fromUtf8("Mic 1 – Bühne")},
        {"empty", QString("")},
        {"data", QByteArray("\x00\xff\x10", 3)},
        {"before", before},
        {"after", after},
        {"nested", QVariantList{QVariantMap{{"a", 1}}, QStringList{"x", "y"}, QVariantList{}}},
    };
    // The same map goes through the XML writer first and then the binary writer, each followed by
    // fromData.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        QString error;
        // An empty result means the write failed, and the error text is then shown by the
        // assertion below.
        const QByteArray bytes = binary ? PropertyList::toBinary(value, &error) : PropertyList::toXml(value, &error);
        ASSERT_FALSE(bytes.isEmpty()) << qPrintable(error);
        const auto back = PropertyList::fromData(bytes, &error);
        ASSERT_TRUE(back) << qPrintable(error);
        const QVariantMap m = back->toMap();
        EXPECT_EQ(m.value("negative").toLongLong(), -1);
        EXPECT_EQ(m.value("min").toLongLong(), std::numeric_limits<qint64>::min());
        EXPECT_EQ(m.value("max").toLongLong(), std::numeric_limits<qint64>::max());
        EXPECT_EQ(m.value("above32").toLongLong(), qint64(1) << 33);
        EXPECT_EQ(m.value("int").toLongLong(), 42);
        EXPECT_DOUBLE_EQ(m.value("real").toDouble(), 0.1);
        EXPECT_EQ(m.value("bool").typeId(), QMetaType::Bool);
        EXPECT_EQ(m.value("string").toString(), value.value("string").toString());
        EXPECT_EQ(m.value("empty").typeId(), QMetaType::QString);
        EXPECT_FALSE(m.value("empty").toString().isNull());  // an empty string, not a missing one
        EXPECT_EQ(m.value("data").toByteArray(), QByteArray("\x00\xff\x10", 3));
        // Both dates lie on either side of the reference date, so a rounding direction that
        // depends on the sign would show up in one of them.
        for (const auto& [key, time] : {std::pair{"before", before}, std::pair{"after", after}}) {
            const QDateTime read = m.value(key).toDateTime();
            if (binary) {
                EXPECT_EQ(read, time) << key;
            } else {
                // Fixed dates, no clock: the XML form keeps a whole second less than a second from
                // the written time (the writer drops the fraction toward the reference date).
                EXPECT_EQ(read.time().msec(), 0) << key;
                EXPECT_LT(std::abs(read.msecsTo(time)), 1000) << key;
            }
        }
        const QVariantList nested = m.value("nested").toList();
        ASSERT_EQ(nested.size(), 3);
        EXPECT_EQ(nested[0].toMap().value("a").toLongLong(), 1);
        // A QStringList goes in, but what comes back is a plain QVariantList of strings, so the
        // comparison is against that type.
        EXPECT_EQ(nested[1].toList(), QVariantList({"x", "y"}));
        EXPECT_TRUE(nested[2].toList().isEmpty());
    }
}

// The binary form is CoreFoundation's: an integral real stays an 8-byte double (a reader must not
// get a 4-byte float for 48000.0) and an unsigned value above the signed range is a 16-byte
// integer, not a negative one.
TEST(PropertyList, BinaryKeepsNumberWidthsAndSigns) {
    // Three numbers whose binary encodings are checked byte for byte before the read back.
    const QByteArray bytes = PropertyList::toBinary(QVariantList{48000.0, std::numeric_limits<quint64>::max(), -2});
    // 0x23 marks a real of 2^3 = 8 bytes, and the eight bytes after it are the big-endian double
    // 48000.0.
    EXPECT_TRUE(bytes.contains(QByteArray("\x23\x40\xe7\x70\x00\x00\x00\x00\x00", 9)));
    // 0x14 marks a 16-byte integer: eight zero high bytes and then all ones, so the value is
    // positive.
    EXPECT_TRUE(bytes.contains(QByteArray("\x14\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff", 17)));
    // 0x13 marks an 8-byte integer holding -2 in two's complement.
    EXPECT_TRUE(bytes.contains(QByteArray("\x13\xff\xff\xff\xff\xff\xff\xff\xfe", 9)));
    const auto back = PropertyList::fromData(bytes);
    ASSERT_TRUE(back);
    const QVariantList list = back->toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].typeId(), QMetaType::Double);
    EXPECT_EQ(list[0].toDouble(), 48000.0);
    // toULongLong must recover every bit of the unsigned maximum from whatever integer kind the
    // reader chose.
    EXPECT_EQ(list[1].toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(list[2].toLongLong(), -2);
}

// Each case must both fail and leave an error text; a failure with an empty error counts as a
// failure of the test.
TEST(PropertyList, RefusesWhatIsNotAPropertyList) {
    const QByteArray binary = PropertyList::toBinary(QVariantMap{{"key", QString("value")}});
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The truncated case drops the last 10 bytes, which cuts into the fixed-size trailer that a
    // binary reader locates from the end.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello, world")},
        {"json", QByteArray(R"({"soloOn": true})")},
        {"truncated binary", binary.left(binary.size() - 10)},
        {"binary magic only", QByteArray("bplist00")},
        {"unclosed xml", QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>")},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// The file is first written with a readable value, so the test can show that a failed writeFile
// leaves it untouched.
TEST(PropertyList, ValueWithoutPropertyListFormIsAnErrorNotAnEmptyFile) {
    const QString path = kelmora::test::testHome() + "/out.plist";
    kelmora::test::writeFile(path, PropertyList::toXml(QVariantMap{{"kept", 1}}));
    QString error;
    // A QPoint has no property-list form: nothing is written, the old file stays.
    EXPECT_FALSE(PropertyList::writeFile(path, QVariantMap{{"bad", QVariant::fromValue(QPoint(1, 2))}}, &error));
    EXPECT_FALSE(error.isEmpty());
    // readFile's result is dereferenced directly, so this line assumes the old file still parses.
    EXPECT_EQ(PropertyList::readFile(path)->toMap().value("kept").toLongLong(), 1);
}

// Each lenient reader returns nullopt when it cannot convert. A number converts to Bool as
// nonzero, a real converts to an integer by truncation toward zero, and a real outside the qint64
// range gives no integer at all. Strings and invalid values convert to nothing.
TEST(PropertyList, LenientNumberReaders) {
    struct Case {
        QVariant value;
        std::optional<qint64> integer;
        std::optional<double> real;
        std::optional<bool> boolean;
    };
    const Case cases[] = {
        {QVariant(true), 1, 1.0, true},
        {QVariant(false), 0, 0.0, false},
        {QVariant(qint64(-3)), -3, -3.0, true},
        {QVariant(2.9), 2, 2.9, true},  // truncated toward zero
        {QVariant(-2.9), -2, -2.9, true},
        {QVariant(0.0), 0, 0.0, false},
        {QVariant(1e300), std::nullopt, 1e300, true},  // no integer that large
        {QVariant(QString("1")), std::nullopt, std::nullopt, std::nullopt},
        {QVariant(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.value.toString()));
        EXPECT_EQ(PropertyList::toInteger(c.value), c.integer);
        EXPECT_EQ(PropertyList::toReal(c.value), c.real);
        EXPECT_EQ(PropertyList::toBool(c.value), c.boolean);
    }
}

namespace {

// A binary property list of `levels` arrays, each holding the next; the innermost is empty.
// With `cycle`, the innermost holds the outermost instead.
QByteArray nestedBinary(quint32 levels, bool cycle = false) {
    // The document is built by hand with 4-byte offsets and 4-byte references, so it can hold far
    // more objects than a 1-byte or 2-byte table allows.
    QByteArray body("bplist00");
    QList<quint32> offsets;
    auto be32 = [](QByteArray& out, quint64 v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((v >> shift) & 0xFF));
    };
    for (quint32 i = 0; i < levels; ++i) {
        offsets.append(static_cast<quint32>(body.size()));
        const bool last = i + 1 == levels;
        if (last && !cycle) {
            // 0xA0 is an array with no members and ends a non-cyclic chain.
            body.append(static_cast<char>(0xA0));
        } else {
            // 0xA1 is a one-member array followed by a 4-byte reference: object i refers to i + 1,
            // and with cycle the last refers back to object 0, the top.
            body.append(static_cast<char>(0xA1));
            be32(body, last ? 0 : i + 1);
        }
    }
    // The offset table starts right after the last object, and the trailer records that position.
    const quint64 table = static_cast<quint64>(body.size());
    for (quint32 o : offsets) be32(body, o);
    // The 32-byte trailer holds six unused bytes, the two size bytes, and then three big-endian
    // 64-bit fields: object count, top object index 0 and offset table position.
    QByteArray trailer(6, '\0');
    trailer.append(char(4)).append(char(4));  // offset and reference sizes
    auto be64 = [&](quint64 v) {
        for (int shift = 56; shift >= 0; shift -= 8) trailer.append(static_cast<char>((v >> shift) & 0xFF));
    };
    be64(levels);
    be64(0);
    be64(table);
    return body + trailer;
}

}  // namespace

// Besides being refused, these must not crash: at 100000 levels a parser that recursed once per
// level could overflow the stack.
TEST(PropertyList, HostileInputIsRefusedNotFatal) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        // Deep enough to overflow the stack of a recursive parser.
        {"binary nested 100000 deep", nestedBinary(100000)},
        {"binary nested past the limit", nestedBinary(300)},
        {"binary array holding itself", nestedBinary(3, true)},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(PropertyList::fromData(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }

    // Within the limits the same shapes read, and a string value may hold a NUL character.
    const auto nested = PropertyList::fromData(nestedBinary(200));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->typeId(), QMetaType::QVariantList);
    QByteArray binaryValue = PropertyList::toBinary(QVariantMap{{"title", QString("Act#1")}});
    // The replacement has the same length as "Act#1", so no offsets in the binary document move;
    // "\0001" is a NUL byte followed by '1'.
    binaryValue.replace("Act#1", QByteArray("Act\0001", 5));
    const auto withNul = PropertyList::fromData(binaryValue);
    ASSERT_TRUE(withNul);
    // The NUL is kept inside the string: the length is given explicitly, so the comparison covers
    // all five characters.
    EXPECT_EQ(withNul->toMap().value("title").toString(), QString::fromUtf16(u"Act\u00001", 5));

    // A dictionary key holding a NUL character (found by fuzzing: libplist aborted on it) reads too.
    const QByteArray nulKey = QByteArray::fromBase64(
        "YnBsaXN0MDDYAQIDBAUGBwgJCgsTFBUWF1NiaWdUYmxvYlRsaXN0U21heFNtaW5TbmVnU3VuaVR3aGVuEwAAAQAAAABrZXkB/v+lDA0ODxIQ"
        "ASNABAAAAAAAAFF4ohARCQjQE3//////////E4AAAAAAAAAAE//////////7ZwBSAOkAZwBpAGUAICZqM8GOHcQQAAAACBkdIicrLzM2PEVK"
        "UFJbXWBhYmNsdX6NAAAAAAAAAQEAAAAAAAAAGAAAAAAAAAAAAAAAAAAAAJY=");
    QString error;
    const auto withNulKey = PropertyList::fromData(nulKey, &error);
    ASSERT_TRUE(withNulKey) << qPrintable(error);
    // Only the presence of a key holding a NUL is checked, not which key it is.
    EXPECT_TRUE(std::any_of(withNulKey->toMap().keyBegin(), withNulKey->toMap().keyEnd(),
                            [](const QString& k) { return k.contains(QChar(0)); }));
}

namespace {

// libplist's reading of a trusted file, as a value, to compare the readers on files written by
// Apple's Foundation.
QVariant referenceValue(plist_t node) {
    // Converts a libplist node into the QVariant shapes PropertyList itself produces, recursing
    // through arrays and dictionaries, so that whole trees can be compared with one equality.
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return QVariant(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Casting to qint64 keeps the bits, the same way the reader turns unsigned values
            // above the signed range into negative ones.
            return QVariant(static_cast<qint64>(u));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return QVariant(d);
        }
        case PLIST_STRING: {
            uint64_t len = 0;
            const char* s = plist_get_string_ptr(node, &len);
            // The string is built with its explicit length, so a NUL inside it is not taken as the
            // end.
            return QVariant(QString::fromUtf8(s, static_cast<qsizetype>(len)));
        }
        case PLIST_DATA: {
            uint64_t len = 0;
            const char* d = plist_get_data_ptr(node, &len);
            return QVariant(QByteArray(d, static_cast<qsizetype>(len)));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // libplist gives seconds from the reference date; adding kReferenceDateOffset moves
            // them to the Unix epoch, and the microseconds are rounded to milliseconds with the
            // sign of sec. For example, sec 0 and usec 250000 give kReferenceDateOffset * 1000 +
            // 250 ms.
            const qint64 ms = (static_cast<qint64>(sec) + PropertyList::kReferenceDateOffset) * 1000 +
                              (sec < 0 ? -1 : 1) * std::llround(usec / 1000.0);
            return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            // UIDs become the same single-key CF$UID map that PropertyList produces for them.
            return QVariant(QVariantMap{{"CF$UID", static_cast<qint64>(u)}});
        }
        case PLIST_ARRAY: {
            QVariantList list;
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                list.append(referenceValue(plist_array_get_item(node, i)));
            return QVariant(list);
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter it = nullptr;
            // The iterator signals the end by leaving value null. Each key is an allocated copy
            // freed after insertion, and the iterator itself is released with std::free.
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                if (!value) break;
                // QVariantMap::insert replaces an earlier entry, so a repeated key keeps its last
                // value, as the XML reader does.
                map.insert(QString::fromUtf8(key), referenceValue(value));
                std::free(key);
            }
            std::free(it);
            return QVariant(map);
        }
        // Any other node type, null among them, becomes an invalid QVariant, which no value
        // PropertyList reads will equal.
        default: return QVariant();
    }
}

}  // namespace

// A fixture file counts only if libplist can read it. Each such file must then read through
// fromData and compare equal to libplist's value.
TEST(PropertyList, ReadsAppleFilesAsLibplistDoes) {
    int compared = 0;
    for (const char* folder : {"keyed", "keyed/general", "keyed/xml"}) {
        const QDir dir(kelmora::test::fixturePath(QLatin1String(folder)));
        for (const QString& name : dir.entryList(QDir::Files)) {
            // Notes kept next to the fixtures are skipped by their extension.
            if (name.endsWith(".txt") || name.endsWith(".md")) continue;
            SCOPED_TRACE(qPrintable(dir.filePath(name)));
            const QByteArray bytes = kelmora::test::readFile(dir.filePath(name));
            plist_t node = nullptr;
            // The size is cast to uint32_t, as plist_from_memory takes a 32-bit length.
            plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &node);
            if (!node) continue;  // not a property list libplist reads either
            const QVariant expected = referenceValue(node);
            plist_free(node);
            QString error;
            const auto value = PropertyList::fromData(bytes, &error);
            ASSERT_TRUE(value) << qPrintable(error);
            EXPECT_EQ(*value, expected);
            ++compared;
        }
    }
    // Requiring at least 35 comparisons makes a missing or emptied fixture folder fail instead of
    // passing with nothing checked.
    EXPECT_GE(compared, 35);
}

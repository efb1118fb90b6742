// Property lists from outside (show files, preferences, player files, IP lists) are read within
// bounds: what would expand past the budget, nest too deeply, refer outside the document or hold
// what a property list cannot is refused with an error, and nothing else is lost on the way.

#include "platform/BinaryPlistWriter.h"
#include "platform/PropertyList.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Ref = BinaryPlistWriter::Ref;

void putBigEndian(QByteArray& out, quint64 v, int width) {
    for (int i = width; i-- > 0;) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A binary property list from raw objects (marker and payload each), with 2-byte offsets and
// 1-byte references.
QByteArray rawBinary(const std::vector<QByteArray>& objects, quint64 top = 0) {
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray& o : objects) {
        offsets.push_back(static_cast<quint64>(out.size()));
        out.append(o);
    }
    const quint64 table = static_cast<quint64>(out.size());
    for (quint64 o : offsets) putBigEndian(out, o, 2);
    out.append(QByteArray(6, '\0')).append(char(2)).append(char(1));
    putBigEndian(out, objects.size(), 8);
    putBigEndian(out, top, 8);
    putBigEndian(out, table, 8);
    return out;
}

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// The trailer field at `from` (counted from the end of the document) replaced by value.
QByteArray withTrailerField(QByteArray bytes, int fromEnd, quint64 value) {
    QByteArray field;
    putBigEndian(field, value, 8);
    bytes.replace(bytes.size() - fromEnd, 8, field);
    return bytes;
}

// 2^levels arrays once expanded: each array holds the one below it twice.
QByteArray sharedReferenceBomb(int levels) {
    BinaryPlistWriter w;
    Ref r = w.addArray({});
    for (int i = 0; i < levels; ++i) r = w.addArray({r, r});
    return w.finish(r);
}

// `width` members at every level, all the same object below.
QByteArray wideBomb(int levels, int width) {
    BinaryPlistWriter w;
    Ref r = w.addBool(true);
    for (int i = 0; i < levels; ++i) r = w.addArray(std::vector<Ref>(static_cast<size_t>(width), r));
    return w.finish(r);
}

// One long string or data object referred to `uses` times.
QByteArray sharedPayloadBomb(bool data, int length, int uses) {
    BinaryPlistWriter w;
    const Ref payload = data ? w.addData(QByteArray(length, 'x')) : w.addString(QString(length, u'x'));
    return w.finish(w.addArray(std::vector<Ref>(static_cast<size_t>(uses), payload)));
}

// A chain of `levels` arrays, each holding the next; returns the outermost.
Ref chain(BinaryPlistWriter& w, Ref inner, int levels) {
    for (int i = 0; i < levels; ++i) inner = w.addArray({inner});
    return inner;
}

// The root holds a chain 200 deep directly and again below 100 more arrays: the second use
// reaches depth 300 although the shared chain alone is shallow enough.
QByteArray sharedChainReusedDeeper(int outerLevels) {
    BinaryPlistWriter w;
    const Ref shared = chain(w, w.addArray({}), 199);
    return w.finish(w.addArray({shared, chain(w, shared, outerLevels)}));
}

QByteArray repeated(const char* text, int times) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(std::strlen(text)) * times);
    for (int i = 0; i < times; ++i) out.append(text);
    return out;
}

QByteArray xml(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

}  // namespace

TEST(PropertyListHostile, RefusesWithAReason) {
    const QByteArray valid = rawBinary({hex("a10102"), hex("09"), hex("08")});  // [true, false]
    double nan = std::numeric_limits<double>::quiet_NaN();
    QByteArray nanDate = hex("33");
    putBigEndian(nanDate, std::bit_cast<quint64>(nan), 8);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;  // part of the error text
    };
    const Case cases[] = {
        // Binary: shared objects counted at every use.
        {"2^40 arrays from 40 shared arrays", sharedReferenceBomb(40), "too many values"},
        {"255^4 values from 4 shared arrays", wideBomb(4, 255), "too many values"},
        {"a 60000-character string used 5000 times", sharedPayloadBomb(false, 60000, 5000), "too much text"},
        {"60000 bytes of data used 5000 times", sharedPayloadBomb(true, 60000, 5000), "too much text"},
        {"shared chain reused deeper than the limit", sharedChainReusedDeeper(100), "nested more than"},
        {"dictionary holding itself", rawBinary({hex("d10100"), hex("5161")}), "contains itself"},
        // Binary: structure.
        {"truncated trailer", valid.chopped(5), "trailer"},
        {"trailer only", valid.left(8) + valid.right(32), "not a binary property list"},
        {"offset table out of range", withTrailerField(valid, 8, 0xFFFFFFFF), "offset table"},
        {"object count huge", withTrailerField(valid, 24, quint64{1} << 60), "object count"},
        {"top object out of range", withTrailerField(valid, 16, 3), "top object"},
        {"object offset out of range", rawBinary({hex("09")}).replace(9, 2, hex("ffff")), "offset out of range"},
        {"member count 2^32 - 1", rawBinary({hex("af12ffffffff")}), "runs past"},
        {"string length 2^63 - 1", rawBinary({hex("5f137fffffffffffffff")}), "runs past"},
        {"reference out of range", rawBinary({hex("a105"), hex("09")}), "missing object"},
        {"dictionary key that is not a string", rawBinary({hex("d10102"), hex("1005"), hex("09")}), "not a string"},
        {"null value", rawBinary({hex("a101"), hex("00")}), "unsupported null"},
        {"date that is not a number", rawBinary({nanDate}), "date out of range"},
        {"unknown marker", rawBinary({hex("70")}), "unsupported marker"},
        // XML.
        {"4 million unclosed arrays", "<plist>" + repeated("<array>", 4'000'000), "nested more than"},
        {"300 nested arrays", xml(repeated("<array>", 300) + repeated("</array>", 300)), "nested more than"},
        {"entity expansion",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<plist><string>&b;&b;&b;</string></plist>",
         "declares entities"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]><plist><string>&x;</string></plist>",
         "declares entities"},
        {"undeclared entity", xml("<string>&x;</string>"), "not a property list"},
        {"NUL character reference", xml("<string>a&#0;b</string>"), "not a property list"},
        {"dictionary key without a value", xml("<dict><key>a</key></dict>"), "key without a value"},
        {"dictionary value without a key", xml("<dict><true/></dict>"), "value without a key"},
        {"key outside a dictionary", xml("<array><key>a</key></array>"), "misplaced <key>"},
        {"two values", xml("<true/><false/>"), "more than one value"},
        {"unknown element", xml("<uid>5</uid>"), "unknown element"},
        {"text between values", xml("<array>hello<true/></array>"), "text outside a value"},
        {"element inside a string", xml("<string>a<b/>c</string>"), "not a property list"},
        {"integer that is not one", xml("<integer>12abc</integer>"), "bad integer"},
        {"integer past 64 bits", xml("<integer>18446744073709551616</integer>"), "bad integer"},
        {"integer below the signed range", xml("<integer>-9223372036854775809</integer>"), "bad integer"},
        {"empty integer", xml("<integer/>"), "bad integer"},
        {"real that is not one", xml("<real>one</real>"), "bad real"},
        {"date that is not one", xml("<date>yesterday</date>"), "bad date"},
        {"data that is not base64", xml("<data>!!!!</data>"), "bad base64"},
        {"true with text", xml("<true>yes</true>"), "holds text"},
        {"empty plist", xml(""), "empty property list"},
        {"unclosed", "<plist><array><true/>", "not a property list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto value = PropertyList::fromData(c.bytes, &error);
        EXPECT_FALSE(value);
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << qPrintable(error);
    }
}

TEST(PropertyListHostile, SharedObjectsWithinTheBudgetRead) {
    // A strip dictionary used 1000 times: each use is a full copy in the result.
    BinaryPlistWriter w;
    const Ref strip =
        w.addDict({{w.addString(u"name"), w.addString(u"Mic 1")}, {w.addString(u"gain"), w.addInteger(-12)}});
    const auto strips = PropertyList::fromData(w.finish(w.addArray(std::vector<Ref>(1000, strip))));
    ASSERT_TRUE(strips);
    const QVariantList list = strips->toList();
    ASSERT_EQ(list.size(), 1000);
    EXPECT_EQ(list.back().toMap().value("name").toString(), "Mic 1");
    EXPECT_EQ(list.back().toMap().value("gain").toLongLong(), -12);

    // The shared chain used twice at depths that stay within the limit.
    QString error;
    const auto shallow = PropertyList::fromData(sharedChainReusedDeeper(50), &error);
    ASSERT_TRUE(shallow) << qPrintable(error);

    // 2^12 leaves from 12 shared arrays: inside the budget of even the smallest document.
    const auto small = PropertyList::fromData(sharedReferenceBomb(12), &error);
    ASSERT_TRUE(small) << qPrintable(error);
}

TEST(PropertyListHostile, BinaryKindsReadAsTheConverterDefines) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QVariant expected;
    };
    const Case cases[] = {
        {"UID as its XML dictionary", rawBinary({hex("8100ff")}), QVariantMap{{"CF$UID", qint64(255)}}},
        {"set as a list", rawBinary({hex("c20102"), hex("09"), hex("08")}), QVariantList{true, false}},
        {"UTF-8 in a single-byte string", rawBinary({hex("52c3a9")}), QString::fromUtf8("é")},
        {"Latin-1 letters in UTF-16", rawBinary({hex("6100e9")}), QString::fromUtf8("é")},
        {"unsigned above the signed range keeps its bits", rawBinary({hex("1400000000000000008000000000000001")}),
         std::numeric_limits<qint64>::min() + 1},
        {"four-byte real", rawBinary({hex("223fc00000")}), 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto value = PropertyList::fromData(c.bytes, &error);
        ASSERT_TRUE(value) << qPrintable(error);
        EXPECT_EQ(*value, c.expected);
    }
}

TEST(PropertyListHostile, XmlThatOtherWritersProduceReads) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QVariant expected;
    };
    static constexpr char16_t kUtf16Document[] = u"<plist><string>\u00e9</string></plist>";
    const QString controls = QString::fromUtf16(u"a\u0000b\u0001\u001f\r\n\tc", 9);
    const Case cases[] = {
        {"raw control characters and CR in a string",
         xml("<dict><key>k\x01</key><string>" + QByteArray("a\0b\x01\x1f\r\n\tc", 9) + "</string></dict>"),
         QVariantMap{{QString::fromUtf16(u"k\u0001"), controls}}},
        {"CRLF line endings",
         QByteArray(xml("<dict>\r\n\t<key>a</key>\r\n\t<integer>1</integer>\r\n</dict>")).replace("\n", "\r\n"),
         QVariantMap{{"a", qint64(1)}}},
        {"NUL padding after the document", xml("<true/>") + QByteArray(64, '\0'), true},
        {"bare value without <plist>", "<array><string>x</string></array>", QVariantList{"x"}},
        {"comments, CDATA and a character reference in a string",
         xml("<string>a<!-- note --><![CDATA[<b>]]>&#233;</string>"), QString::fromUtf8("a<b>é")},
        {"integers with sign, spaces and hex", xml("<array><integer> +5 </integer><integer>0x1F</integer></array>"),
         QVariantList{qint64(5), qint64(31)}},
        {"unsigned above the signed range keeps its bits", xml("<integer>18446744073709551615</integer>"), qint64(-1)},
        {"integral real", xml("<real>256</real>"), 256.0},
        {"date with a fraction of a second and no Z", xml("<date>2025-03-07T19:42:05.250</date>"),
         QDateTime(QDate(2025, 3, 7), QTime(19, 42, 5, 250), QTimeZone::utc())},
        {"base64 over several lines", xml("<data>\n\tAAH+\n\t/w==\n\t</data>"), QByteArray("\x00\x01\xfe\xff", 4)},
        {"empty containers", xml("<dict><key>a</key><array/><key>d</key><dict/></dict>"),
         QVariantMap{{"a", QVariantList{}}, {"d", QVariantMap{}}}},
        {"repeated key keeps the last value", xml("<dict><key>a</key><true/><key>a</key><false/></dict>"),
         QVariantMap{{"a", false}}},
        {"UTF-16 document",
         QByteArray("\xff\xfe", 2) +
             QByteArray(reinterpret_cast<const char*>(kUtf16Document), sizeof kUtf16Document - 2),
         QString::fromUtf8("é")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto value = PropertyList::fromData(c.bytes, &error);
        ASSERT_TRUE(value) << qPrintable(error);
        EXPECT_EQ(*value, c.expected);
    }
    // Reals libplist writes for values that are not numbers.
    const auto specials =
        PropertyList::fromData(xml("<array><real>nan</real><real>+infinity</real><real>-infinity</real></array>"));
    ASSERT_TRUE(specials);
    ASSERT_EQ(specials->toList().size(), 3);
    EXPECT_TRUE(std::isnan(specials->toList()[0].toDouble()));
    EXPECT_EQ(specials->toList()[1].toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(specials->toList()[2].toDouble(), -std::numeric_limits<double>::infinity());
}

// The signed defaults store hashes the XML form of a value, so a value written, read back and
// written again must give the same bytes, whatever characters its strings hold.
TEST(PropertyListHostile, XmlFormIsStableAcrossAReadBack) {
    const QVariantMap value{
        {QString::fromUtf16(u"key\u0001\r"), QString::fromUtf16(u"a\u0001\u001f\r\n\r\tb\uFFFE\uFFFF<&>")},
        // Characters the reader itself uses as stand-ins, next to one it stands in for.
        {"standIns", QString::fromUtf16(u"\u0008\uFDD0\uFDE9\U0010FFFF\U0010FFFF\uFDEFx")},
        {"real", 0.1},
        {"negative", qint64(-7)},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(12, 0, 1), QTimeZone::utc())},
        {"data", QByteArray("\x00\xff", 2)},
        {"nested", QVariantList{QVariantMap{{"x", true}}, QVariantList{}}},
    };
    const QByteArray first = PropertyList::toXml(value);
    ASSERT_FALSE(first.isEmpty());
    QString error;
    const auto back = PropertyList::fromData(first, &error);
    ASSERT_TRUE(back) << qPrintable(error);
    EXPECT_EQ(back->toMap(), value);
    EXPECT_EQ(PropertyList::toXml(*back), first);
}

TEST(PropertyListHostile, DatesPastWhatTheWriterKeepsAreWrittenAtItsEnds) {
    const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime distantFuture(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "xml");
        const QVariantList value{distantPast, distantFuture};
        const QByteArray bytes = binary ? PropertyList::toBinary(value) : PropertyList::toXml(value);
        const auto back = PropertyList::fromData(bytes);
        ASSERT_TRUE(back);
        const QVariantList dates = back->toList();
        ASSERT_EQ(dates.size(), 2);
        if (binary) {
            // Our binary writer keeps dates as doubles: they come back as they were.
            EXPECT_EQ(dates[0].toDateTime(), distantPast);
            EXPECT_EQ(dates[1].toDateTime(), distantFuture);
            continue;
        }
        // Not wrapped around into some other year: the earliest and the latest libplist can write.
        EXPECT_EQ(dates[0].toDateTime(), QDateTime(QDate(1932, 12, 13), QTime(20, 45, 52), QTimeZone::utc()));
        EXPECT_EQ(dates[1].toDateTime(), QDateTime(QDate(2069, 1, 19), QTime(3, 14, 7), QTimeZone::utc()));
    }
}

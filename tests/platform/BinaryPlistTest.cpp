// The binary-plist layer under the keyed archives and property-list files: our writer uses
// CoreFoundation's widths, and our reader reads what libplist reads in the general binary fixtures
// written by Apple.

#include "platform/BinaryPlistReader.h"
#include "platform/BinaryPlistWriter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <limits>

using kelmora::test::fixturePath;
using kelmora::test::readFile;

namespace {

// Each case adds one value to a fresh writer and finishes with it as the top object. It compares
// the bytes at offset 8, just past the binary-plist header, with the expected marker and payload.
// Our reader and libplist must then both accept the finished bytes.
TEST(BinaryPlist, WriterUsesCoreFoundationWidths) {
    struct Case {
        const char* name;
        // The returned Ref is the object the case added, and finish() takes it as the top object.
        std::function<BinaryPlistWriter::Ref(BinaryPlistWriter&)> add;
        QByteArray object;  // the object's bytes: marker and payload
    };
    const Case cases[] = {
        {"small integer", [](auto& w) { return w.addInteger(42); }, QByteArray::fromHex("102a")},
        {"two-byte integer", [](auto& w) { return w.addInteger(300); }, QByteArray::fromHex("11012c")},
        {"four-byte integer", [](auto& w) { return w.addInteger(100000); }, QByteArray::fromHex("12000186a0")},
        {"negative integer in 8 bytes", [](auto& w) { return w.addInteger(-1); },
         QByteArray::fromHex("13ffffffffffffffff")},
        {"unsigned above int64 in 16 bytes", [](auto& w) { return w.addUnsigned(std::numeric_limits<quint64>::max()); },
         QByteArray::fromHex("140000000000000000ffffffffffffffff")},
        {"integral real stays an 8-byte real", [](auto& w) { return w.addReal(1.0); },
         QByteArray::fromHex("233ff0000000000000")},
        {"true", [](auto& w) { return w.addBool(true); }, QByteArray::fromHex("09")},
        {"ASCII string", [](auto& w) { return w.addString(u"abc"); }, QByteArray::fromHex("53616263")},
        {"non-ASCII string as UTF-16", [](auto& w) { return w.addString(u"é"); }, QByteArray::fromHex("6100e9")},
        {"long data with an extended count", [](auto& w) { return w.addData(QByteArray(20, 'x')); },
         QByteArray::fromHex("4f1014") + QByteArray(20, 'x')},
        {"UID", [](auto& w) { return w.addUid(300); }, QByteArray::fromHex("81012c")},
    };
    // A new writer per case keeps earlier cases' objects out of the object table, so the object
    // just added always starts at offset 8.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryPlistWriter w;
        const QByteArray bytes = w.finish(c.add(w));
        // Comparing hex strings makes a failing case print both byte runs readably, and the length
        // is taken from the expected bytes.
        EXPECT_EQ(bytes.mid(8, c.object.size()).toHex(), c.object.toHex());
        // And both readers agree on it.
        BinaryPlistReader r;
        ASSERT_TRUE(r.parse(bytes));
        plist_t p = nullptr;
        // p starts as null, so a buffer libplist refuses to parse leaves it null and fails the
        // check below.
        plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &p);
        // EXPECT rather than ASSERT lets the loop go on to the remaining cases after a libplist
        // failure.
        EXPECT_NE(p, nullptr);
        plist_free(p);
    }
}

// Compares one object of our reader with libplist's node, recursively.
void expectSame(const BinaryPlistReader& r, std::uint32_t i, plist_t node, int depth = 0) {
    // The depth cap stops a cyclic or very deep object graph from recursing without end. A failed
    // ASSERT returns only from this call.
    ASSERT_LT(depth, 64);
    using Kind = BinaryPlistReader::Kind;
    // Each branch reads libplist's value for the node and requires our reader's kind at the same
    // object to match before comparing values.
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            ASSERT_EQ(r.kind(i), Kind::Bool);
            EXPECT_EQ(r.boolValue(i), b != 0);
            break;
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            ASSERT_EQ(r.kind(i), Kind::Integer);
            // Our integer is cast to unsigned, so a negative value stored in 8 bytes compares by
            // bit pattern. For example, -1 matches libplist's 0xffffffffffffffff.
            EXPECT_EQ(static_cast<uint64_t>(r.integerValue(i)), u);
            break;
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            ASSERT_EQ(r.kind(i), Kind::Real);
            EXPECT_EQ(r.realValue(i), d);
            break;
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            ASSERT_EQ(r.kind(i), Kind::String);
            // libplist hands back UTF-8 and our reader a QString. Converting one side compares the
            // text itself, which matters for UTF-16 strings such as those in the utf16 fixture.
            EXPECT_EQ(r.stringValue(i), QString::fromUtf8(s));
            // The string and data getters return copies that the caller must free with free().
            std::free(s);
            break;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t n = 0;
            plist_get_data_val(node, &d, &n);
            ASSERT_EQ(r.kind(i), Kind::Data);
            EXPECT_EQ(r.dataValue(i), QByteArray(d, static_cast<qsizetype>(n)));
            std::free(d);
            break;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            ASSERT_EQ(r.kind(i), Kind::Date);
            // libplist splits a date into whole seconds and microseconds. Adding them back gives
            // our real value, and the 1e-6 tolerance absorbs the microsecond rounding: sec 12 and
            // usec 500000 give 12.5.
            EXPECT_NEAR(r.realValue(i), sec + usec / 1e6, 1e-6);
            break;
        }
        case PLIST_UID: {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            ASSERT_EQ(r.kind(i), Kind::Uid);
            EXPECT_EQ(r.uidValue(i), u);
            break;
        }
        case PLIST_ARRAY:
            ASSERT_EQ(r.kind(i), Kind::Array);
            // The counts must match first, so every index k used below exists in both trees.
            ASSERT_EQ(r.count(i), plist_array_get_size(node));
            for (uint32_t k = 0; k < r.count(i); ++k)
                expectSame(r, r.member(i, k), plist_array_get_item(node, k), depth + 1);
            break;
        case PLIST_DICT:
            ASSERT_EQ(r.kind(i), Kind::Dict);
            ASSERT_EQ(r.count(i), plist_dict_get_size(node));
            // Dictionary entries are matched by key rather than by position, so the two readers
            // need not keep entries in the same order.
            for (uint32_t k = 0; k < r.count(i); ++k) {
                const QByteArray key = r.stringValue(r.dictKey(i, k)).toUtf8();
                plist_t v = plist_dict_get_item(node, key.constData());
                // The missing key is streamed into the failure message.
                ASSERT_NE(v, nullptr) << key.constData();
                expectSame(r, r.dictValue(i, k), v, depth + 1);
            }
            break;
        // Any node type without a branch fails the test instead of passing unchecked.
        default: ADD_FAILURE() << "unexpected node type";
    }
}

// Each fixture must parse in our reader without an error and then match libplist's tree from the
// top object down.
TEST(BinaryPlist, ReaderAgreesWithLibplistOnAppleFiles) {
    const char* const files[] = {"general/nodebplist_utf16.bplist", "general/nodebplist_airplay.bplist",
                                 "general/nodebplist_int64.bplist", "general/rustplist_binary.plist",
                                 "bpylist2_fullChangeLog.bplist",   "scf_NSMutableAttributedString.archive"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const QByteArray bytes = readFile(fixturePath(QStringLiteral("keyed/") + QLatin1String(file)));
        BinaryPlistReader r;
        QString error;
        // The reader's error text is printed when it refuses a fixture.
        ASSERT_TRUE(r.parse(bytes, &error)) << error.toStdString();
        plist_t p = nullptr;
        plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &p);
        ASSERT_NE(p, nullptr);
        expectSame(r, r.topObject(), p);
        plist_free(p);
    }
}

}  // namespace

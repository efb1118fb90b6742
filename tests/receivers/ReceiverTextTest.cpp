/*
 * Tests the text helpers for receiver data: reading a leading integer with clamping, strict
 * dotted-decimal IPv4 parsing and printing, UTF-8 decoding that fails on bad or cut bytes, and
 * reading stored IP rows, where each bad row is skipped and adds one problem.
 */
#include "receivers/DeviceIPEntry.h"
#include "receivers/ReceiverText.h"

#include <gtest/gtest.h>

#include <limits>

TEST(ReceiverText, IntValueReadsLeadingNumberLikeReceiversMeanIt) {
    struct Case {
        const char* text;
        int expected;
    };
    // Reading stops at the first non-digit after an optional sign, and no digits gives 0. Values
    // past int's range clamp to its limits, so eleven nines give INT_MAX.
    const Case cases[] = {
        {"45", 45},
        {"  45", 45},
        {"045", 45},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"+7", 7},
        {"-", 0},
        {"?", 0},
        {"4 5", 4},
        {"3.9", 3},
        {"99999999999", std::numeric_limits<int>::max()},
        {"-99999999999", std::numeric_limits<int>::min()},
    };
    // Each input is decoded from UTF-8 before the call, and the text is printed with any failure.
    for (const Case& c : cases) EXPECT_EQ(ReceiverText::intValue(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ReceiverText, ParsesDottedIPv4AsDecimalNumbers) {
    struct Case {
        const char* text;
        bool valid;
        quint32 address;
    };
    // Each octet is up to three decimal digits in 0..255, with exactly four octets. Outer spaces
    // are allowed; a sign, an empty octet, a trailing character or a fourth digit are not.
    const Case cases[] = {
        {"127.0.1.10", true, 0x7F00010A},
        {"127.000.001.010", true, 0x7F00010A},  // leading zeros are decimal, not octal
        {" 127.0.0.5 ", true, 0x7F000005},
        {"0.0.0.0", true, 0},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"256.1.1.1", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1..3.4", false, 0},
        {"1.2.3.4x", false, 0},
        {"0001.2.3.4", false, 0},
        {"-1.2.3.4", false, 0},
        {"", false, 0},
        {"mic.local", false, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = ReceiverText::parseIPv4(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) { EXPECT_EQ(*parsed, c.address) << c.text; }
    }
    EXPECT_EQ(ReceiverText::dottedIPv4(0x7F00010A), "127.0.1.10");
}

TEST(ReceiverText, RejectsInvalidUtf8) {
    EXPECT_EQ(ReceiverText::decodeUtf8("Name Mic \xc3\xa9"), QString::fromUtf8("Name Mic \xc3\xa9"));
    // Invalid bytes, or a character cut after its lead byte, give no value; an empty input gives
    // an empty string.
    EXPECT_FALSE(ReceiverText::decodeUtf8("Name \xff\xfe").has_value());
    EXPECT_FALSE(ReceiverText::decodeUtf8("Name \xc3").has_value());  // cut in the middle of a character
    EXPECT_EQ(ReceiverText::decodeUtf8(""), QString());
}

TEST(DeviceIPEntry, ReadsStoredRowsAndSkipsBadOnes) {
    const QVariantList stored = {
        QVariant(QVariantList{"127.000.001.010", 3}),
        QVariant(QVariantList{"127.0.0.5", 2.0}),  // a real where an integer belongs
        QVariant(QVariantList{"127.0.0.6", true}),  // a boolean where an integer belongs (lenient)
        QVariant(QVariantList{"not an address", 3}),
        QVariant(QVariantList{"127.0.0.7"}),
        QVariant(QStringLiteral("127.0.0.8")),
        QVariant(QVariantList{"127.0.0.9", 19}),
        QVariant(QVariantList{5, 3}),
        QVariant(QVariantList{"127.0.0.10", "three"}),
    };
    QStringList problems;
    // Of the nine rows, the first three are kept: a real 2.0 and a boolean true are taken as types
    // 2 and 1. The other six each add one problem.
    const QList<DeviceIPEntry> rows = DeviceIPEntry::listFromVariant(stored, &problems);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].address, "127.000.001.010");
    EXPECT_EQ(rows[0].canonicalAddress(), "127.0.1.10");
    EXPECT_EQ(rows[0].type, 3u);
    EXPECT_EQ(rows[1].type, 2u);
    EXPECT_EQ(rows[2].type, 1u);
    EXPECT_EQ(problems.size(), 6);
    // Problems count rows from 1, so the first rejected entry, the fourth, is "row 4".
    EXPECT_TRUE(problems[0].startsWith("row 4:")) << problems[0].toStdString();

    // The stored form is kept as the operator wrote it.
    EXPECT_EQ(DeviceIPEntry::listToVariant(rows).first().toList(), QVariantList({"127.000.001.010", qint64(3)}));
    // A null variant gives no rows; a value that is not a list gives no rows and one problem.
    EXPECT_TRUE(DeviceIPEntry::listFromVariant(QVariant()).isEmpty());
    problems.clear();
    EXPECT_TRUE(DeviceIPEntry::listFromVariant(QVariant(QStringLiteral("x")), &problems).isEmpty());
    EXPECT_EQ(problems.size(), 1);
}

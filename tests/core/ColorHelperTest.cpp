/*
 * Checks ColorHelper's colours. It covers the built-in colours with empty user defaults, hex
 * parsing, the group, link-group and chat tables, chat-name slots with their cap, and the stored
 * colour forms. A ColorHelper reads the UserDefaults it is given. Its six triples and
 * lineThickness are read at construction and cached, and they change only at updateColors. Group
 * colours are read from defaults at each call. An imported colour that is not three numbers falls
 * back to the built-in colour and is logged once. Each test uses its own defaults file, named
 * after the test.
 */
#include "core/ColorHelper.h"
#include "core/FileLogger.h"
#include "platform/PropertyList.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The test's name in the path gives each test a separate defaults file, so stored values never
// leak between tests.
QString defaultsPath() {
    return kelmora::test::testHome() + "/" +
           QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "/defaults.plist";
}

// The tolerance absorbs rounding from dividing by 255 and from single-precision values widened to
// double.
void expectColor(const RgbaColor& actual, const RgbaColor& expected) {
    EXPECT_NEAR(actual.red, expected.red, 1e-6);
    EXPECT_NEAR(actual.green, expected.green, 1e-6);
    EXPECT_NEAR(actual.blue, expected.blue, 1e-6);
    EXPECT_NEAR(actual.alpha, expected.alpha, 1e-6);
}

RgbaColor hex(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0, 1.0}; }

}  // namespace

TEST(ColorHelper, BuiltInColoursWithEmptyDefaults) {
    UserDefaults defaults(defaultsPath());
    ColorHelper c(defaults);
    // Exact equality holds because every built-in component is an exact binary fraction.
    EXPECT_EQ(c.colorForAudio(), (ColorTriple{0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(c.colorForRF(), (ColorTriple{1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(c.colorForRFA(), (ColorTriple{0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(c.colorForRFB(), (ColorTriple{1.0f, 0.5f, 0.5f}));
    EXPECT_EQ(c.colorForQL(), (ColorTriple{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(c.colorForChannelStripBorder(), (ColorTriple{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(c.lineThickness(), 1.0f);
    EXPECT_TRUE(c.getColorSettings().isEmpty());

    const QVariantMap zoom = c.zoomColors();
    // The zoom map holds four of the six triples, with keys in QVariantMap's sorted order.
    EXPECT_EQ(zoom.keys(), QStringList({"colorForAudio", "colorForQL", "colorForRFA", "colorForRFB"}));
    EXPECT_EQ(ColorTriple::fromVariant(zoom.value("colorForQL")), c.colorForQL());
}

TEST(ColorHelper, HexGroupAndChatTables) {
    struct HexCase {
        QString text;
        RgbaColor color;
    };
    // Digits after '#' are read as one hex number, and a "0x" prefix is accepted. Text that does
    // not parse gives black, and parsing stops at the first non-hex character. The colour comes
    // from the low 24 bits, so "#FF" is blue and the leading 12 is dropped. A value beyond 32 bits
    // saturates to all ones, and its low 24 bits give white. Alpha is always 1.
    const HexCase hexCases[] = {
        {"#F68F1D", hex(246, 143, 29)},
        {"#767676", hex(118, 118, 118)},
        {"#ffffff", hex(255, 255, 255)},
        {"#", hex(0, 0, 0)},
        {"", hex(0, 0, 0)},
        {"#zz", hex(0, 0, 0)},
        {"#FF", hex(0, 0, 255)},
        {"#0x00FF00", hex(0, 255, 0)},
        {"#12F68F1Dxyz", hex(246, 143, 29)},
        {"#FFFFFFFFFF", hex(255, 255, 255)},  // more than 32 bits saturates
    };
    for (const HexCase& h : hexCases) {
        SCOPED_TRACE(qPrintable(h.text));
        expectColor(ColorHelper::colorFromHexString(h.text), h.color);
    }

    UserDefaults defaults(defaultsPath());
    ColorHelper c(defaults);
    const RgbaColor groups[] = {hex(0x76, 0x76, 0x76), hex(0xEE, 0xE5, 0x4E), hex(0x60, 0xA9, 0xF0),
                                hex(0xF6, 0x8F, 0x1D), hex(0x2D, 0xFF, 0x72), hex(0xF5, 0x00, 0xAF),
                                hex(0x2B, 0xEC, 0xF8), hex(0xF5, 0x00, 0x5E), hex(0xF7, 0xF6, 0xF6)};
    // Chat slot 0 is white, and chat slots 1 to 8 match the group colours.
    for (int slot = 0; slot <= 8; ++slot) {
        SCOPED_TRACE(slot);
        expectColor(c.colorForGroup(slot), groups[slot]);
        expectColor(ColorHelper::colorForChatGroup(slot), slot == 0 ? hex(255, 255, 255) : groups[slot]);
    }

    // A stored group table overrides the slots it has; the chat slots stay built in.
    const RgbaColor custom{0.1, 0.2, 0.3, 0.5};
    // Setting the value takes effect without updateColors, since group colours are read at each
    // call. The one-key dictionary has no green, blue or alpha.
    defaults.setValue("groupColors", QVariantList{ColorHelper::dicForColor(custom), QVariantMap{{"red", 1}},
                                                  QString("not a dictionary")});
    expectColor(c.colorForGroup(0), custom);
    expectColor(c.colorForGroup(1), {1, 0, 0, 0});  // missing entries count as 0
    expectColor(c.colorForGroup(2), groups[2]);  // not a dictionary: built in
    expectColor(c.colorForGroup(5), groups[5]);  // beyond the stored table: built in
    expectColor(ColorHelper::colorForChatGroup(1), groups[1]);
}

TEST(ColorHelper, LinkGroupColours) {
    struct Case {
        int group;
        RgbaColor color;
    };
    // Group 0 is white, and groups 1 to 8 have their own colours. Groups 9 to 15 give groups 2 to
    // 8 scaled by 0.7 (15 gives 0.7 times 0.7, which is 0.49). Groups 16 to 23 repeat 1 to 8
    // unscaled, and 24 gives group 1 scaled by 0.7.
    const Case cases[] = {
        {0, {1, 1, 1, 1}},       {1, {0.6, 0.4, 0.2, 1}},  {2, {1, 0, 0, 1}},           {3, {1, 0.5, 0, 1}},
        {4, {0.6, 0.6, 0, 1}},   {5, {0, 1, 0, 1}},        {6, {0, 0, 1, 1}},           {7, {0.5, 0, 0.5, 1}},
        {8, {0.7, 0.7, 0.7, 1}}, {9, {0.7, 0, 0, 1}},      {15, {0.49, 0.49, 0.49, 1}}, {16, {0.6, 0.4, 0.2, 1}},
        {17, {1, 0, 0, 1}},      {23, {0.7, 0.7, 0.7, 1}}, {24, {0.42, 0.28, 0.14, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        expectColor(ColorHelper::colorForLinkGroup(c.group), c.color);
    }
}

// A name gets the next slot on its first request, and the slot wraps with & 7. The colour is the
// chat group of that slot, so slot 0 is white. No name gives white and records nothing.
TEST(ColorHelper, ChatNameSlots) {
    UserDefaults defaults(defaultsPath());
    ColorHelper c(defaults);
    const RgbaColor white{1, 1, 1, 1};
    expectColor(c.colorForChatName(std::nullopt), white);
    EXPECT_TRUE(c.chatColors().isEmpty());  // no name, no entry

    expectColor(c.colorForChatName(QString("Anna")), white);  // first name: slot 0
    expectColor(c.colorForChatName(QString("Ben")), ColorHelper::colorForChatGroup(1));
    expectColor(c.colorForChatName(QString("Anna")), white);
    EXPECT_EQ(c.chatColors(), (QVariantMap{{"Anna", 0}, {"Ben", 1}}));

    for (int i = 2; i < 8; ++i) c.colorForChatName(QString("user%1").arg(i));
    expectColor(c.colorForChatName(QString("ninth")), white);  // (8 & 7) == 0
    expectColor(c.colorForChatName(QString("anna")), ColorHelper::colorForChatGroup(1));  // exact names

    // A station that keeps renaming itself cannot grow the table past its cap.
    for (int i = 0; i < 2 * ColorHelper::kMaxChatNames; ++i) c.colorForChatName(QString("rename%1").arg(i));
    EXPECT_EQ(c.chatColors().size(), ColorHelper::kMaxChatNames);
    expectColor(c.colorForChatName(QString("Ben")), ColorHelper::colorForChatGroup(1));  // known names keep theirs

    // Slots out of range (from a dictionary set from outside) count as slot 0.
    c.setChatColors({{"big", 9}, {"negative", -1}, {"eight", 8}});
    expectColor(c.colorForChatName(QString("big")), white);
    expectColor(c.colorForChatName(QString("negative")), white);
    expectColor(c.colorForChatName(QString("eight")), ColorHelper::colorForChatGroup(8));
}

TEST(ColorHelper, StoredFormsAndTheCache) {
    UserDefaults defaults(defaultsPath());
    ColorHelper c(defaults);

    // A saved colour is a triple of single-precision numbers; the cache changes at updateColors.
    c.saveColorForKey("colorForRF", {0.2, 0.4, 0.6, 0.3});
    const QVariantList stored = defaults.value("colorForRF").toList();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[0].typeId(), QMetaType::Float);
    EXPECT_EQ(c.colorForRF(), ColorHelper::kDefaultRF);
    c.updateColors();
    EXPECT_EQ(c.colorForRF(), (ColorTriple{0.2f, 0.4f, 0.6f}));
    // colorForArray gives back an opaque colour, and the saved 0.3 alpha is gone.
    expectColor(ColorHelper::colorForArray(c.colorForRF()), {0.2f, 0.4f, 0.6f, 1.0});

    // The dictionary form keeps alpha and double precision.
    const RgbaColor exact{0.123456789, 0.5, 1.0, 0.25};
    const QVariantMap dic = ColorHelper::dicForColor(exact);
    EXPECT_EQ(dic.keys(), QStringList({"alpha", "blue", "green", "red"}));
    // Exact equality holds because the dictionary keeps doubles and alpha.
    EXPECT_EQ(ColorHelper::colorFromDic(dic), exact);

    // Colour settings: exactly the entries present, and written back unchanged.
    UserDefaults other(defaultsPath() + ".other");
    other.setValue("colorForRFA", QVariantList{0.1, 0.2, 0.3});
    // The integer 3 reads as a lineThickness of 3.0.
    other.setValue("lineThickness", 3);
    other.setValue("unrelated", 1);
    ColorHelper fromOther(other);
    const QVariantMap exported = fromOther.getColorSettings();
    EXPECT_EQ(exported.keys(), QStringList({"colorForRFA", "lineThickness"}));
    EXPECT_EQ(fromOther.lineThickness(), 3.0f);

    // setColorSettings writes into c's defaults, but the cache changes only at the following
    // updateColors.
    c.setColorSettings(exported);
    EXPECT_EQ(c.colorForRFA(), ColorHelper::kDefaultRFA);
    c.updateColors();
    EXPECT_EQ(c.colorForRFA(), (ColorTriple{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(c.lineThickness(), 3.0f);

    // The stored forms survive the defaults file.
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults reread(defaultsPath());
    ColorHelper next(reread);
    EXPECT_EQ(next.colorForRF(), (ColorTriple{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(next.colorForRFA(), (ColorTriple{0.1f, 0.2f, 0.3f}));

    // Removing the entries brings the built-in colours back.
    for (const QString& key : exported.keys()) reread.remove(key);
    reread.remove("colorForRF");
    next.updateColors();
    EXPECT_EQ(next.colorForRF(), ColorHelper::kDefaultRF);
    EXPECT_EQ(next.lineThickness(), 1.0f);
}

TEST(ColorHelper, ImportedColourThatIsNotThreeNumbersIsRefusedAndReported) {
    struct Case {
        const char* name;
        QVariant value;
    };
    const Case cases[] = {
        {"two numbers", QVariantList{1.0, 0.5}},
        {"empty array", QVariantList{}},
        {"four numbers", QVariantList{1, 0, 0, 1}},
        {"strings", QVariantList{"1", "0", "0"}},
        {"a number", 0.5},
        {"a string", "#FF0000"},
        {"a dictionary", QVariantMap{{"red", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The logger is shared by the whole process, so it is cleared for each case before the
        // messages are counted.
        FileLogger::sharedInstance().setLogString("");
        UserDefaults defaults(defaultsPath());
        ColorHelper helper(defaults);
        // setColorSettings stores the bad value as given, and the check happens when updateColors
        // reads it.
        helper.setColorSettings({{"colorForAudio", c.value}, {"colorForChannelStripBorder", c.value}});
        helper.updateColors();
        EXPECT_EQ(helper.colorForAudio(), ColorHelper::kDefaultAudio);
        EXPECT_EQ(helper.colorForChannelStripBorder(), ColorHelper::kDefaultBorder);
        // Asking again must not log again, so each key's name appears exactly once.
        helper.colorForChannelStripBorder();  // drawing asks again: reported once
        const QString log = FileLogger::sharedInstance().logString();
        EXPECT_EQ(log.count("colorForAudio"), 1) << qPrintable(log);
        EXPECT_EQ(log.count("colorForChannelStripBorder"), 1) << qPrintable(log);
        // The stored value itself is left for the user to fix.
        EXPECT_EQ(defaults.value("colorForAudio"), c.value);
    }
    // Numbers of any kind are fine.
    UserDefaults defaults(defaultsPath());
    // true counts as the number 1, and mixed integer, boolean and real values are all accepted.
    defaults.setValue("colorForAudio", QVariantList{1, true, 0.25});
    ColorHelper helper(defaults);
    EXPECT_EQ(helper.colorForAudio(), (ColorTriple{1.0f, 1.0f, 0.25f}));
}

// The receiver IP list without its window: CSV import, IP list files, the table model's edits and
// the controller's pinging and closing.
#include "ReceiverTestSupport.h"
#include "TestSupport.h"
#include "platform/PropertyList.h"
#include "receivers/IPListFile.h"
#include "receivers/IPListModel.h"
#include "receivers/WirelessListController.h"

#include <gtest/gtest.h>

#include <QDir>

using namespace receivers_test;
using kelmora::test::testHome;
using kelmora::test::waitUntil;
using kelmora::test::writeFile;

namespace {

QStringList rowsOf(const QList<DeviceIPEntry>& list) {
    QStringList rows;
    for (const DeviceIPEntry& e : list) rows.append(QStringLiteral("%1/%2").arg(e.address).arg(e.type));
    return rows;
}

}  // namespace

TEST(IPListCsv, ImportTable) {
    struct Case {
        const char* what;
        QByteArray text;
        QStringList rows;
        int skipped;
        bool error;
    };
    const QList<Case> cases = {
        {"line feeds",
         "Name,Model,IP Address\nA,QLXD4,127.0.0.1\nB,AD4Q-F,127.0.0.2\nC,ULXD4Q,127.0.0.3\nD,SLXD4,127.0.0.4\n",
         {"127.0.0.1/0", "127.0.0.2/8", "127.0.0.3/0"},
         1,
         false},
        {"CR LF with the address column last",
         "\"Name\",\"Model\",\"IP Address\"\r\n\"A\",\"AXT400\",\"127.0.0.5\"\r\n\"B\",\"UR4D\",\"127.0.0.6\"\r\n",
         {"127.0.0.5/1", "127.0.0.6/2"},
         0,
         false},
        {"the last of two columns of a name counts",
         "Model,IP Address,Model\nX,127.0.0.7,AD4D\n",
         {"127.0.0.7/8"},
         0,
         false},
        {"short lines and bad addresses are skipped",
         "Model,IP Address\nULXD4\nULXD4,127.0.0.300\nULXD4,not an address\nULXD4,127.0.0.8\n\n",
         {"127.0.0.8/0"},
         3,
         false},
        {"no address column", "Name,Model\nA,QLXD4\n", {}, 0, true},
        {"a header alone", "Model,IP Address", {}, 0, true},
    };
    for (const Case& c : cases) {
        const IPListFile::CsvImport result = IPListFile::parseCsv(c.text);
        EXPECT_EQ(rowsOf(result.entries), c.rows) << c.what;
        EXPECT_EQ(result.skipped, c.skipped) << c.what;
        EXPECT_EQ(!result.error.isEmpty(), c.error) << c.what;
    }
}

// The list holds at most kMaxRows receivers, whether it comes from the stored list, an IP list
// file or a CSV import, and says so; a CSV of any shape is read without a list of its lines or
// fields (a line of 4 million commas once took 30 times the file's size).
TEST(IPListCsv, ListsAreCappedWithAMessage) {
    const qsizetype max = DeviceIPEntry::kMaxRows;
    QByteArray csv = "Model,IP Address\n";
    for (int i = 0; i < 20000; ++i)
        csv += "ULXD4,127.0." + QByteArray::number(i / 250) + "." + QByteArray::number(i % 250 + 1) + "\n";
    const IPListFile::CsvImport imported = IPListFile::parseCsv(csv);
    EXPECT_EQ(imported.entries.size(), max);
    EXPECT_EQ(imported.leftOver, 20000 - max);
    EXPECT_EQ(imported.entries.last().address, QStringLiteral("127.0.2.12"));

    const QByteArray commas(4 * 1024 * 1024, ',');
    const IPListFile::CsvImport wide =
        IPListFile::parseCsv("Model,IP Address" + commas + "\nAD4D,127.0.0.2" + commas + "\n" + commas);
    EXPECT_EQ(rowsOf(wide.entries), QStringList{"127.0.0.2/8"});
    EXPECT_EQ(wide.skipped, 1);

    QVariantList stored;
    for (int i = 0; i < 20000; ++i)
        stored.append(QVariant(QVariantList{QStringLiteral("127.0.%1.%2").arg(i / 250).arg(i % 250 + 1), 0}));
    stored.insert(0, QVariant(QVariantList{QStringLiteral("not an address"), 0}));
    QStringList problems;
    const QList<DeviceIPEntry> rows = DeviceIPEntry::listFromVariant(stored, &problems);
    EXPECT_EQ(rows.size(), max);
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].startsWith("row 1:"));
    EXPECT_EQ(problems[1], "the list holds 20001 rows; only the first 512 receivers are used");

    // Rows that do not read are described up to a few, then counted.
    const QVariantList bad(5000, QVariant(QStringLiteral("x")));
    problems.clear();
    EXPECT_TRUE(DeviceIPEntry::listFromVariant(bad, &problems).isEmpty());
    ASSERT_EQ(problems.size(), 21);
    EXPECT_EQ(problems.last(), "4980 more rows left out");
}

TEST(IPListFile, RoundTripAndBadFiles) {
    QList<DeviceIPEntry> list = {*DeviceIPEntry::make("127.0.2.10", 0), *DeviceIPEntry::make("127.0.0.2", 11)};
    const QString path = testHome() + "/list.klp";
    QString error;
    ASSERT_TRUE(IPListFile::write(path, list, &error)) << error.toStdString();
    // The file is the list as "UserIPS" holds it: an XML array of [string, integer] arrays.
    const QByteArray xml = kelmora::test::readFile(path);
    EXPECT_TRUE(xml.contains("<string>127.0.2.10</string>"));
    EXPECT_TRUE(xml.contains("<integer>11</integer>"));
    const auto back = IPListFile::read(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->entries, list);

    // Rows of another form are left out and reported; a file of no receivers is refused.
    writeFile(testHome() + "/mixed.klp",
              PropertyList::toXml(QVariantList{QVariantList{"127.0.0.9", 2}, QVariantList{"nonsense", 2}, 5}));
    const auto mixed = IPListFile::read(testHome() + "/mixed.klp");
    ASSERT_TRUE(mixed);
    EXPECT_EQ(rowsOf(mixed->entries), QStringList{"127.0.0.9/2"});
    EXPECT_EQ(mixed->problems.size(), 2);
    writeFile(testHome() + "/dict.klp", PropertyList::toXml(QVariantMap{{"a", 1}}));
    writeFile(testHome() + "/junk.klp", "not a property list");
    for (const char* bad : {"/dict.klp", "/junk.klp", "/missing.klp"})
        EXPECT_FALSE(IPListFile::read(testHome() + bad, &error)) << bad;
    // A path under a regular file cannot be written, also by root.
    EXPECT_FALSE(IPListFile::write(testHome() + "/list.klp/inside.klp", list, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(IPListModel, AddEditAndTypeRows) {
    QList<DeviceIPEntry> list;
    IPListModel model(list);
    QStringList added;
    QObject::connect(&model, &IPListModel::addressAdded, [&](const QString& a) { added.append(a); });

    EXPECT_EQ(model.addRow(), QString("192.168.0.1"));
    EXPECT_EQ(rowsOf(list), QStringList{"192.168.0.1/3"});
    list = {*DeviceIPEntry::make("127.0.0.7", 0)};
    EXPECT_EQ(model.addRow(), QString("127.0.0.8"));
    list = {*DeviceIPEntry::make("127.0.0.253", 8)};
    model.addRow();
    EXPECT_EQ(rowsOf(list), (QStringList{"127.0.0.253/8", "127.0.0.253/8"}));

    // Address edits: four parts or nothing; parts read as numbers.
    const QModelIndex second = model.index(1, IPListModel::AddressColumn);
    EXPECT_FALSE(model.setData(second, "127.0.2"));
    EXPECT_FALSE(model.setData(second, "127.0.2.300"));
    EXPECT_EQ(list[1].address, "127.0.0.253");
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(model.setData(second, "127.0.02.5"));
    EXPECT_EQ(list[1].address, "127.0.2.5");
    EXPECT_EQ(list[1].type, 8u);
    EXPECT_EQ(added, QStringList{"127.0.2.5"});
    EXPECT_EQ(model.data(second).toString(), "127.0.2.5");

    // A type edit changes its own row only.
    EXPECT_TRUE(model.setData(model.index(0, IPListModel::TypeColumn), 11));
    EXPECT_EQ(rowsOf(list), (QStringList{"127.0.0.253/11", "127.0.2.5/8"}));
    EXPECT_FALSE(model.setData(model.index(0, IPListModel::TypeColumn), 15));  // a serial family
    EXPECT_EQ(model.data(model.index(0, IPListModel::TypeColumn)).toString(), "Beyerdynamic");
    EXPECT_EQ(IPListModel::columnIdentifier(IPListModel::PingColumn), "PING");

    // The ping column follows the echo results.
    EXPECT_EQ(model.pingTarget(0), QString("127.0.0.253"));
    EXPECT_EQ(model.pingTarget(3), QString("127.0.2.5"));
    model.setPingResult("127.000.002.005", true);
    EXPECT_EQ(model.data(model.index(1, IPListModel::PingColumn)).toString(), "OK");
    EXPECT_EQ(model.data(model.index(0, IPListModel::PingColumn)).toString(), "");
    model.setPingResult("127.0.2.5", false);
    EXPECT_EQ(model.data(model.index(1, IPListModel::PingColumn)).toString(), "");

    model.removeRowsAt({0, 0, 7});
    EXPECT_EQ(rowsOf(list), QStringList{"127.0.2.5/8"});
}

namespace {
struct CountingHandler : ReceiverHandler {
    int* passes;
    explicit CountingHandler(int* p) : passes(p) {}
    void connectTo() override { ++*passes; }
};
}  // namespace

TEST(WirelessListController, PingsInTurnAndClosingStoresTheListAndProbes) {
    int passes = 0;
    TestRegistry r{
        {ipRow("127.0.0.1", 3), ipRow("127.0.0.2", 0), ipRow("127.0.0.3", 11)},
        {},
        {[&](WirelessManager&, const ReceiverEnvironment&) { return std::make_unique<CountingHandler>(&passes); }}};
    QStringList pinged;
    WirelessListController controller(*r.registry, &r.defaults, [&](const QString& a) { pinged.append(a); });
    controller.shown();
    ASSERT_TRUE(waitUntil([&] { return pinged.size() >= 4; }));
    EXPECT_EQ(pinged.mid(0, 4), (QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.1"}));
    controller.pingResult("127.0.0.2", true);
    EXPECT_EQ(controller.model().data(controller.model().index(1, IPListModel::PingColumn)).toString(), "OK");

    // Edits go into the registry's own list at once, and a new address is pinged at once.
    controller.addClicked();
    EXPECT_EQ(r->deviceIPs().size(), 4);
    EXPECT_EQ(pinged.last(), "127.0.0.4");

    // Importing a CSV saved with CR LF reports what it took.
    writeFile(testHome() + "/rx.csv", "Model,IP Address\r\nAD4Q,127.0.1.1\r\nSLXD4,127.0.1.2\r\n");
    EXPECT_EQ(controller.importCsv(testHome() + "/rx.csv"), "Imported 1 receivers, skipped 1 rows");
    EXPECT_EQ(r->deviceIPs().last().type, 8u);
    EXPECT_TRUE(controller.importCsv(testHome() + "/none.csv").startsWith("Nothing imported"));

    const int before = passes;
    EXPECT_EQ(controller.closeClicked(), "");
    EXPECT_EQ(passes, before + 1);
    const QVariantList stored = r.defaults.value("UserIPS").toList();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[4].toList(), (QVariantList{"127.0.1.1", 8}));
    UserDefaults reread(r.defaults.filePath());
    EXPECT_EQ(reread.value("UserIPS").toList().size(), 5);

    controller.hidden();
    EXPECT_FALSE(controller.isPinging());
}

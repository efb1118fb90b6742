// The receiver IP list window on the offscreen platform: buttons, the address editor, the family
// pop-up of one row, CSV import, IP list files through the file choosers, and the ping column fed
// by real ICMP echoes on loopback.
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "receivers/IPListModel.h"
#include "receivers/WirelessManager.h"
#include "receivers/ui/WirelessListWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

using kelmora::test::testHome;
using kelmora::test::waitUntil;
using kelmora::test::writeFile;

namespace {

// Lets closed editors go, so the next edit finds only its own.
void settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct WindowFixture : ::testing::Test {
    WindowFixture() : defaults(testHome() + "/window-defaults.plist") {
        defaults.setValue("UserIPS", QVariantList{QVariantList{"127.0.0.1", 0}, QVariantList{"127.0.3.1", 11}});
        ReceiverEnvironment env;
        env.interfaces = [] { return QList<NetworkInterfaceDescription>(); };
        env.defaults = &defaults;
        registry = std::make_unique<WirelessManager>(env, std::vector<ReceiverHandlerFactory>{});
    }
    WirelessListWindow& open(WirelessListController::Pinger pinger = {}) {
        WirelessListWindow::FileChoosers choosers{[this](QWidget*) { return savePath; },
                                                  [this](QWidget*) { return openPath; },
                                                  [this](QWidget*) { return csvPath; }};
        window = std::make_unique<WirelessListWindow>(*registry, &defaults, std::move(pinger), choosers);
        window->show();
        return *window;
    }
    void press(const QString& title) {
        for (QPushButton* b : window->findChildren<QPushButton*>())
            if (b->text() == title) return b->click();
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    QStringList rows() const {
        QStringList list;
        for (const DeviceIPEntry& e : registry->deviceIPs())
            list.append(QStringLiteral("%1/%2").arg(e.address).arg(e.type));
        return list;
    }

    UserDefaults defaults;
    std::unique_ptr<WirelessManager> registry;
    std::unique_ptr<WirelessListWindow> window;
    QString savePath, openPath, csvPath;
};

}  // namespace

TEST_F(WindowFixture, AddEditAndTheFamilyPopupOfOneRow) {
    QStringList pinged;
    WirelessListWindow& w = open([&](const QString& a) { pinged.append(a); });
    QTableView* table = w.table();
    ASSERT_EQ(table->model()->rowCount(), 2);
    press("Add");
    EXPECT_EQ(rows().last(), "127.0.3.2/11");
    EXPECT_TRUE(pinged.contains("127.0.3.2"));

    // Typing an address into row 2's cell: refused when malformed, taken (and pinged) when not.
    const QModelIndex cell = table->model()->index(2, IPListModel::AddressColumn);
    for (const char* typed : {"127.0.2", "127.0.02.5"}) {
        table->edit(cell);
        auto* editor = table->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->setText(QString::fromLatin1(typed));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &enter);
        settle();
    }
    EXPECT_EQ(rows().last(), "127.0.2.5/11");
    EXPECT_TRUE(pinged.contains("127.0.2.5"));

    // Row 0 is selected; the pop-up of row 1 changes row 1.
    table->selectRow(0);
    table->edit(table->model()->index(1, IPListModel::TypeColumn));
    auto* popup = table->findChild<QComboBox*>();
    ASSERT_TRUE(popup);
    const int axientDigital = popup->findData(quint64(WirelessDeviceTypeShureAxientDigital));
    ASSERT_GE(axientDigital, 0);
    EXPECT_EQ(popup->currentData().toULongLong(), quint64(WirelessDeviceTypeBeyerdynamic));
    popup->setCurrentIndex(axientDigital);
    emit popup->activated(axientDigital);
    settle();
    EXPECT_EQ(rows(), (QStringList{"127.0.0.1/0", "127.0.3.1/8", "127.0.2.5/11"}));

    table->selectRow(1);
    press("Remove");
    EXPECT_EQ(rows(), (QStringList{"127.0.0.1/0", "127.0.2.5/11"}));
}

TEST_F(WindowFixture, CsvImportAndIpListFilesRoundTrip) {
    WirelessListWindow& w = open([](const QString&) {});
    csvPath = testHome() + "/wwb.csv";
    writeFile(
        csvPath,
        "\"Name\",\"Model\",\"IP Address\"\r\n\"Lead\",\"AD4D\",\"127.1.0.1\"\r\n\"Old\",\"SLXD4\",\"127.1.0.2\"\r\n");
    press("Import CSV…");
    EXPECT_EQ(w.statusLine(), "Imported 1 receivers, skipped 1 rows");
    EXPECT_EQ(rows().last(), "127.1.0.1/8");

    savePath = testHome() + "/show";
    press("Save As…");
    EXPECT_EQ(w.statusLine(), "Saved 3 receivers to show.klp");

    // Loading the file back after changes restores it; closing stores it and probes.
    press("Add");
    openPath = testHome() + "/show.klp";
    press("Load…");
    EXPECT_EQ(w.statusLine(), "Loaded 3 receivers");
    EXPECT_EQ(rows(), (QStringList{"127.0.0.1/0", "127.0.3.1/11", "127.1.0.1/8"}));

    openPath = testHome() + "/wwb.csv";
    press("Load…");
    EXPECT_TRUE(w.statusLine().startsWith("Could not load wwb.csv")) << w.statusLine().toStdString();
    EXPECT_EQ(rows().size(), 3);

    press("Close");
    EXPECT_FALSE(w.isVisible());
    UserDefaults reread(defaults.filePath());
    EXPECT_EQ(reread.value("UserIPS").toList().size(), 3);
}

TEST_F(WindowFixture, PingColumnShowsWhichAddressesAnswer) {
    // Echo sockets depend on the machine's settings: a namespace of the test's own allows them.
    // The second listed address is made unreachable there.
    const QString network = kelmora::test::enterPrivateNetwork({}, {QStringLiteral("127.0.3.1")});
    ASSERT_TRUE(network.isEmpty()) << network.toStdString();
    WirelessListWindow& w = open();  // real ICMP echo
    QAbstractItemModel* model = w.table()->model();
    const QModelIndex loopback = model->index(0, IPListModel::PingColumn);
    const QModelIndex unreachable = model->index(1, IPListModel::PingColumn);
    int results = 0;
    QObject::connect(&w.controller(), &WirelessListController::pinged, [&](const QString&) { ++results; });
    ASSERT_TRUE(waitUntil([&] { return model->data(loopback).toString() == "OK" && results >= 6; }));
    EXPECT_EQ(model->data(unreachable).toString(), "");
    EXPECT_EQ(model->headerData(IPListModel::PingColumn, Qt::Horizontal).toString(), "Ping");
    // A picture for a person to look at.
    w.grab().save(QStringLiteral(KELMORA_BINARY_DIR "/receiver-ip-list.png"));
    w.close();
    EXPECT_FALSE(w.controller().isPinging());
}

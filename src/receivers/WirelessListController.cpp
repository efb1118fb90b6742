/*
 * Runs the receiver IP list window's logic. An IPListModel built from the registry's list holds
 * the rows, and a 100 ms timer pings them one at a time while the window is shown. Each answer is
 * written back into the model through pingResult, and addresses the model reports as added are
 * pinged at once. Closing stores the rows in the user defaults and triggers a discovery pass,
 * while the file commands read, write or append rows and answer with a status line.
 */
#include "WirelessListController.h"

#include <algorithm>

#include "core/StoredKeys.h"
#include "platform/IcmpEcho.h"
#include "platform/UserDefaults.h"
#include "receivers/IPListFile.h"
#include "receivers/ReceiverLog.h"
#include "receivers/WirelessManager.h"

#include <QFileInfo>

WirelessListController::WirelessListController(WirelessManager& registry, UserDefaults* defaults, Pinger pinger,
                                               QObject* parent)
    : QObject(parent), registry_(registry), defaults_(defaults), pinger_(std::move(pinger)),
      model_(registry.deviceIPs()) {
    // Without an injected pinger an ICMP echo object is made, parented to this controller, and its
    // results feed pingResult.
    if (!pinger_) {
        auto* echo = new IcmpEcho(IcmpEcho::Mode::Automatic, this);
        connect(echo, &IcmpEcho::result, this, &WirelessListController::pingResult);
        pinger_ = [echo](const QString& address) { echo->ping(address); };
    }
    connect(&model_, &IPListModel::addressAdded, this, &WirelessListController::ping);
    // The timer is only configured here; it starts with shown().
    pingTimer_.setInterval(kPingIntervalMs);
    connect(&pingTimer_, &QTimer::timeout, this, &WirelessListController::pingNext);
}

WirelessListController::~WirelessListController() = default;

void WirelessListController::shown() {
    // Once hidden, the controller never pings again, even if shown later.
    if (killing_) return;
    // Restarts the walk at the first row.
    counter_ = 0;
    pingTimer_.start();
}

void WirelessListController::hidden() {
    killing_ = true;
    pingTimer_.stop();
}

void WirelessListController::pingNext() {
    if (killing_) {
        qCInfo(lcReceivers).noquote() << QStringLiteral("Not pinging anymore");
        return;
    }
    // When the model offers no target for the counter, nothing is sent and the counter stays where
    // it is.
    if (const auto address = model_.pingTarget(counter_)) {
        ++counter_;
        ping(*address);
    }
}

void WirelessListController::ping(const QString& address) {
    // The signal goes out before the request, so observers see addresses in the order they were
    // pinged.
    emit pinged(address);
    pinger_(address);
}

void WirelessListController::pingResult(const QString& address, bool answered) {
    model_.setPingResult(address, answered);
}

void WirelessListController::addClicked() {
    if (const auto address = model_.addRow()) ping(*address);
}

void WirelessListController::removeRows(const QList<int>& rows) { model_.removeRowsAt(rows); }

QString WirelessListController::closeClicked() {
    // Falls back to the registry's own store, so the registry reads back exactly the list written
    // here.
    UserDefaults& defaults = defaults_ ? *defaults_ : registry_.environment().userDefaults();
    defaults.setValue(DefaultsKey::userIPs, DeviceIPEntry::listToVariant(model_.entries()));
    QString error;
    const bool stored = defaults.synchronize(&error);
    // The discovery pass runs even when writing failed, with the list the registry already holds.
    registry_.doDiscovery();
    return stored ? QString() : QStringLiteral("The receiver list could not be stored: %1").arg(error);
}

QString WirelessListController::saveAs(QString path) {
    // A path whose suffix is already the list extension, in any letter case, is kept; otherwise
    // the extension is appended.
    if (QFileInfo(path).suffix().compare(QLatin1String(IPListFile::kExtension), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".") + QLatin1String(IPListFile::kExtension);
    QString error;
    if (!IPListFile::write(path, model_.entries(), &error))
        return QStringLiteral("Could not save %1: %2").arg(QFileInfo(path).fileName(), error);
    return QStringLiteral("Saved %1 receivers to %2").arg(model_.entries().size()).arg(QFileInfo(path).fileName());
}

QString WirelessListController::load(const QString& path) {
    qCInfo(lcReceivers).noquote() << path;
    QString error;
    const auto read = IPListFile::read(path, &error);
    if (!read) return QStringLiteral("Could not load %1: %2").arg(QFileInfo(path).fileName(), error);
    // A successful read replaces every row; skipped rows are counted and the first problem is
    // quoted.
    model_.replaceAll(read->entries);
    QString line = QStringLiteral("Loaded %1 receivers").arg(read->entries.size());
    if (!read->problems.isEmpty())
        line += QStringLiteral(", skipped %1 rows (%2)").arg(read->problems.size()).arg(read->problems.first());
    return line;
}

QString WirelessListController::importCsv(const QString& path) {
    const IPListFile::CsvImport imported = IPListFile::importCsv(path);
    if (!imported.error.isEmpty())
        return QStringLiteral("Nothing imported from %1: %2").arg(QFileInfo(path).fileName(), imported.error);
    // The list as a whole holds at most DeviceIPEntry::kMaxRows receivers.
    const qsizetype room = std::max<qsizetype>(0, DeviceIPEntry::kMaxRows - model_.rowCount());
    const QList<DeviceIPEntry> taken = imported.entries.mid(0, room);
    model_.append(taken);
    QString line = QStringLiteral("Imported %1 receivers, skipped %2 rows").arg(taken.size()).arg(imported.skipped);
    // Rows the importer already cut off (leftOver) add to those dropped for lack of room.
    const qsizetype leftOut = imported.leftOver + imported.entries.size() - taken.size();
    if (leftOut > 0)
        line += QStringLiteral("; %1 more left out: the list holds at most %2 receivers")
                    .arg(leftOut)
                    .arg(DeviceIPEntry::kMaxRows);
    return line;
}

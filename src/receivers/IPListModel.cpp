/*
 * Shows the registry's receiver list as an editable three-column table and edits that list in
 * place through a reference kept for the model's life. Each change made here is wrapped in the
 * matching Qt insert, remove, reset or dataChanged notifications, so attached views stay in step.
 * Echo results are kept apart from the rows, in a set of canonical addresses that the ping column
 * reads. pingTarget supplies the next address to ping, and setPingResult records the answer.
 * Address edits go through DeviceIPEntry::make, so edited rows keep a parsed address.
 */
#include "IPListModel.h"

#include "receivers/ReceiverLog.h"
#include "receivers/ReceiverText.h"

#include <algorithm>

QString IPListModel::columnIdentifier(int column) {
    switch (column) {
        case AddressColumn: return QStringLiteral("IP");
        case TypeColumn: return QStringLiteral("DEVICE_TYPE");
        case PingColumn: return QStringLiteral("PING");
        default: return QString();
    }
}

QList<quint64> IPListModel::networkFamilies() {
    QList<quint64> list;
    // This relies on the family codes from ULX-D to Lectrosonics D2 being consecutive; each code
    // in that span is listable.
    for (quint64 code = WirelessDeviceTypeShureULXD; code <= WirelessDeviceTypeLectroD2; ++code) list.append(code);
    return list;
}

QString IPListModel::familyTitle(quint64 type) {
    static const char* const titles[] = {
        "Shure ULX-D / QLX-D", "Shure Axient", "Shure UHF-R",          "Sennheiser G3",        "Wisycom",
        "Sennheiser EM373-II", "Sony DWX",     "Lectrosonics Venue 2", "Shure Axient Digital", "Sennheiser EM 1046",
        "Sennheiser 6000",     "Beyerdynamic", "Sennheiser 9000",      "Wisycom 980",          "Lectrosonics D2",
    };
    // Titles are indexed by code, so 5 gives "Sennheiser EM373-II"; codes past the 15 titles read
    // "Type N".
    if (type < std::size(titles)) return QString::fromLatin1(titles[type]);
    return QStringLiteral("Type %1").arg(type);
}

IPListModel::IPListModel(QList<DeviceIPEntry>& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

int IPListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(list_.size()); }

int IPListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant IPListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= list_.size()) return {};
    const DeviceIPEntry& entry = list_[index.row()];
    switch (index.column()) {
        case AddressColumn:
            // The address is shown and edited as entered, not in canonical form.
            if (role == Qt::DisplayRole || role == Qt::EditRole) return entry.address;
            break;
        case TypeColumn:
            if (role == Qt::DisplayRole) return familyTitle(entry.type);
            // The editor gets the numeric code, which is what setData expects back.
            if (role == Qt::EditRole) return entry.type;
            break;
        case PingColumn:
            if (role == Qt::DisplayRole)
                return pingsReceived_.contains(entry.canonicalAddress()) ? QStringLiteral("OK") : QString();
            break;
        default: break;
    }
    return {};
}

QVariant IPListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case AddressColumn: return QStringLiteral("IP Address");
        case TypeColumn: return QStringLiteral("Receiver");
        case PingColumn: return QStringLiteral("Ping");
        default: return {};
    }
}

Qt::ItemFlags IPListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // The ping column is read-only; the other cells of a valid index are editable.
    if (index.isValid() && index.column() != PingColumn) f |= Qt::ItemIsEditable;
    return f;
}

bool IPListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    if (index.column() == AddressColumn) return setAddress(index.row(), value.toString());
    if (index.column() != TypeColumn) return false;
    if (index.row() >= list_.size()) {
        qCInfo(lcReceivers).noquote() << QStringLiteral("Not enough devices");
        return false;
    }
    bool ok = false;
    const qint64 code = value.toLongLong(&ok);
    // A value that is not a number is refused, and so is one that is not a listable code; a
    // negative code becomes huge as quint64 and is not found.
    if (!ok || !networkFamilies().contains(quint64(code))) return false;
    list_[index.row()].type = quint64(code);
    emit dataChanged(index, index);
    return true;
}

bool IPListModel::setAddress(int row, const QString& typed) {
    qCInfo(lcReceivers).noquote() << QStringLiteral("Editing IP  to %1 at row %2").arg(typed).arg(row);
    const QStringList parts = typed.split(QLatin1Char('.'));
    // The format is checked before the row, so a bad text on a bad row logs "Wrong format!!".
    if (parts.size() != 4) {
        qCInfo(lcReceivers).noquote() << QStringLiteral("Wrong format!!");
        return false;
    }
    if (row < 0 || row >= list_.size()) {
        qCInfo(lcReceivers).noquote() << QStringLiteral("Not enough devices");
        return false;
    }
    QStringList numbers;
    // Each part is rewritten through intValue, so "01" becomes "1" before make parses the whole
    // address.
    for (const QString& part : parts) numbers.append(QString::number(ReceiverText::intValue(part)));
    const auto entry = DeviceIPEntry::make(numbers.join(QLatin1Char('.')), qint64(list_[row].type));
    if (!entry) {
        qCInfo(lcReceivers).noquote() << QStringLiteral("Wrong format!!");
        return false;
    }
    // The whole entry is replaced: the rewritten text is stored and the family is kept.
    list_[row] = *entry;
    // The full row is signalled, because the ping column also depends on the address.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    emit addressAdded(entry->address);
    return true;
}

std::optional<QString> IPListModel::addRow() {
    DeviceIPEntry next;
    std::optional<QString> toPing;
    if (list_.isEmpty()) {
        // This literal parses and G3 is a known family, so make returns a row here.
        next = *DeviceIPEntry::make(QStringLiteral("192.168.0.1"), WirelessDeviceTypeSennheiserG3);
        toPing = next.address;
    } else {
        const DeviceIPEntry& last = list_.last();
        const QStringList parts = last.address.split(QLatin1Char('.'));
        const int lastPart = parts.size() == 4 ? ReceiverText::intValue(parts[3]) : 0;
        const QString address = parts.size() == 4 ? QStringLiteral("%1.%2.%3.%4")
                                                        .arg(parts[0], parts[1], parts[2])
                                                        .arg(lastPart >= 253 ? lastPart : lastPart + 1)
                                                  : last.address;
        const auto made = DeviceIPEntry::make(address, qint64(last.type));
        // If make refuses the address, the new row copies the last one and nothing is pinged.
        next = made ? *made : last;
        if (made && parts.size() == 4) toPing = next.address;
    }
    beginInsertRows({}, int(list_.size()), int(list_.size()));
    list_.append(next);
    endInsertRows();
    return toPing;
}

void IPListModel::removeRowsAt(QList<int> rows) {
    // Sorting descending and dropping duplicates means each removal leaves the rows still to be
    // removed at their indices. For example, [2, 5, 2] removes row 5, then row 2, and out-of-range
    // rows are passed over.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        if (row < 0 || row >= list_.size()) continue;
        beginRemoveRows({}, row, row);
        list_.removeAt(row);
        endRemoveRows();
    }
}

void IPListModel::replaceAll(const QList<DeviceIPEntry>& entries) {
    beginResetModel();
    list_ = entries;
    endResetModel();
}

void IPListModel::append(const QList<DeviceIPEntry>& entries) {
    // An empty append returns early, because an insert range whose last row is before its first is
    // not valid.
    if (entries.isEmpty()) return;
    beginInsertRows({}, int(list_.size()), int(list_.size() + entries.size() - 1));
    list_.append(entries);
    endInsertRows();
}

std::optional<QString> IPListModel::pingTarget(int counter) const {
    if (list_.isEmpty()) return std::nullopt;
    // The counter is taken modulo the row count, so with 3 rows counter 7 gives row 1.
    return list_[int(qint64(counter) % list_.size())].canonicalAddress();
}

void IPListModel::setPingResult(const QString& address, bool answered) {
    const auto number = ReceiverText::parseIPv4(address);
    if (!number) return;
    const QString key = ReceiverText::dottedIPv4(*number);
    // An unchanged result returns without any signal.
    if (answered == pingsReceived_.contains(key)) return;
    if (answered)
        pingsReceived_.insert(key);
    else
        pingsReceived_.remove(key);
    // Every row holding that number is refreshed, so duplicate rows of one address all update.
    for (int row = 0; row < list_.size(); ++row)
        if (list_[row].ipv4 == *number) emit dataChanged(index(row, PingColumn), index(row, PingColumn));
}

#pragma once

#include "receivers/DeviceIPEntry.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The receiver IP list as a table: address, receiver family and whether the address answered its
// last echo. Edits the list it is given (the registry's own) in place, so the receiver handlers
// see a change at their next pass.
//
// Thread contract: main thread only.
class IPListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { AddressColumn = 0, TypeColumn = 1, PingColumn = 2, ColumnCount = 3 };
    // The column identifiers of the table.
    static QString columnIdentifier(int column);
    // Families an operator can list (the network families, codes 0..14) and their titles.
    static QList<quint64> networkFamilies();
    static QString familyTitle(quint64 type);

    explicit IPListModel(QList<DeviceIPEntry>& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Address column: a dotted address of four parts (each part read as a number, so
    // 192.168.01.5 becomes 192.168.1.5); anything else is refused and the row keeps its address.
    // Type column: a family code from networkFamilies(). Both change only their own row.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Appends the next address after the last row (same family), or 192.168.0.1 of type G3 on an
    // empty list; returns the address to ping.
    std::optional<QString> addRow();
    void removeRowsAt(QList<int> rows);
    void replaceAll(const QList<DeviceIPEntry>& entries);
    void append(const QList<DeviceIPEntry>& entries);

    // The address to ping for a running counter (rows taken in turn), or nothing on an empty list.
    std::optional<QString> pingTarget(int counter) const;
    // An echo result: changes the ping column of every row with that address.
    void setPingResult(const QString& address, bool answered);
    bool answered(const QString& address) const { return pingsReceived_.contains(address); }

    const QList<DeviceIPEntry>& entries() const { return list_; }

signals:
    // An address edit was taken (the new address should be pinged at once).
    void addressAdded(const QString& address);

private:
    bool setAddress(int row, const QString& typed);

    QList<DeviceIPEntry>& list_;
    QSet<QString> pingsReceived_;  // canonical addresses
};

#pragma once

#include "receivers/WirelessDeviceType.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// One row of the receiver IP list: a receiver's network address and its family. Stored as a
// two-element array [dotted address text, family code] under "UserIPS" and in IP list files.
//
// Every row holds a parsed address: rows are compared by number, never by text, so
// "192.168.001.010" and "192.168.1.10" are the same receiver.
struct DeviceIPEntry {
    QString address;  // the text as the operator entered it
    quint64 type = WirelessDeviceTypeSennheiserG3;
    quint32 ipv4 = 0;

    // A row from an address text and a family code; nothing (and the reason) when the address is
    // not a dotted IPv4 address or the code is no known family.
    static std::optional<DeviceIPEntry> make(const QString& address, qint64 type, QString* error = nullptr);
    // A row from its stored form [address, type] (numbers read leniently).
    static std::optional<DeviceIPEntry> fromVariant(const QVariant& row, QString* error = nullptr);
    // The stored list; rows that do not read are left out and described in `problems`.
    // The most receivers a list holds: far more than a show can use (the console has 128 strips,
    // a receiver serves one to eight of them), few enough that polling them all never holds up
    // the client link or the engine.
    static constexpr qsizetype kMaxRows = 512;
    // The first kMaxRows usable rows; a problem names every row left out, and one line says when
    // the list was longer than that.
    static QList<DeviceIPEntry> listFromVariant(const QVariant& list, QStringList* problems = nullptr);
    // The message for a list cut to kMaxRows.
    static QString tooManyRowsMessage(qsizetype rows);
    static QVariantList listToVariant(const QList<DeviceIPEntry>& list);

    QVariantList toVariant() const;
    // The address in canonical dotted form ("192.168.1.10").
    QString canonicalAddress() const;

    bool operator==(const DeviceIPEntry& other) const { return ipv4 == other.ipv4 && type == other.type; }
};

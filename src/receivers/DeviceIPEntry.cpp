/*
 * Builds, reads and writes rows of the receiver IP list. make is the gate every row passes: it
 * parses the address and checks the family code. fromVariant checks the stored two-element form
 * and hands its parts to make, and listFromVariant runs fromVariant over a stored array. toVariant
 * and listToVariant write rows back as [address, code].
 */
#include "DeviceIPEntry.h"

#include "platform/PropertyList.h"
#include "receivers/ReceiverText.h"

std::optional<DeviceIPEntry> DeviceIPEntry::make(const QString& address, qint64 type, QString* error) {
    const auto parsed = ReceiverText::parseIPv4(address);
    if (!parsed) {
        // Only the first 64 characters of a bad address are quoted in the error.
        if (error) *error = QStringLiteral("\"%1\" is not an IPv4 address").arg(address.left(64));
        return std::nullopt;
    }
    if (!isKnownWirelessDeviceType(type)) {
        if (error) *error = QStringLiteral("%1 is not a receiver type").arg(type);
        return std::nullopt;
    }
    DeviceIPEntry entry;
    // The text is kept as entered, while comparison uses the parsed number below.
    entry.address = address;
    entry.type = quint64(type);
    entry.ipv4 = *parsed;
    return entry;
}

std::optional<DeviceIPEntry> DeviceIPEntry::fromVariant(const QVariant& row, QString* error) {
    const QVariantList items = row.toList();
    // Both list kinds are accepted; with a string list both elements are text, and
    // PropertyList::toInteger then reads the code from text.
    if (row.typeId() != QMetaType::QVariantList && row.typeId() != QMetaType::QStringList) {
        if (error) *error = QStringLiteral("row is not an array");
        return std::nullopt;
    }
    // Elements past the second are ignored; only fewer than two fails.
    if (items.size() < 2) {
        if (error) *error = QStringLiteral("row has %1 elements instead of 2").arg(items.size());
        return std::nullopt;
    }
    if (items[0].typeId() != QMetaType::QString) {
        if (error) *error = QStringLiteral("address is not text");
        return std::nullopt;
    }
    const auto type = PropertyList::toInteger(items[1]);
    if (!type) {
        if (error) *error = QStringLiteral("type is not a number");
        return std::nullopt;
    }
    return make(items[0].toString(), *type, error);
}

QList<DeviceIPEntry> DeviceIPEntry::listFromVariant(const QVariant& list, QStringList* problems) {
    QList<DeviceIPEntry> rows;
    // A missing value means no stored list, so the result is empty with no problem line.
    if (!list.isValid()) return rows;
    if (list.typeId() != QMetaType::QVariantList) {
        if (problems) problems->append(QStringLiteral("the list is not an array"));
        return rows;
    }
    const QVariantList items = list.toList();
    // Each row left out is described, up to a few; the rest are counted in one line.
    constexpr qsizetype kDescribedProblems = 20;
    qsizetype undescribed = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        // This is tested before each row is read, so once kMaxRows rows are taken the remaining
        // items are never inspected; the message gives the full item count, usable or not.
        if (rows.size() == kMaxRows) {
            if (problems) problems->append(tooManyRowsMessage(items.size()));
            break;
        }
        QString error;
        // The size test counts every line already in problems, including any the caller put there.
        // For example, 25 bad rows give 20 "row N" lines (N counts from 1) and then "5 more rows
        // left out".
        if (auto entry = fromVariant(items[i], &error))
            rows.append(*entry);
        else if (problems && problems->size() < kDescribedProblems)
            problems->append(QStringLiteral("row %1: %2").arg(i + 1).arg(error));
        else
            ++undescribed;
    }
    if (problems && undescribed > 0) problems->append(QStringLiteral("%1 more rows left out").arg(undescribed));
    return rows;
}

QString DeviceIPEntry::tooManyRowsMessage(qsizetype rows) {
    return QStringLiteral("the list holds %1 rows; only the first %2 receivers are used").arg(rows).arg(kMaxRows);
}

QVariantList DeviceIPEntry::listToVariant(const QList<DeviceIPEntry>& list) {
    QVariantList out;
    out.reserve(list.size());
    for (const DeviceIPEntry& e : list) out.append(QVariant(e.toVariant()));
    return out;
}

// The address is written as entered, not canonical, so a reread row shows the operator's text.
QVariantList DeviceIPEntry::toVariant() const { return {address, qint64(type)}; }

QString DeviceIPEntry::canonicalAddress() const { return ReceiverText::dottedIPv4(ipv4); }

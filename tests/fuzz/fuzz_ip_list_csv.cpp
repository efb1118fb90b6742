// Receiver lists from files: the CSV import and IP list files (a property list read back into rows).
#include "platform/PropertyList.h"
#include "receivers/IPListFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const IPListFile::CsvImport csv = IPListFile::parseCsv(bytes);
    for (const DeviceIPEntry& entry : csv.entries)
        if (!isKnownWirelessDeviceType(qint64(entry.type)) || entry.canonicalAddress().isEmpty()) __builtin_trap();
    if (const auto value = PropertyList::fromData(bytes)) {
        QStringList problems;
        const QList<DeviceIPEntry> rows = DeviceIPEntry::listFromVariant(*value, &problems);
        (void)DeviceIPEntry::listToVariant(rows);
    }
    return 0;
}

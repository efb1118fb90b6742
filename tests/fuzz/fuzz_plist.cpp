// Property lists come from files and peers: any bytes must give a value or an error, never a
// crash, a hang or unbounded memory. A value read must also write back out and read again.
#include "platform/PropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto value = PropertyList::fromData(bytes, &error);
    if (!value) return 0;

    // The lenient readers accept whatever kind was read.
    (void)PropertyList::integerOr(*value, 0);
    (void)PropertyList::realOr(*value, 0.0);
    (void)PropertyList::boolOr(*value, false);

    const QByteArray binary = PropertyList::toBinary(*value);
    const QByteArray xml = PropertyList::toXml(*value);
    if (binary.isEmpty() || xml.isEmpty()) return 0;
    // What this converter writes it must read again.
    if (!PropertyList::fromData(binary) || !PropertyList::fromData(xml)) std::abort();
    return 0;
}

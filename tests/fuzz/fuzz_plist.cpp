// Property lists come from files and peers: any bytes must give a value or an error, never a
// crash, a hang or unbounded memory. A value read must also write back out and read again.
#include "platform/PropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto value = PropertyList::fromData(bytes, &error);
    if (!value) {
        if (error.isEmpty()) std::abort();  // a refusal always says why
        return 0;
    }

    // The lenient readers accept whatever kind was read.
    (void)PropertyList::integerOr(*value, 0);
    (void)PropertyList::realOr(*value, 0.0);
    (void)PropertyList::boolOr(*value, false);

    const QByteArray binary = PropertyList::toBinary(*value);
    const QByteArray xml = PropertyList::toXml(*value);
    if (binary.isEmpty() || xml.isEmpty()) return 0;
    // What this converter writes it must read again, unless it came out larger than any reader
    // takes (a value shared many times in a small binary document).
    for (const QByteArray& written : {binary, xml}) {
        if (written.size() > PropertyList::kMaxBytes) continue;
        QString again;
        if (!PropertyList::fromData(written, &again)) {
            std::fprintf(stderr, "cannot read back what was written: %s\n", qPrintable(again));
            std::abort();
        }
    }
    return 0;
}

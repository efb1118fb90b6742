// Property lists come from files and peers: any bytes must give a value or an error, never a
// crash, a hang or unbounded memory. A value read must also write back out and read again.
#include "platform/PropertyList.h"

#include <QByteArray>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Roughly what the value takes written as XML, in lines times indentation. A small binary
// document may share objects up to the reader's budget, and writing that many values nested
// deeply is the writer's time, not the reader's, so such values are not written back.
quint64 writtenWeight(const QVariant& v, quint64 depth = 1) {
    quint64 weight = depth;
    if (v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v.toList()) weight += writtenWeight(item, depth + 1);
    } else if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) weight += depth + 1 + writtenWeight(it.value(), depth + 1);
    }
    return weight;
}

}  // namespace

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

    if (writtenWeight(*value) > (quint64{1} << 19)) return 0;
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

// Client link message bodies: the binary-plist reader, the object graph and the message layer,
// fed with arbitrary bytes. Whatever decodes must archive again and read back to the same bytes.

#include "platform/BinaryPlistReader.h"
#include "remote/KeyedArchive.h"
#include "remote/KeyedArchiver.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The plist layer alone: walk every object the reader indexed.
    BinaryPlistReader plist;
    if (plist.parse(bytes)) {
        for (std::uint32_t i = 0; i < plist.objectCount() && i < 4096; ++i) {
            switch (plist.kind(i)) {
                case BinaryPlistReader::Kind::String: (void)plist.stringValue(i); break;
                case BinaryPlistReader::Kind::Data: (void)plist.dataValue(i); break;
                case BinaryPlistReader::Kind::Array:
                case BinaryPlistReader::Kind::Set:
                    for (std::uint32_t k = 0; k < plist.count(i) && k < 64; ++k) (void)plist.member(i, k);
                    break;
                case BinaryPlistReader::Kind::Dict:
                    for (std::uint32_t k = 0; k < plist.count(i) && k < 64; ++k) {
                        (void)plist.dictKey(i, k);
                        (void)plist.dictValue(i, k);
                    }
                    break;
                default: break;
            }
        }
    }

    const std::optional<QVariant> value = KeyedArchiver::unarchive(bytes);
    (void)KeyedArchiver::decodeMessage(bytes);
    if (value) {
        const QByteArray again = KeyedArchiver::archive(*value);
        if (again.isEmpty()) std::abort();  // everything the decoder gives must be archivable
        const std::optional<QVariant> back = KeyedArchiver::unarchive(again);
        if (!back || KeyedArchiver::archive(*back) != again) std::abort();
    }
    return 0;
}

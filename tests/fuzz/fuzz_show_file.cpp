// Show files: the property-list reader, then both show parsers and the strip dictionaries of the
// strip list, as opening a file runs them. Every text that comes out is bounded.
#include "app/shell/ShowFile.h"
#include "core/ChannelStripModel.h"
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto root = PropertyList::fromData(bytes);
    if (!root) return 0;
    QString error;
    if (const auto show = ShowFile::parse(*root, &error)) {
        for (const QVariantMap& entry : show->chanList.entries()) {
            const ChannelStripModel model(entry);
            if (model.name().size() > PropertyList::kMaxFileTextLength) __builtin_trap();
            (void)model.property();
        }
    }
    if (const auto first = ShowFile::parseFirstVersion(*root, &error)) {
        for (const ShowFile::FirstVersionStrip& strip : first->strips)
            if (strip.name.size() > PropertyList::kMaxFileTextLength) __builtin_trap();
    }
    return 0;
}

// Preferences files: the property-list reader, then the check of every part and key, as an
// import runs them. What the check accepts must pass the check again unchanged (the values are
// normalised once), and no accepted text is longer than its field allows.
#include "core/PreferencesSchema.h"
#include "platform/PropertyList.h"

#include <cstddef>
#include <cstdint>

namespace {

void recheck(PreferencesSchema::Part part, const std::optional<QVariantMap>& accepted) {
    if (!accepted) return;
    const PreferencesSchema::Check again = PreferencesSchema::checkPart(part, *accepted);
    if (!again.ok() || !again.ignored.isEmpty()) __builtin_trap();
    for (auto it = accepted->cbegin(); it != accepted->cend(); ++it) {
        const PreferencesSchema::Field* f = PreferencesSchema::field(part, it.key());
        if (!f) __builtin_trap();
        if (f->maxLength >= 0 && it.value().typeId() == QMetaType::QString &&
            it.value().toString().size() > f->maxLength)
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto root = PropertyList::fromData(bytes);
    if (!root) return 0;
    const PreferencesSchema::Check check = PreferencesSchema::checkFile(*root);
    if (!check.ok()) return 0;
    recheck(PreferencesSchema::Part::General, check.general);
    recheck(PreferencesSchema::Part::Chat, check.chat);
    recheck(PreferencesSchema::Part::Color, check.color);
    return 0;
}

/*
 * Checks the chat settings form and reads chat triggers out of MIDI messages.
 * checkChatSettingsFields records every field error under the field's key and fills in the parsed
 * values only when there are none. An over-long name or custom message still passes while it
 * equals the stored one. chatTriggerFromMidi gives a trigger list only when all four MIDI values
 * convert to integers and isMidiTrigger accepts them.
 */
#include "app/chat/ChatSettingsFields.h"

#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"

#include <cmath>

namespace {

// A number as typed: in the locale's own form (its decimal comma, no group separators), else
// with a decimal point. None for anything else.
std::optional<double> numberOf(const QString& text, const QLocale& locale) {
    // The locale form is tried first, then the C form, both refusing group separators: "1,000"
    // fails under an English locale instead of reading as 1000, while "1.5" under a German locale
    // still parses through the C fallback.
    QLocale local = locale;
    local.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double value = local.toDouble(text, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        value = c.toDouble(text, &ok);
    }
    // Non-finite results are refused, so the range checks that follow only see real numbers.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<qlonglong> midiValue(const QVariant& v) {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

}  // namespace

ChatSettingsCheck checkChatSettingsFields(const ChatSettingsFields& fields, const QLocale& locale) {
    using F = ChatSettingsFields;
    ChatSettingsCheck check;
    ChatSettingsValues values;
    values.fields = fields;

    if (fields.chatUsername.trimmed().isEmpty()) {
        check.errors.append({QStringLiteral("chatUsername"), QStringLiteral("The chat name must not be empty.")});
    } else if (fields.chatUsername.size() > F::kMaxChatNameLength && fields.chatUsername != fields.storedChatUsername) {
        check.errors.append(
            {QStringLiteral("chatUsername"),
             QStringLiteral("The chat name must be at most %1 characters.").arg(F::kMaxChatNameLength)});
    }

    const QString timeout = fields.flashTimeout.trimmed();
    // An empty close time is not an error and assigns no flash timeout.
    if (!timeout.isEmpty()) {
        const std::optional<double> seconds = numberOf(timeout, locale);
        // Only the upper bound is an error; the assignment below turns "-3" into 0 and "2.9" into
        // 2.
        if (!seconds || *seconds > F::kMaxFlashTimeout) {
            check.errors.append({QStringLiteral("flashTimeout"),
                                 QStringLiteral("The notifier close time must be a number of seconds from 0 to %1.")
                                     .arg(F::kMaxFlashTimeout)});
        } else {
            // Whole seconds; a negative time means the notifier stays open.
            values.flashTimeout = *seconds <= 0 ? 0 : int(std::trunc(*seconds));
        }
    }

    for (int k = 1; k <= ChatSettingsDictionary::kCustomMessages; ++k) {
        // Message k sits at the slot that customMessageOfField(k) names, counted from 1, hence the
        // minus one.
        const size_t n = size_t(customMessageOfField(k) - 1);
        const QString& text = fields.customMessages[n];
        if (text.size() > F::kMaxCustomMessageLength && text != fields.storedCustomMessages[n])
            check.errors.append({QStringLiteral("chat%1").arg(k),
                                 QStringLiteral("The custom message of F%1 must be at most %2 characters.")
                                     .arg(k)
                                     .arg(F::kMaxCustomMessageLength)});
    }

    if (fields.fontSize < 0 || fields.fontSize >= F::kSizeItems)
        check.errors.append({QStringLiteral("fontSize"), QStringLiteral("Please choose a text size.")});
    if (fields.buttonSize < 0 || fields.buttonSize >= F::kSizeItems)
        check.errors.append({QStringLiteral("buttonSize"), QStringLiteral("Please choose a button size.")});

    // A check that has errors carries no values.
    if (check.errors.isEmpty()) check.values = std::move(values);
    return check;
}

std::optional<QVariantList> chatTriggerFromMidi(const QVariantMap& message) {
    const auto channel = midiValue(message.value(NotificationKey::kChannel));
    const auto command = midiValue(message.value(NotificationKey::kCommand));
    const auto byte1 = midiValue(message.value(NotificationKey::kByte1));
    const auto byte2 = midiValue(message.value(NotificationKey::kByte2));
    if (!channel || !command || !byte1 || !byte2 || !isMidiTrigger(*channel, *command, *byte1, *byte2))
        return std::nullopt;
    return QVariantList{int(*channel), int(*command), int(*byte1), int(*byte2)};
}

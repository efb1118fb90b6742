#include "core/MidiTrigger.h"

std::optional<QVariantMap> snapshotReceivedInfo(const MidiMessage& m) {
    // Data bytes without a status byte, system-exclusive data (0xF0, 0xF7) and the messages
    // that run by themselves (real-time 0xF8 to 0xFF, time-code quarter frames 0xF1) are never
    // triggers.
    if (m.status < 0x80 || m.status == 0xF0 || m.status == 0xF7 || isMidiTimingMessage(m.status)) return std::nullopt;
    const int command = m.status & 0xF0;
    const int channel = m.status & 0x0F;
    if (command == 0xB0 && m.byte2 == 127) return std::nullopt;
    return QVariantMap{{NotificationKey::kByte1, int(m.byte1)},
                       {NotificationKey::kByte2, int(m.byte2)},
                       {NotificationKey::kChannel, channel},
                       {NotificationKey::kCommand, command}};
}

bool isMidiTrigger(qint64 channel, qint64 command, qint64 byte1, qint64 byte2) {
    const auto within = [](qint64 v, qint64 low, qint64 high) { return v >= low && v <= high; };
    return within(channel, 0, 15) && within(command, 128, 240) && command % 16 == 0 && within(byte1, 0, 127) &&
           within(byte2, 0, 127);
}

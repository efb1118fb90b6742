#pragma once

#include "core/MidiSourceHost.h"
#include "core/NotificationNames.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The filter of the MIDI input: the "snapshotReceived" userInfo for a message that passes, nothing
// for one that is dropped (the bypass is not part of it). A control change with value 127 is
// dropped; so are data bytes without a status byte, system-exclusive data and the messages that
// run by themselves (isMidiTimingMessage: clock, active sensing and the other real-time messages,
// and time-code quarter frames, which arrive many times a second and must never become a
// trigger). Everything else passes, the other system messages included.
std::optional<QVariantMap> snapshotReceivedInfo(const MidiMessage& message);

// A MIDI trigger (stored as [channel, command, byte1, byte2]) is four MIDI values: channel 0..15,
// command a status kind 128..240 (a multiple of 16), data bytes 0..127.
bool isMidiTrigger(qint64 channel, qint64 command, qint64 byte1, qint64 byte2);

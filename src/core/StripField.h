#pragma once

#include <QFlags>

// What of a strip changed.
enum class StripField : unsigned {
    // The solo state (ChannelStripState::channelState).
    SoloState = 1u << 0,
    // The hard mute.
    HardMute = 1u << 1,
    // A mic-check record (checked, needs checking, user, time, note).
    MicCheck = 1u << 2,
    // The whole strip as shown: it was made or loaded, or the display settings it is drawn with
    // changed.
    Appearance = 1u << 3,
};
Q_DECLARE_FLAGS(StripFields, StripField)
Q_DECLARE_OPERATORS_FOR_FLAGS(StripFields)

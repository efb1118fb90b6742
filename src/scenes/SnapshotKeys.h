#pragma once

#include <QString>

// Keys of the dictionary form of a snapshot (show files, "Snapshot" client message).
namespace SnapshotKeys {
inline constexpr QLatin1StringView kTitle{"title"};
inline constexpr QLatin1StringView kOrderIndex{"orderIndex"};
inline constexpr QLatin1StringView kMidiB1{"midiB1"};
inline constexpr QLatin1StringView kMidiB2{"midiB2"};
inline constexpr QLatin1StringView kMidiCommand{"midiCommand"};
inline constexpr QLatin1StringView kMidiChannel{"midiChannel"};
inline constexpr QLatin1StringView kGroupNames{"groupNames"};
inline constexpr QLatin1StringView kChannelSettings{"channelSettings"};
// Keys of one membership inside "channelSettings".
inline constexpr QLatin1StringView kCsID{"csID"};
inline constexpr QLatin1StringView kGroupIndex{"groupIndex"};
}  // namespace SnapshotKeys

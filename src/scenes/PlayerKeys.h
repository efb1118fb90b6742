#pragma once

#include <QString>

// Keys of the dictionary form of a player (user defaults, player files, "NewPlayer" message) and
// of one entry of a client's "ExistingPlayers" list.
namespace PlayerKeys {
inline constexpr QLatin1StringView kName{"Name"};
inline constexpr QLatin1StringView kRoleName{"RoleName"};
inline constexpr QLatin1StringView kImage{"Image"};
inline constexpr QLatin1StringView kComments{"Comments"};
inline constexpr QLatin1StringView kVersion{"Version"};
inline constexpr QLatin1StringView kCompressed{"Compressed"};
inline constexpr QLatin1StringView kScaled{"Scaled"};

inline constexpr QLatin1StringView kDisplayName{"DisplayName"};

// User-defaults entry holding the cast list.
inline constexpr QLatin1StringView kDefaultsPlayers{"players"};
}  // namespace PlayerKeys

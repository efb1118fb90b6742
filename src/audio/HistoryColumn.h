#pragma once

#include "core/ClientCommands.h"

#include <QString>

#include <array>
#include <cstdint>

// One 0.1 s column of a level history: byte p belongs to the strip at position p of the strip
// list (at most 128 strips). Positions without a strip keep whatever they last held.
inline constexpr int kHistoryColumnBytes = 128;
using HistoryColumn = std::array<std::uint8_t, kHistoryColumnBytes>;

// The seven histories of the level-history store, in the order they are queued, drained and sent.
enum LevelHistoryKind : int {
    LevelHistoryKindLevel = 0,  // LevelCode of the strip's audio
    LevelHistoryKindRf,  // receiver RF, percent
    LevelHistoryKindRfA,  // antenna A RF, percent
    LevelHistoryKindRfB,  // antenna B RF, percent
    LevelHistoryKindRfDiv,  // active diversity branches: 0 none, 1 A, 2 B, 3 both
    LevelHistoryKindAlert,  // AlertMark
    LevelHistoryKindQl,  // audio-link quality
};
inline constexpr int kLevelHistoryKinds = 7;

// Byte of the alert history.
enum AlertMark : std::uint8_t {
    AlertMarkNone = 0,
    AlertMarkSignalCondition = 1,  // a signal-condition alert was raised on the strip
    AlertMarkOperator = 2,  // the operator's marker
};

// The client messages that carry history columns ({"Command", "Value": the slot's column}).
namespace LevelHistoryMessage {
// The Command that carries a kind's columns; empty for the alert history, which is never sent.
// (The level column also goes out as ClientCommand::kQualityLevelData with the quality bytes.)
inline QString commandFor(LevelHistoryKind kind) {
    switch (kind) {
        case LevelHistoryKindLevel: return ClientCommand::kLevelData;
        case LevelHistoryKindRf: return ClientCommand::kRfLevelData;
        case LevelHistoryKindRfA: return ClientCommand::kRfLevelDataA;
        case LevelHistoryKindRfB: return ClientCommand::kRfLevelDataB;
        case LevelHistoryKindRfDiv: return ClientCommand::kRfLevelDataDiv;
        case LevelHistoryKindAlert: return QString();
        case LevelHistoryKindQl: return ClientCommand::kQLData;
    }
    return QString();
}
}  // namespace LevelHistoryMessage

// Value reported by a receiver -> history byte: its low byte, as the client stations read it.
// -1 ("not reported") becomes 255, an RF of 102 % stays 102 and a negative RSSI percent such as
// -10 becomes 246 (a signed byte, as the history views read it). The views limit what they draw.
inline constexpr std::uint8_t receiverValueToColumnByte(int value) {
    return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
}

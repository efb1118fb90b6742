#pragma once

#include <QString>

// The 13 columns of the strip tables (the strip list editor's and the one-strip editor's), in
// their order, and the identifier each is known by ("name", "channelEnabled", ...).
namespace StripColumns {

enum Column {
    kName,
    kChannelEnabled,
    kPlayer,
    kInputChannel,
    kWireless,
    kRf,
    kScp,
    kAutoSolo,
    kAudioHistory,
    kLink,
    kPan,
    kGain,
    kPanel,
    kColumnCount
};

// The column's identifier; empty outside the columns.
inline QString identifier(int column) {
    static const char* const kIdentifiers[kColumnCount] = {
        "name",     "channelEnabled", "player", "inputChannel", "wireless", "rf",   "scp",
        "autoSolo", "audioHistory",   "link",   "pan",          "gain",     "panel"};
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kIdentifiers[column]) : QString();
}

}  // namespace StripColumns

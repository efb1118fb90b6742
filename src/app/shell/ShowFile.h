#pragma once

#include "core/CheckedStripList.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Show files: "klf2" (an XML property list whose root dictionary holds the strips, the client
// slots, the snapshots and the monitor pair) and the first version "klf" (strips and group
// names only), read only to be converted. Files written by earlier versions on other systems
// open: XML or binary, any kind of number where a number is expected.
//
// Reading parses and checks the whole file before anything of the live show changes; a file that
// is not a show is refused with the reason.
namespace ShowFile {

inline constexpr int kMaxStrips = 128;
inline constexpr int kFirstGroup = 1;
inline constexpr int kLastGroup = 8;

inline const QString kExtension = QStringLiteral("klf2");
inline const QString kFirstVersionExtension = QStringLiteral("klf");

namespace Key {
inline const QString kChanList = QStringLiteral("chanList");
inline const QString kOutputChannel = QStringLiteral("outputChannel");
inline const QString kInputDeviceUID = QStringLiteral("inputDeviceUID");
inline const QString kOutputDeviceUID = QStringLiteral("outputDeviceUID");
inline const QString kClients = QStringLiteral("clients");
inline const QString kSelectedSnapshot = QStringLiteral("selectedSnapshot");
inline const QString kPlayerOpen = QStringLiteral("playerOpen");
inline const QString kChatOpen = QStringLiteral("chatOpen");
inline const QString kSnapshots = QStringLiteral("snapshots");
inline const QString kGroupList = QStringLiteral("groupList");
inline const QString kGroupName = QStringLiteral("groupName");
inline const QString kChannelName = QStringLiteral("channelName");
inline const QString kChannelPan = QStringLiteral("channelPan");
inline const QString kRfDisabled = QStringLiteral("rfDisabled");
inline const QString kDetectionDisabled = QStringLiteral("detectionDisabled");
inline const QString kDeviceName = QStringLiteral("deviceName");
inline const QString kGroupIndex = QStringLiteral("groupIndex");
inline const QString kChannelSettings = QStringLiteral("channelSettings");
}  // namespace Key

// What a "klf2" file gives to the live show. Keys of the wrong kind count as missing.
struct Show {
    CheckedStripList chanList;  // at most kMaxStrips dictionaries
    qint64 outputChannel = 0;
    std::optional<QVariantList> clients;
    std::optional<qint64> selectedSnapshot;
    std::optional<QVariantList> snapshots;  // memberships outside groups 1..8 taken out
    // What was left out (strips over the cap, memberships of unknown groups); shown to the operator.
    QStringList notes;
};

// One strip of a first-version file.
struct FirstVersionStrip {
    QString name;
    int pan = 0;
    bool rfWarnEnabled = true;
    bool scpEnabled = true;
    QString wirelessName;
    int group = 0;  // 1..8, 0 for none
};

struct FirstVersionShow {
    QStringList groupNames;
    QList<FirstVersionStrip> strips;  // position = audio input
    QStringList notes;
};

// Parses a file's root value; nothing and the reason when it is not a show.
std::optional<Show> parse(const QVariant& root, QString* error);
std::optional<FirstVersionShow> parseFirstVersion(const QVariant& root, QString* error);
// Reads and parses a file.
std::optional<Show> read(const QString& path, QString* error);
std::optional<FirstVersionShow> readFirstVersion(const QString& path, QString* error);
// Writes the dictionary as an XML property list, atomically: on failure the file on disk is
// unchanged and `error` says why.
bool write(const QString& path, const QVariantMap& show, QString* error);

// The file name without folder and extension.
QString documentName(const QString& path);
bool isFirstVersion(const QString& path);

}  // namespace ShowFile

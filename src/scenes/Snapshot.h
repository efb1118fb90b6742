#pragma once

#include "scenes/ChannelSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>

// One scene of the show: a title, a MIDI trigger, the names of the groups and the strips that
// belong to each group.
//
// groupNames: entry 0 stands for no group and is never shown; entries 1 to 8 name groups 1 to 8.
// Snapshots made by the list and snapshots read from dictionaries always hold at least nine
// names; use groupName() where an index may be out of range.
//
// Thread contract: main thread only.
class Snapshot {
public:
    static constexpr int kGroupNameCount = 9;

    // Title of a snapshot made by the list.
    static QString defaultTitle();
    // The name a group gets when nothing else names it: "Gr <index>".
    static QString defaultGroupName(int index);
    // "Gr 0" to "Gr 8".
    static QStringList defaultGroupNames();

    Snapshot() = default;

    const QString& title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }

    qint32 orderIndex() const { return orderIndex_; }
    void setOrderIndex(qint32 v) { orderIndex_ = v; }

    // MIDI trigger: status byte with the lower four bits cleared, its channel (0 to 15; 16 never
    // matches a message) and the two data bytes.
    qint32 midiCommand() const { return midiCommand_; }
    void setMidiCommand(qint32 v) { midiCommand_ = v; }
    qint32 midiChannel() const { return midiChannel_; }
    void setMidiChannel(qint32 v) { midiChannel_ = v; }
    qint32 midiB1() const { return midiB1_; }
    void setMidiB1(qint32 v) { midiB1_ = v; }
    qint32 midiB2() const { return midiB2_; }
    void setMidiB2(qint32 v) { midiB2_ = v; }

    const QStringList& groupNames() const { return groupNames_; }
    void setGroupNames(const QStringList& names) { groupNames_ = names; }
    void setGroupName(int index, const QString& name);
    // The name at that index, or an empty string when the list has no such entry.
    QString groupName(int index) const;

    const QList<ChannelSettings>& channelSettings() const { return channelSettings_; }
    void setChannelSettings(const QList<ChannelSettings>& entries) { channelSettings_ = entries; }
    void addChannelSettings(const ChannelSettings& entry) { channelSettings_.append(entry); }
    // Removes the membership at that index of channelSettings() (the list keeps its capacity).
    void removeChannelSettingsAt(qsizetype index) { channelSettings_.removeAt(index); }

    // Dictionary form: every field under its key ("title", "orderIndex", "midiB1", "midiB2",
    // "midiCommand", "midiChannel", "groupNames", "channelSettings" [{"csID", "groupIndex"}]).
    QVariantMap property() const;

    // Reads the dictionary form. Any value may be missing or of the wrong kind: numbers read as 0,
    // the title as defaultTitle(), memberships that are not dictionaries are dropped, and the
    // group names are padded to nine with defaultGroupName() (a name that is not a string takes
    // the default name of its position). A value that is not a dictionary reads as an empty one.
    static std::shared_ptr<Snapshot> fromProperty(const QVariant& dictionary);

private:
    QString title_;
    qint32 orderIndex_ = 0;
    qint32 midiCommand_ = 0;
    qint32 midiChannel_ = 0;
    qint32 midiB1_ = 0;
    qint32 midiB2_ = 0;
    QStringList groupNames_;
    QList<ChannelSettings> channelSettings_;
};

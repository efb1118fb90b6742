#pragma once

#include <QtGlobal>

#include <optional>

// One group membership of a snapshot: a strip (by csID) belongs to a group.
//
// Entries are values: a membership is changed by removing an entry and adding a new one, so two
// snapshots holding equal entries never affect each other.
class ChannelSettings {
public:
    static constexpr int kFirstGroup = 1;
    static constexpr int kLastGroup = 8;

    ChannelSettings() = default;
    ChannelSettings(qint64 csID, qint32 groupIndex) : csID_(csID), groupIndex_(groupIndex) {}

    qint64 csID() const { return csID_; }
    void setCsID(qint64 csID) { csID_ = csID; }

    // The group number as stored. Files and client messages may hold any number here; it is kept
    // as read so that it is written back unchanged.
    qint32 groupIndex() const { return groupIndex_; }
    void setGroupIndex(qint32 groupIndex) { groupIndex_ = groupIndex; }

    // The group number when it names one of the eight groups, nothing otherwise. Code that indexes
    // group tables, names or buttons by the group goes through this.
    std::optional<int> validGroup() const {
        if (groupIndex_ < kFirstGroup || groupIndex_ > kLastGroup) return std::nullopt;
        return groupIndex_;
    }
    bool hasValidGroup() const { return validGroup().has_value(); }

    bool operator==(const ChannelSettings&) const = default;

private:
    qint64 csID_ = 0;
    qint32 groupIndex_ = 0;
};

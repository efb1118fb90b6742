#pragma once

#include "core/ColorHelper.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <array>

// State of one of the eight solo groups.
enum GroupState : quint64 {
    GroupStateOff = 0,
    GroupStateOn = 1,
    GroupStateHard = 2,
};

// The states of groups 1 to 8 as one value: what a client slot keeps, and the form clients
// receive in "GroupStates". Group numbers outside 1..8 read as off and are never stored, so a
// number that came from a show file or a client cannot reach past the eight entries.
class GroupStates {
public:
    static constexpr int kGroupCount = 8;

    static bool isGroup(qint64 group) { return group >= 1 && group <= kGroupCount; }

    // A click: off -> on, on -> off, anything else unchanged.
    static quint64 afterClick(quint64 state);
    // A long click: off or on -> hard, hard -> off, anything else unchanged.
    static quint64 afterLongClick(quint64 state);

    quint64 state(qint64 group) const { return isGroup(group) ? values_[size_t(group - 1)] : GroupStateOff; }
    void setState(qint64 group, quint64 state) {
        if (isGroup(group)) values_[size_t(group - 1)] = state;
    }
    // Every group that is on goes off; hard groups stay.
    void switchOnGroupsOff(qint64 except = 0);
    void clear() { values_.fill(GroupStateOff); }

    // Eight unsigned numbers, group 1 first.
    QVariantList toVariantList() const;

    bool operator==(const GroupStates&) const = default;

private:
    std::array<quint64, kGroupCount> values_{};
};

// The console's eight group buttons as data: each group's state, name, colour and whether its
// button is shown. The strip rules change it; the group-button views show it and follow
// groupChanged. A new model has every group off, named "Gr 1" .. "Gr 8", in the colours of
// groups 1 to 8 and shown.
//
// Thread contract: main thread only.
class GroupButtonsModel : public QObject {
    Q_OBJECT
public:
    struct Group {
        quint64 state = GroupStateOff;
        QString name;
        RgbaColor color;
        bool visible = true;
    };

    explicit GroupButtonsModel(QObject* parent = nullptr);
    // Colours of groups 1 to 8 from the palette.
    explicit GroupButtonsModel(const ColorHelper& palette, QObject* parent = nullptr);

    // Group numbers 1..8; anything else reads as an off, unnamed, hidden group and is not stored.
    quint64 state(qint64 group) const { return GroupStates::isGroup(group) ? groups_[size_t(group - 1)].state : 0; }
    void setState(qint64 group, quint64 state);
    QString groupName(qint64 group) const;
    void setGroupName(qint64 group, const QString& name);
    RgbaColor color(qint64 group) const;
    void setColor(qint64 group, const RgbaColor& color);
    bool isVisible(qint64 group) const;
    void setVisible(qint64 group, bool visible);

    // The eight states, in button order.
    GroupStates states() const;
    // Every button takes its group's state.
    void setStates(const GroupStates& states);

signals:
    // Any field of the group changed.
    void groupChanged(int group);

private:
    std::array<Group, GroupStates::kGroupCount> groups_;
};

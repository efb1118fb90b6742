/*
 * Holds the eight solo-group states as plain values with their click transitions.
 * GroupButtonsModel mirrors those states alongside each button's name, colour and visibility.
 * Every accessor checks the group number with GroupStates::isGroup before indexing. Each model
 * setter emits groupChanged only when the stored field actually changes.
 */
#include "core/GroupStates.h"

quint64 GroupStates::afterClick(quint64 state) {
    // A plain click never leaves the hard state; only a long click turns a hard group off.
    if (state == GroupStateOff) return GroupStateOn;
    if (state == GroupStateOn) return GroupStateOff;
    return state;
}

quint64 GroupStates::afterLongClick(quint64 state) {
    if (state == GroupStateOff || state == GroupStateOn) return GroupStateHard;
    if (state == GroupStateHard) return GroupStateOff;
    return state;
}

void GroupStates::switchOnGroupsOff(qint64 except) {
    // The default except of 0 names no group, so every group that is on goes off, and hard groups
    // are untouched.
    for (int g = 1; g <= kGroupCount; ++g) {
        if (g != except && state(g) == GroupStateOn) setState(g, GroupStateOff);
    }
}

QVariantList GroupStates::toVariantList() const {
    QVariantList list;
    list.reserve(kGroupCount);
    // Values are passed as stored, so a state outside 0..2 reaches clients unchanged.
    for (quint64 v : values_) list.append(QVariant::fromValue<quint64>(v));
    return list;
}

GroupButtonsModel::GroupButtonsModel(QObject* parent) : GroupButtonsModel(ColorHelper::sharedInstance(), parent) {}

// Each colour comes from palette.colorForGroup, so a user "groupColors" entry for that slot
// overrides the built-in colour. Later palette changes do not update the model.
GroupButtonsModel::GroupButtonsModel(const ColorHelper& palette, QObject* parent) : QObject(parent) {
    for (int g = 1; g <= GroupStates::kGroupCount; ++g) {
        Group& group = groups_[size_t(g - 1)];
        group.name = QStringLiteral("Gr %1").arg(g);
        group.color = palette.colorForGroup(g);
    }
}

void GroupButtonsModel::setState(qint64 group, quint64 state) {
    if (!GroupStates::isGroup(group)) return;
    Group& g = groups_[size_t(group - 1)];
    if (g.state == state) return;
    g.state = state;
    emit groupChanged(int(group));
}

QString GroupButtonsModel::groupName(qint64 group) const {
    return GroupStates::isGroup(group) ? groups_[size_t(group - 1)].name : QString();
}

void GroupButtonsModel::setGroupName(qint64 group, const QString& name) {
    if (!GroupStates::isGroup(group)) return;
    Group& g = groups_[size_t(group - 1)];
    if (g.name == name) return;
    g.name = name;
    emit groupChanged(int(group));
}

RgbaColor GroupButtonsModel::color(qint64 group) const {
    return GroupStates::isGroup(group) ? groups_[size_t(group - 1)].color : RgbaColor{};
}

void GroupButtonsModel::setColor(qint64 group, const RgbaColor& color) {
    if (!GroupStates::isGroup(group)) return;
    Group& g = groups_[size_t(group - 1)];
    if (g.color == color) return;
    g.color = color;
    emit groupChanged(int(group));
}

bool GroupButtonsModel::isVisible(qint64 group) const {
    return GroupStates::isGroup(group) && groups_[size_t(group - 1)].visible;
}

void GroupButtonsModel::setVisible(qint64 group, bool visible) {
    if (!GroupStates::isGroup(group)) return;
    Group& g = groups_[size_t(group - 1)];
    if (g.visible == visible) return;
    g.visible = visible;
    emit groupChanged(int(group));
}

GroupStates GroupButtonsModel::states() const {
    GroupStates s;
    for (int g = 1; g <= GroupStates::kGroupCount; ++g) s.setState(g, groups_[size_t(g - 1)].state);
    return s;
}

// Each group goes through setState, so only groups whose state differs emit groupChanged, one
// signal each.
void GroupButtonsModel::setStates(const GroupStates& states) {
    for (int g = 1; g <= GroupStates::kGroupCount; ++g) setState(g, states.state(g));
}

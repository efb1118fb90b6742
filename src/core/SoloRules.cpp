/*
 * Solo transitions on a strip list: a click or long click computes the strip's new state, copies
 * it to the linked strips, runs the auto-solo rule over the whole list, and announces last. Each
 * change is a store to the strip's channel state followed by an announcement, either at once
 * (setState) or at the end of the step.
 */
#include "core/SoloRules.h"

#include "core/ChannelStripKeys.h"

#include <algorithm>

namespace SoloRules {

// An auto-solo strip becomes a plain solo, just as an off strip does; hard solos and unknown
// values come back unchanged, so a short click never releases a hard solo.
quint64 afterClick(quint64 state) {
    switch (state) {
        case ChannelSoloStateOff:
        case ChannelSoloStateAutoSolo: return ChannelSoloStateSolo;
        case ChannelSoloStateSolo: return ChannelSoloStateOff;
        default: return state;
    }
}

// A second long click on either hard state, the group form included, returns the strip to off.
quint64 afterLongClick(quint64 state) {
    switch (state) {
        case ChannelSoloStateOff:
        case ChannelSoloStateSolo:
        case ChannelSoloStateAutoSolo: return ChannelSoloStateHardSolo;
        case ChannelSoloStateHardSolo:
        case ChannelSoloStateHardSoloGroup: return ChannelSoloStateOff;
        default: return state;
    }
}

bool isLinkName(const QString& linkGroup) {
    return !linkGroup.isEmpty() && linkGroup != ChannelStripKeys::kNoLinkGroup;
}

// The strip is skipped by address, not by csID, so another entry with the same csID still counts
// as linked.
ChannelStripList findLinkedControllers(const ChannelStripController& strip, const ChannelStripList& list) {
    ChannelStripList linked;
    const QString name = strip.model().linkGroup();
    if (!isLinkName(name)) return linked;
    for (const auto& c : list) {
        if (c.get() != &strip && c->model().linkGroup() == name) linked.push_back(c);
    }
    return linked;
}

void announce(ChannelStripController& strip) { strip.changed(StripField::SoloState); }

// The state is stored before the announcement, so whatever the announcement triggers reads the new
// value.
void setState(ChannelStripController& strip, quint64 state) {
    strip.state().setChannelState(state);
    announce(strip);
}

bool updateAutoSolos(ChannelStripList& list, bool hardSoloMutesAutoSolo) {
    if (hardSoloMutesAutoSolo) {
        // Plain, hard and hard-group solo all count as muting; only off and auto-solo do not.
        const bool muted = std::any_of(list.begin(), list.end(), [](const auto& c) {
            const quint64 s = c->state().channelState();
            return s != ChannelSoloStateOff && s != ChannelSoloStateAutoSolo;
        });
        if (muted) {
            for (const auto& c : list) {
                if (isAutoSolo(c->state().channelState())) setState(*c, ChannelSoloStateOff);
            }
            return false;
        }
        // With no solo active, every strip is rewritten and announced, even when unchanged. For
        // example, two marked strips, one already in 4 and one in 0, give YES.
        bool entered = false;
        for (const auto& c : list) {
            if (c->model().autoSolo()) {
                entered |= !isAutoSolo(c->state().channelState());
                c->state().setChannelState(ChannelSoloStateAutoSolo);
            } else {
                c->state().setChannelState(ChannelSoloStateOff);
            }
            announce(*c);
        }
        return entered;
    }

    // Here a hard solo does not mute auto-solo. A marked strip is set to auto-solo from any state
    // while no plain solo exists, and is announced on every call.
    const bool plainSolo =
        std::any_of(list.begin(), list.end(), [](const auto& c) { return isSolo(c->state().channelState()); });
    for (const auto& c : list) {
        if (!c->model().autoSolo()) continue;
        if (!plainSolo) {
            setState(*c, ChannelSoloStateAutoSolo);
        } else if (isAutoSolo(c->state().channelState())) {
            setState(*c, ChannelSoloStateOff);
        }
    }
    return true;
}

namespace {

void toggle(ChannelStripController& strip, ChannelStripList& list, bool hardSoloMutesAutoSolo, bool longClick) {
    // The linked strips are found before any state changes and take the clicked strip's new state
    // whatever their own state was.
    const ChannelStripList linked = findLinkedControllers(strip, list);
    const quint64 before = strip.state().channelState();
    const quint64 after = longClick ? afterLongClick(before) : afterClick(before);
    // When the transition keeps the state (a short click on a hard solo), the linked strips are
    // left as they are too.
    if (after != before) {
        strip.state().setChannelState(after);
        for (const auto& c : linked) c->state().setChannelState(after);
    }
    // The rule runs even when nothing changed, and it may change linked strips again before they
    // are announced.
    updateAutoSolos(list, hardSoloMutesAutoSolo);
    for (const auto& c : linked) announce(*c);
    announce(strip);
}

}  // namespace

void click(ChannelStripController& strip, ChannelStripList& list, bool hardSoloMutesAutoSolo) {
    toggle(strip, list, hardSoloMutesAutoSolo, false);
}

void longClick(ChannelStripController& strip, ChannelStripList& list, bool hardSoloMutesAutoSolo) {
    toggle(strip, list, hardSoloMutesAutoSolo, true);
}

void releaseOtherSolos(ChannelStripList& list, const ChannelStripController& clicked) {
    releaseOtherSolos(list, clicked.model().csID(), clicked.model().linkGroup());
}

// Only plain solos are released. Example: link name "A", with the strip of the clicked csID, a
// strip in A and a strip in B all in 1: only the B strip goes to 0.
void releaseOtherSolos(ChannelStripList& list, qint64 id, const QString& link) {
    const bool links = isLinkName(link);
    for (const auto& c : list) {
        if (!isSolo(c->state().channelState())) continue;
        const bool inGroup = c->model().csID() == id || (links && c->model().linkGroup() == link);
        if (!inGroup) setState(*c, ChannelSoloStateOff);
    }
}

QVariantList csIDsWhere(const ChannelStripList& list, const std::function<bool(quint64)>& test) {
    QVariantList ids;
    for (const auto& c : list) {
        if (test(c->state().channelState())) ids.append(QVariant::fromValue<qint64>(c->model().csID()));
    }
    return ids;
}

QVariantList positionsWhere(const ChannelStripList& list, const std::function<bool(quint64)>& test) {
    QVariantList positions;
    for (size_t i = 0; i < list.size(); ++i) {
        if (test(list[i]->state().channelState())) positions.append(QVariant::fromValue<qint64>(qint64(i)));
    }
    return positions;
}

}  // namespace SoloRules

#pragma once

#include "core/StripCollaborators.h"
#include "core/StripList.h"
#include "core/StripSender.h"

#include <QString>
#include <QVariantList>

class StripGroups;

// The solo rules on the strip lists: auto-solo, the clears, the solo part of strip clicks, and the
// solo states as lists.
//
// Thread contract: main thread only.
class StripSolo {
public:
    StripSolo(StripList& strips, const StripCollaborators& with, StripGroups& groups)
        : strips_(strips), with_(with), groups_(groups) {}
    StripSolo(const StripSolo&) = delete;
    StripSolo& operator=(const StripSolo&) = delete;

    // The auto-solo rule on a list, in the form the user settings choose; YES when clients of
    // the list must be sent its auto-solos.
    static bool updateAutoSolos(ChannelStripList& list);
    // Exclusive solo on the console (the user setting).
    static bool consoleSoloOn();
    // Strips in solo go to normal and groups that are on go off, then the auto-solos are
    // recomputed; hard solos and hard groups stay. Nothing is sent.
    void clear();
    // Every strip goes to normal and every group off (the "Master" slot's too), then the
    // auto-solos are recomputed. Nothing is sent.
    void hardClear();
    // List positions of the console strips in state 2 or 3, in state 4, in state 1.
    QVariantList hardSoloedChannels() const;
    QVariantList autoSoloedChannels() const;
    QVariantList activeChannels() const;
    // The solo part of a strip click or long click from the console or a station: the strip with
    // that csID in the acting list (the console's, or the station's slot's) toggles its solo;
    // after a click, exclusive solo releases the other solos outside its link group and switches
    // groups that are on off; then the acting slot sends its states. Clicks from a station
    // attached to no slot are dropped where they come in; should one arrive, it falls back to the
    // console's strips and nothing is sent.
    void clicked(qint64 csID, StripSender sender);
    void longClicked(qint64 csID, StripSender sender);
    // "<name>(<input + 1>)" of the first strip that is soloed in any way, or "(No channel selected)".
    QString activeChannelNamesForChat() const;
    // Announces every console strip as changed as a whole: each tile redraws from its state.
    void updateStates();

private:
    StripList& strips_;
    const StripCollaborators& with_;
    StripGroups& groups_;

    ChannelStripList& consoleList() const { return strips_.channelStripControllers(); }
};

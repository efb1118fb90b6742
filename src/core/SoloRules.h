#pragma once

#include "core/ChannelStripController.h"

#include <QString>
#include <QVariantList>

#include <functional>

// The solo rules on a strip list (the console's list or a client slot's copies): the click and
// long-click transitions with linked strips, the auto-solo rule in its two forms, the
// exclusive-solo step after a click, and the lists of strips per solo state.
//
// Every change of a strip's solo state is one store of the new value (the audio threads read it
// without locks); each changed strip is then announced (StripChanges), which redraws its tile.
//
// Thread contract: main thread only.
namespace SoloRules {

// New state of a clicked strip: 0 or 4 -> 1, 1 -> 0, 2 and 3 unchanged.
quint64 afterClick(quint64 state);
// New state of a long-clicked strip: 0, 1 or 4 -> 2, 2 or 3 -> 0.
quint64 afterLongClick(quint64 state);

// YES when the name links strips: not empty and not "None".
bool isLinkName(const QString& linkGroup);
// The other strips of the list, in list order, with the same link name as the strip (compared
// by identity, so the strip itself is never among them); empty when the strip has no link.
ChannelStripList findLinkedControllers(const ChannelStripController& strip, const ChannelStripList& list);

// The auto-solo rule. With hardSoloMutesAutoSolo, any strip in 1, 2 or 3 takes every auto-solo
// strip (state 4) to 0 and the result is NO; otherwise every strip marked autoSolo goes to 4 and
// every other strip to 0, and the result is YES when a strip entered 4. Without it, only a plain
// solo (1) mutes: strips marked autoSolo go to 4 (whatever their state) while no strip is in 1,
// and from 4 to 0 while one is; strips not marked are left alone; the result is always YES.
bool updateAutoSolos(ChannelStripList& list, bool hardSoloMutesAutoSolo);

// Click and long click on a strip of the list: the strip and its linked strips take the new
// state of the strip, then the auto-solo rule runs on the list, then the linked strips and the
// strip are announced.
void click(ChannelStripController& strip, ChannelStripList& list, bool hardSoloMutesAutoSolo);
void longClick(ChannelStripController& strip, ChannelStripList& list, bool hardSoloMutesAutoSolo);

// Exclusive solo after a click on `clicked`: every other strip in state 1 that is outside the
// clicked strip's link group returns to 0 and is announced. A strip is inside when it has the
// clicked strip's csID, or when the link name links and is its own. Hard solos and auto-solos
// stay.
void releaseOtherSolos(ChannelStripList& list, const ChannelStripController& clicked);
// The same for a click whose strip is not in the list: only strips with that csID, or with a
// linking name equal to linkGroup, keep their solo.
void releaseOtherSolos(ChannelStripList& list, qint64 clickedCsID, const QString& linkGroup);

// Sets the strip's state and announces the change.
void setState(ChannelStripController& strip, quint64 state);
// Announces a change of the strip's solo state (StripChanges), which redraws its tile.
void announce(ChannelStripController& strip);

// The csIDs (64-bit numbers), in list order, of the strips whose state passes the test.
QVariantList csIDsWhere(const ChannelStripList& list, const std::function<bool(quint64)>& test);
// List positions (in list order) of the strips whose state passes the test.
QVariantList positionsWhere(const ChannelStripList& list, const std::function<bool(quint64)>& test);

inline bool isHardSolo(quint64 s) { return s == ChannelSoloStateHardSolo || s == ChannelSoloStateHardSoloGroup; }
inline bool isSolo(quint64 s) { return s == ChannelSoloStateSolo; }
inline bool isAutoSolo(quint64 s) { return s == ChannelSoloStateAutoSolo; }

}  // namespace SoloRules

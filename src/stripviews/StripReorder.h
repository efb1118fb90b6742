#pragma once

#include <QList>

#include <functional>

class ChannelStripManager;
class LongBufferManager;

// Moves one strip to another place in the console's strip list (the edit-mode drag of a page's
// grid view), with everything that follows the list order: the audio engine is stopped around
// the move so that its callback never sees a half-moved list; the level, RF, RF A, RF B and
// diversity histories move their rows with the strips (alert and quality keep theirs); the
// pages are laid out again and the engine re-mapped; every client slot gets its receiver report
// and, where the auto-solos changed, its auto-solo list; Notifications::kChannelStripChecked and
// kChannelStripsEdited are posted; the clients get the strips and the mic checks.
//
// Thread contract: main thread only.
class StripReorder {
public:
    struct Engine {
        // stopListening (waits until the input callback has left) and startListening.
        std::function<void()> stop;
        std::function<void()> start;
    };

    StripReorder(ChannelStripManager& manager, LongBufferManager* histories, Engine engine = {});

    // Moves the strip at list position `from` to `to`. False (nothing changed, the engine not
    // touched) when either lies outside the list or they are equal.
    bool moveStrip(int from, int to);

private:
    ChannelStripManager& manager_;
    LongBufferManager* histories_;
    Engine engine_;
};

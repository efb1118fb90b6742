#pragma once

#include "core/ChannelStripController.h"
#include "core/ChannelStripEnvironment.h"
#include "core/CheckedStripList.h"

#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

// The client slots as the strip list sees them: every slot but the console's own "Master" slot
// keeps copies of the console strips. The client link implements this; without it (no clients
// yet, or a test) nothing is forwarded.
//
// Thread contract: main thread only.
class ClientSlotSink {
public:
    virtual ~ClientSlotSink() = default;
    // A console strip was appended: every slot but "Master" appends a copy that shares the
    // strip's recording.
    virtual void addController(ChannelStripController& consoleStrip) = 0;
    // A console strip goes: every slot but "Master" drops its copy with the same csID.
    virtual void removeController(ChannelStripController& consoleStrip) = 0;
    // A console strip's input changed: every slot but "Master" has its copy with the same csID
    // take over the strip's name, audioInput, indexInInputStream and recording.
    virtual void updateController(ChannelStripController& consoleStrip) = 0;
};

// What others provide to the strip list and the strip manager: the audio engine, the page
// layout, the MIDI input and the 20 Hz redraw. Unset hooks do nothing.
struct StripListHooks {
    // The input device's channel count; 0 when unset.
    std::function<int()> availableChannels;
    // Re-maps the engine's inputs (which runs updateInputStreamPositions).
    std::function<void()> mapChannels;
    // Page layout: refresh after the list changed, and re-place every tile.
    std::function<void()> updateChannels;
    std::function<void()> updatePositions;
    // The strip counts of page "A" and page "B" for the level grids.
    std::function<void(int pageA, int pageB)> setLevelCounts;
    // Redraw of the level grids, 20 times a second.
    std::function<void()> drawChannels;
    // MIDI set-up, run by the strip manager's constructor unless MIDI is bypassed in the settings.
    std::function<void()> startMidi;
    // The console runs as a client of another console; the user setting when unset.
    std::function<bool()> actAsClient;
    // MIDI bypass; the user setting when unset.
    std::function<bool()> bypassMIDI;
};

// The one owner of the console's ordered strip list: list order is display order and the order
// of every per-strip level array, so the list holds at most 128 strips. Lookups by position,
// csID, page and receiver name; creating and removing strips; the next free input; the strips'
// stream channels; the show file's "chanList".
//
// What others provide is reached through seams: the client slots (ClientSlotSink) and the hooks.
//
// Thread contract: main thread only. The audio callback never walks this list: the engine walks
// its own immutable copy, taken on the main thread when it maps the channels or rebuilds its lists
// (ORVAudioEngine::mapChannels, refreshLists), so a change reaches the callback with the next copy.
class StripList {
public:
    static constexpr int kMaxStrips = CheckedStripList::kMaxStrips;

    // What loading a strip list did.
    struct LoadResult {
        int loaded = 0;
        int refused = 0;  // entries beyond 128, or not strip dictionaries
        QString error;  // empty when every entry was loaded
    };

    StripList(const StripListHooks& hooks, std::shared_ptr<ChannelStripEnvironment> environment);
    StripList(const StripList&) = delete;
    StripList& operator=(const StripList&) = delete;

    // The input device's channel count (0 without the hook), and whether the console runs as a
    // client of another console (the user setting without the hook).
    int availableChannels() const;
    bool actAsClient() const;

    void setClientSlotSink(ClientSlotSink* sink) { clientSlots_ = sink; }
    ClientSlotSink* clientSlotSink() const { return clientSlots_; }
    const std::shared_ptr<ChannelStripEnvironment>& environment() const { return environment_; }
    // Source of new csIDs (the system's cryptographic random source when unset).
    void setCsIDSource(ChannelStripModel::IdSource source) { idSource_ = std::move(source); }

    // The strip list. The list editors reorder it in place; the object stays the same for the
    // list's whole life (the "Master" client slot holds it).
    ChannelStripList& channelStripControllers() { return list_; }
    const ChannelStripList& channelStripControllers() const { return list_; }
    // Replaces the list; refused (false, nothing changed) above 128 strips.
    bool setChannelStripControllers(const ChannelStripList& list);

    // Lookups; nullptr, -1 or (overallIndex) the strip count when nothing matches.
    std::shared_ptr<ChannelStripController> controllerByID(qint64 csID) const;
    static std::shared_ptr<ChannelStripController> controllerByID(qint64 csID, const ChannelStripList& list);
    int indexOfChannelStripID(qint64 csID) const;
    std::shared_ptr<ChannelStripController> controllerByWirelessName(const QString& name) const;
    // List position of the n-th strip on page 0 ("A") or page 1 (anything but "A").
    int overallIndex(int n, int page) const;
    static std::shared_ptr<ChannelStripController> controllerByIndexInPanel(const ChannelStripList& list, int n,
                                                                            const QString& panel);
    static int indexInPanel(const ChannelStripList& list, const ChannelStripController& controller);
    static int controllersInPanel(const ChannelStripList& list, const QString& panel);
    // Number of strips on the named page.
    int enabledChannels(const QString& panel) const { return controllersInPanel(list_, panel); }

    // YES when k is -1 or no strip uses input k.
    bool isInputChannelAvailable(int k) const;
    // The input for a new strip: after the last strip's input when that is free, else the
    // lowest free one; -1 when none is free.
    int findFreeAudioInput() const;
    // Strips with an input.
    int audioChannelCount() const;
    // Stream channel of the strip: its position among the strips whose input lies within the
    // device's channels; -1 when its own input does not, or no strip has the csID.
    int getInputStreamIndex(qint64 csID) const;
    // The same count among all strips with an input, whatever the device.
    int getIndexOfCS(qint64 csID) const;

    // Appends a new strip on the next free input, named "Ch <input + 1>", with a csID no strip of
    // the list carries; false (nothing changed) at 128 strips.
    bool createChannelStrip();
    // Removes the strips at the given positions, freeing their recordings and dropping their
    // client copies; false (nothing changed) when the set would empty the list or names a
    // position outside it.
    bool removeChannelStrips(const QSet<int>& positions);
    // Replaces the whole list by a show file's "chanList". At most 128 strips are taken; excess
    // entries and entries that are not dictionaries are refused and reported in the result.
    LoadResult initFromProperyArray(const QVariantList& chanList);
    // The same for a strip list a show file gave, checked already (what it left out is the show
    // file's to report).
    LoadResult loadStrips(const CheckedStripList& strips);
    // The "chanList" of the current list: per strip its 16 settings keys and "micCheckStates".
    QVariantList propertyArray() const;
    // Every strip's indexInInputStream from its list position, then the client copies follow.
    void updateInputStreamPositions();
    // Logs the page counts of a show file beside the current list; changes nothing.
    void validatePanels(const QVariantMap& showFile) const;

private:
    const StripListHooks& hooks_;
    std::shared_ptr<ChannelStripEnvironment> environment_;
    ChannelStripModel::IdSource idSource_;
    ClientSlotSink* clientSlots_ = nullptr;
    ChannelStripList list_;

    LoadResult replaceStrips(const CheckedStripList& strips, int notStrips, int excess);
};

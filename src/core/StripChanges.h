#pragma once

#include "core/StripField.h"
#include "core/StripSender.h"

#include <functional>
#include <memory>
#include <vector>

class ChannelStripController;
class StripClientSlot;

// One change of one strip: which strip, what of it, and who made it (the console, or a station by
// its client slot).
struct StripChange {
    ChannelStripController& strip;
    StripFields fields;
    StripSender by;
};

// What a command tells the client stations once its strip changes are made. These replies follow
// the command, not only the strips' state, so they are announced apart from the strip changes, at
// the point where the command is done, also when it changed nothing.
enum class StationReply {
    // A slot's solo and group states ("SoloedChannels" .. "WirelessInfo") to the slot's addresses.
    SlotStates,
    // Every slot's hard mutes to that slot's addresses (a hard-mute click, whichever strip).
    HardMutes,
    // A check click's mic-check record, to every station.
    CheckClick,
    // A record edited in the mic-check list (its own shape), to every station.
    MicCheckListEdit,
};

// One reply to the stations: its kind, who made the command, and what it covers: the slot for
// SlotStates, the strip and the act of the record for CheckClick and MicCheckListEdit.
struct StationChange {
    StationReply reply;
    StripSender by;
    StripClientSlot* slot = nullptr;
    ChannelStripController* strip = nullptr;
    int act = 0;
};

// The one path a strip change takes to what shows or forwards it. A rule changes a strip's state,
// then announces the change here (ChannelStripController::changed); it calls no view and sends
// nothing to the stations itself. The hub hands each change, synchronously and in the order of
// attachment, to every subscriber:
//
//   1. the tiles (redrawTile): the strip's tile, when it has one, redraws from the strip's state;
//      attached first, by the composition root (Console) or, for a strip core used alone, by the
//      environment that makes the hub (ChannelStripEnvironment);
//   2. station sync (StationSync, a station subscriber): it builds and sends the messages to the
//      client stations; attached by the composition root right after the tiles, or, for a strip
//      core used alone, by the strip manager (ChannelStripManager) on its environment's hub;
//   3. the mic-check list (MicCheckViewController), while it exists: its table follows mic-check
//      changes.
//
// Who announces strip changes: the solo rules (SoloRules::announce: clicks, auto-solos, exclusive
// solo, group states, a slot's clears), a strip made or loaded (ChannelStripController::init*,
// StripList), the strip actions (the console's hard mute, a mic-check toggle that shows), the
// mic-check list's edits, and whole-strip refreshes (StripSolo::updateStates, the one-strip
// editor's save, a preferences import). The strip actions give each of their changes the
// command's sender (Origin).
//
// The messages to the stations are replies to the command that made the change: their content and
// cases follow the command, not only the strips' state (a station's hard-mute click resends every
// slot's hard mutes even when it changed nothing; the mic-check list and a check click send
// records of different shapes; a station's check outside mic-check mode is sent but not redrawn).
// So they travel as station changes (StationChange, announce(const StationChange&)), announced
// where the command is done, after its strip changes; only station subscribers hear them. Who
// announces them: StripSolo (a click or long click of a slot's strip: SlotStates), StripGroups
// (group clicks and a snapshot's recall: SlotStates), the strip actions (a slot's clears:
// SlotStates; a hard-mute click: HardMutes; a check click: CheckClick), the mic-check list's
// edits (MicCheckListEdit) and the console's start (every slot's auto-solos: SlotStates).
//
// Sends to the stations this path does not carry stay with their rules: the full
// resend to every slot (StripClientSync::updateClients), the mic-check array after a reset or an
// edit of the strip list (sendMicCheckArrayToEveryone), and the messages of strip-list and
// snapshot edits (channels, wireless info, group names and assignments, a recalled slot's
// auto-solos, a new player, the auto-solos after a one-strip editor's save or a reorder).
//
// The hub is reached through the strips' environment (ChannelStripEnvironment::changes); it is
// shared so that a subscription (Subscription) may safely outlive it.
//
// Subscribers attach and detach at any time: one detached during a delivery receives nothing more
// (not even the rest of that delivery); one attached during a delivery receives the next change.
// A subscriber may announce further changes; they are delivered at once (nested).
//
// Thread contract: main thread only (asserted). The audio callback never reaches the hub: it reads
// strip states only through their atomics.
class StripChanges {
public:
    using Subscriber = std::function<void(const StripChange&)>;
    using StationSubscriber = std::function<void(const StationChange&)>;
    using SubscriberId = quint64;

    StripChanges() = default;
    StripChanges(const StripChanges&) = delete;
    StripChanges& operator=(const StripChanges&) = delete;

    // Attaches a subscriber behind those attached before; returns its id for unsubscribe.
    SubscriberId subscribe(Subscriber subscriber);
    // Attaches a station subscriber: it hears the station changes only.
    SubscriberId subscribeStations(StationSubscriber subscriber);
    // Detaches it; nothing for an unknown id.
    void unsubscribe(SubscriberId id);
    int subscriberCount() const;

    // Hands the change to every subscriber in order.
    void announce(const StripChange& change);
    // The same, with the sender of the action under way (see Origin; the console outside one).
    void announce(ChannelStripController& strip, StripFields fields) { announce({strip, fields, origin_}); }
    // Hands a reply to the stations to every station subscriber in order.
    void announce(const StationChange& change);

    // The sender of the changes announced while it lives: the strip actions open one for each
    // command they carry out, so the rules below them need not pass the sender along. Nothing
    // without a hub.
    class Origin {
    public:
        Origin(StripChanges* changes, StripSender by)
            : changes_(changes), before_(changes ? changes->origin_ : StripSender::console()) {
            if (changes_) changes_->origin_ = by;
        }
        ~Origin() {
            if (changes_) changes_->origin_ = before_;
        }
        Origin(const Origin&) = delete;
        Origin& operator=(const Origin&) = delete;

    private:
        StripChanges* changes_;
        StripSender before_;
    };
    StripSender origin() const { return origin_; }

    // Detaches its subscriber when it goes, unless the hub went first.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(const std::shared_ptr<StripChanges>& changes, Subscriber subscriber);
        Subscription(const std::shared_ptr<StripChanges>& changes, StationSubscriber subscriber);
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept;
        void reset();

    private:
        std::weak_ptr<StripChanges> changes_;
        SubscriberId id_ = 0;
    };

    // The tiles' subscriber: the strip's tile, when it has one, redraws from the strip's state.
    static void redrawTile(const StripChange& change);
    // A hub with the tiles' subscriber attached, for a strip core used without the console.
    static std::shared_ptr<StripChanges> withTiles();

private:
    struct Entry {
        SubscriberId id;
        // One of the two is set; both are empty once detached during a delivery.
        Subscriber subscriber;
        StationSubscriber station;
        bool attached() const { return subscriber || station; }
    };
    template <typename Change, typename Member>
    void deliver(const Change& change, Member member);
    std::vector<Entry> subscribers_;
    SubscriberId nextId_ = 1;
    int delivering_ = 0;
    StripSender origin_ = StripSender::console();
};

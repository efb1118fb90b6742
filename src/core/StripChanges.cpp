/*
 * Keeps the hub's subscriber list and walks it for each announcement. subscribe and
 * subscribeStations append an entry with just one of its two callbacks set, under a fresh id.
 * deliver calls the chosen callback of each entry in order, and unsubscribe erases an entry or,
 * during a walk, only empties it. The delivering_ depth is the state unsubscribe and deliver
 * share: emptied entries are removed only when the outermost delivery ends. Subscription keeps a
 * weak pointer and the id, so it detaches without keeping the hub alive.
 */
#include "core/StripChanges.h"

#include "core/ChannelStripController.h"
#include "platform/MainThread.h"

#include <algorithm>

StripChanges::SubscriberId StripChanges::subscribe(Subscriber subscriber) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Ids start at 1 and only grow, so 0 stays free as the value a Subscription holds when it has
    // no hub or has been reset.
    const SubscriberId id = nextId_++;
    subscribers_.push_back({id, std::move(subscriber), nullptr});
    return id;
}

StripChanges::SubscriberId StripChanges::subscribeStations(StationSubscriber subscriber) {
    KELMORA_ASSERT_MAIN_THREAD();
    const SubscriberId id = nextId_++;
    subscribers_.push_back({id, nullptr, std::move(subscriber)});
    return id;
}

void StripChanges::unsubscribe(SubscriberId id) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto it = std::find_if(subscribers_.begin(), subscribers_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == subscribers_.end()) return;
    // During a delivery the list is being walked: the entry is emptied now and dropped after.
    if (delivering_ > 0) {
        // Clearing both callbacks makes attached() false, which both skips the entry in the walk
        // under way and marks it for the erase at the end of the outermost delivery.
        it->subscriber = nullptr;
        it->station = nullptr;
    } else {
        subscribers_.erase(it);
    }
}

int StripChanges::subscriberCount() const {
    // Only attached entries count, so one emptied during a delivery is no longer counted though it
    // still sits in the vector.
    return int(std::count_if(subscribers_.begin(), subscribers_.end(), [](const Entry& e) { return e.attached(); }));
}

template <typename Change, typename Member>
void StripChanges::deliver(const Change& change, Member member) {
    KELMORA_ASSERT_MAIN_THREAD();
    ++delivering_;
    // By index and up to the count at the start: a subscriber may attach others (they hear the
    // next change) and the vector may grow meanwhile.
    const size_t count = subscribers_.size();
    for (size_t i = 0; i < count; ++i) {
        // Skips entries of the other kind (a station entry has no plain subscriber, and the
        // reverse) and entries emptied earlier in this walk.
        if (!(subscribers_[i].*member)) continue;
        const auto subscriber = subscribers_[i].*member;  // it may detach itself
        subscriber(change);
    }
    // Only the outermost of nested deliveries compacts the vector, because an inner erase would
    // shift indices an outer loop still uses; e.g. a subscriber announcing inside its callback
    // takes the depth 1, 2, 1, and nothing is erased until it falls to 0.
    if (--delivering_ == 0) {
        subscribers_.erase(
            std::remove_if(subscribers_.begin(), subscribers_.end(), [](const Entry& e) { return !e.attached(); }),
            subscribers_.end());
    }
}

void StripChanges::announce(const StripChange& change) { deliver(change, &Entry::subscriber); }

void StripChanges::announce(const StationChange& change) { deliver(change, &Entry::station); }

// Without a hub the id stays 0 and the weak pointer is empty, so reset later calls nothing.
StripChanges::Subscription::Subscription(const std::shared_ptr<StripChanges>& changes, Subscriber subscriber)
    : changes_(changes), id_(changes ? changes->subscribe(std::move(subscriber)) : 0) {}

StripChanges::Subscription::Subscription(const std::shared_ptr<StripChanges>& changes, StationSubscriber subscriber)
    : changes_(changes), id_(changes ? changes->subscribeStations(std::move(subscriber)) : 0) {}

StripChanges::Subscription& StripChanges::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The subscription held before is detached first; other is then emptied so its destructor
        // detaches nothing. The move constructor relies on this with empty members, where reset
        // does nothing.
        reset();
        changes_ = std::move(other.changes_);
        id_ = other.id_;
        other.changes_.reset();
        other.id_ = 0;
    }
    return *this;
}

void StripChanges::Subscription::reset() {
    // When the hub is already gone the lock fails and nothing is called.
    if (const std::shared_ptr<StripChanges> changes = changes_.lock()) changes->unsubscribe(id_);
    changes_.reset();
    id_ = 0;
}

void StripChanges::redrawTile(const StripChange& change) {
    if (ChannelStripView* view = change.strip.view()) view->updateAppearance(change.strip.state());
}

std::shared_ptr<StripChanges> StripChanges::withTiles() {
    auto changes = std::make_shared<StripChanges>();
    // Attached at creation, so the tiles redraw before any subscriber added later hears the
    // change.
    changes->subscribe(redrawTile);
    return changes;
}

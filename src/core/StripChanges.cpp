#include "core/StripChanges.h"

#include "core/ChannelStripController.h"
#include "platform/MainThread.h"

#include <algorithm>

StripChanges::SubscriberId StripChanges::subscribe(Subscriber subscriber) {
    KELMORA_ASSERT_MAIN_THREAD();
    const SubscriberId id = nextId_++;
    subscribers_.push_back({id, std::move(subscriber)});
    return id;
}

void StripChanges::unsubscribe(SubscriberId id) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto it = std::find_if(subscribers_.begin(), subscribers_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == subscribers_.end()) return;
    // During a delivery the list is being walked: the entry is emptied now and dropped after.
    if (delivering_ > 0) {
        it->subscriber = nullptr;
    } else {
        subscribers_.erase(it);
    }
}

int StripChanges::subscriberCount() const {
    return int(
        std::count_if(subscribers_.begin(), subscribers_.end(), [](const Entry& e) { return bool(e.subscriber); }));
}

void StripChanges::announce(const StripChange& change) {
    KELMORA_ASSERT_MAIN_THREAD();
    ++delivering_;
    // By index and up to the count at the start: a subscriber may attach others (they hear the
    // next change) and the vector may grow meanwhile.
    const size_t count = subscribers_.size();
    for (size_t i = 0; i < count; ++i) {
        if (!subscribers_[i].subscriber) continue;
        const Subscriber subscriber = subscribers_[i].subscriber;  // it may detach itself
        subscriber(change);
    }
    if (--delivering_ == 0) {
        subscribers_.erase(
            std::remove_if(subscribers_.begin(), subscribers_.end(), [](const Entry& e) { return !e.subscriber; }),
            subscribers_.end());
    }
}

StripChanges::Subscription::Subscription(const std::shared_ptr<StripChanges>& changes, Subscriber subscriber)
    : changes_(changes), id_(changes ? changes->subscribe(std::move(subscriber)) : 0) {}

StripChanges::Subscription& StripChanges::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        changes_ = std::move(other.changes_);
        id_ = other.id_;
        other.changes_.reset();
        other.id_ = 0;
    }
    return *this;
}

void StripChanges::Subscription::reset() {
    if (const std::shared_ptr<StripChanges> changes = changes_.lock()) changes->unsubscribe(id_);
    changes_.reset();
    id_ = 0;
}

void StripChanges::redrawTile(const StripChange& change) {
    if (ChannelStripView* view = change.strip.view()) view->updateAppearance(change.strip.state());
}

std::shared_ptr<StripChanges> StripChanges::withTiles() {
    auto changes = std::make_shared<StripChanges>();
    changes->subscribe(redrawTile);
    return changes;
}

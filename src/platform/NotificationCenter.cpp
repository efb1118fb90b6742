/*
 * Keeps observers as shared entries in registration order and delivers post() synchronously to
 * those whose name matches. While a post walks the entries, removal only marks them. compact()
 * drops marked entries once the outermost post has returned, so handlers may add or remove
 * observers, or post again, during delivery. postOnMain() queues a post onto the thread that this
 * object lives in.
 */
#include "NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    // The default center is moved to the application's thread, so queued postOnMain() calls run
    // there even when the center is first used from another thread. Without an application, it
    // stays on the thread that created it.
    static NotificationCenter* center = [] {
        auto* c = new NotificationCenter;
        if (auto* app = QCoreApplication::instance()) c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

NotificationCenter::ObserverId NotificationCenter::addObserver(const QString& name, Handler handler, QObject* owner) {
    auto e = std::make_shared<Entry>();
    e->id = nextId_++;
    e->name = name;
    e->handler = std::move(handler);
    e->owner = owner;
    e->hasOwner = owner != nullptr;
    if (owner) {
        const ObserverId id = e->id;
        // The connection's context is this center, so the removal connection disappears when the
        // center is destroyed.
        connect(owner, &QObject::destroyed, this, [this, id] { removeObserver(id); });
    }
    entries_.push_back(std::move(e));
    // Ids start at 1 and only grow, so an id is never reused.
    return entries_.back()->id;
}

void NotificationCenter::removeObserver(ObserverId id) {
    for (auto& e : entries_)
        if (e->id == id) e->removed = true;
    compact();
}

void NotificationCenter::removeObserversOf(const QObject* owner, const QString& name) {
    for (auto& e : entries_)
        if (e->hasOwner && e->owner == owner && (name.isEmpty() || e->name == name)) e->removed = true;
    compact();
}

void NotificationCenter::compact() {
    if (postDepth_ > 0) return;  // entries are still being walked; dropped after the outermost post
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->removed; }),
                   entries_.end());
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    // Observers added while posting do not see this notification; removed ones are skipped.
    std::vector<std::shared_ptr<Entry>> targets;
    // The snapshot holds shared_ptr copies, which keep each entry alive even if a nested post's
    // compact() erases it from entries_.
    for (const auto& e : entries_)
        if (!e->removed && e->name == name) targets.push_back(e);
    const Notification n{name, userInfo};
    ++postDepth_;
    for (const auto& e : targets) {
        if (e->removed) continue;
        // The owner is already destroyed, but the removal triggered by its destroyed() signal has
        // not run yet.
        if (e->hasOwner && !e->owner) continue;
        e->handler(n);
    }
    --postDepth_;
    // Only the outermost post brings postDepth_ back to zero, so only it actually erases entries.
    compact();
}

void NotificationCenter::postOnMain(const QString& name, const QVariantMap& userInfo) {
    QMetaObject::invokeMethod(
        this, [this, name, userInfo] { post(name, userInfo); }, Qt::QueuedConnection);
}

int NotificationCenter::observerCount(const QString& name) const {
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return !e->removed && e->name == name; }));
}

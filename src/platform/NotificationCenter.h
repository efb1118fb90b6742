#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One in-process notification: a name and a small dictionary.
struct Notification {
    QString name;
    QVariantMap userInfo;
};

// Named notifications delivered synchronously, in the order the observers registered.
//
// Thread contract: addObserver, removeObserver and post are main-thread only; postOnMain may be
// called from any thread (never from the audio callback: it allocates) and delivers on the main
// thread from the event loop.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const Notification&)>;
    using ObserverId = std::uint64_t;

    NotificationCenter();
    ~NotificationCenter() override;

    static NotificationCenter& defaultCenter();

    // Registers a handler for one name. When `owner` is given, the observer goes away with it.
    ObserverId addObserver(const QString& name, Handler handler, QObject* owner = nullptr);

    void removeObserver(ObserverId id);
    // Removes every observer registered with this owner (optionally only for one name).
    void removeObserversOf(const QObject* owner, const QString& name = QString());

    void post(const QString& name, const QVariantMap& userInfo = {});
    void postOnMain(const QString& name, const QVariantMap& userInfo = {});

    int observerCount(const QString& name) const;

private:
    struct Entry {
        ObserverId id;
        QString name;
        Handler handler;
        QPointer<QObject> owner;
        bool hasOwner;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> entries_;
    ObserverId nextId_ = 1;
    int postDepth_ = 0;

    void compact();
};

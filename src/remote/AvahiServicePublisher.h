#pragma once

#include <avahi-client/client.h>
#include <avahi-client/publish.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

#include "AvahiQtPoll.h"

// Publishes one DNS-SD service through the Avahi daemon (libavahi-client over the D-Bus system
// bus, found through DBUS_SYSTEM_BUS_ADDRESS when set).
//
// An empty service name means "the computer's name": Avahi needs a name, so the daemon's host name
// is used, and on a name collision Avahi's alternative name ("name #2", ...) is taken, as the
// platform's own publisher would do.
//
// When the daemon is not running the publisher reports the failure and waits: the service is
// published as soon as the daemon appears, and published again after the daemon restarts.
//
// Thread contract: main thread only; signals are emitted on it.
class AvahiServicePublisher : public QObject {
    Q_OBJECT
public:
    struct Service {
        QString domain;  // "local." (a trailing dot is allowed)
        QString type;  // "_name._tcp." (a trailing dot is allowed)
        QString name;  // empty: the host name
        quint16 port = 0;
        QList<QPair<QByteArray, QByteArray>> txt;
    };

    explicit AvahiServicePublisher(QObject* parent = nullptr);
    ~AvahiServicePublisher() override;

    // Starts publishing (once; later calls are ignored).
    void publish(const Service& service);

    bool isPublished() const { return published_; }
    // The name the service carries once published.
    QString publishedName() const { return publishedName_; }

signals:
    void published(const QString& domain, const QString& type, const QString& name, int port);
    void publishFailed(const QString& domain, const QString& type, const QString& name, const QString& error);

private:
    static void clientCallback(AvahiClient* client, AvahiClientState state, void* userdata);
    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata);

    void startClient();
    void onClientState(AvahiClient* client, AvahiClientState state);
    void onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state);
    void addService(AvahiClient* client);
    void fail(const QString& error);
    void freeClient();

    std::unique_ptr<AvahiQtPoll> poll_;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    Service service_;
    bool started_ = false;
    bool published_ = false;
    bool reportedWaiting_ = false;
    QString currentName_;
    QString publishedName_;
};

/*
 * Drives one libavahi-client session for one service. publish starts a client on an AvahiQtPoll.
 * The client-state callback adds the service to an entry group once the daemon is running. The
 * group-state callback either reports success or, on a name collision, takes Avahi's alternative
 * name and adds the service again. Failures are reported through fail. The poll object is created
 * once and outlives each client, which is freed and rebuilt after the daemon disconnects.
 */
#include "AvahiServicePublisher.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

namespace {

// Avahi spells types and domains without the trailing dot.
QByteArray withoutTrailingDot(const QString& text) {
    // Example: "_name._tcp." becomes "_name._tcp"; text without a trailing dot comes back as UTF-8
    // unchanged.
    QByteArray out = text.toUtf8();
    if (out.endsWith('.')) out.chop(1);
    return out;
}

}  // namespace

AvahiServicePublisher::AvahiServicePublisher(QObject* parent) : QObject(parent) {}

AvahiServicePublisher::~AvahiServicePublisher() { freeClient(); }

void AvahiServicePublisher::publish(const Service& service) {
    // started_ is never cleared, so any later call is ignored, even after failures.
    if (started_) return;
    started_ = true;
    service_ = service;
    // An empty name stays empty here; addService replaces it with the host name once the client
    // knows that name.
    currentName_ = service.name;
    startClient();
}

void AvahiServicePublisher::startClient() {
    // Kept across restarts: freeClient frees only the client, so the new client's watches and
    // time-outs run on the same poll.
    if (!poll_) poll_ = std::make_unique<AvahiQtPoll>();
    int error = 0;
    // NO_FAIL: when the daemon is not there yet, wait for it instead of failing.
    AvahiClient* client =
        avahi_client_new(poll_->poll(), AVAHI_CLIENT_NO_FAIL, &AvahiServicePublisher::clientCallback, this, &error);
    // With NO_FAIL a missing daemon shows up as the CONNECTING state instead. A null client here
    // is reported, and nothing retries it.
    if (!client) {
        fail(QStringLiteral("Avahi client not available: %1").arg(QString::fromUtf8(avahi_strerror(error))));
        return;
    }
    client_ = client;
}

void AvahiServicePublisher::freeClient() {
    // Freeing the client frees its entry groups too.
    group_ = nullptr;
    if (client_) {
        avahi_client_free(client_);
        client_ = nullptr;
    }
}

void AvahiServicePublisher::clientCallback(AvahiClient* client, AvahiClientState state, void* userdata) {
    // userdata is the publisher that was passed to avahi_client_new or avahi_entry_group_new.
    static_cast<AvahiServicePublisher*>(userdata)->onClientState(client, state);
}

void AvahiServicePublisher::groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
    static_cast<AvahiServicePublisher*>(userdata)->onGroupState(group, state);
}

void AvahiServicePublisher::onClientState(AvahiClient* client, AvahiClientState state) {
    switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            reportedWaiting_ = false;
            // A non-empty group is still registered, so nothing is added twice. A group emptied by
            // COLLISION or REGISTERING is filled again.
            if (!group_ || avahi_entry_group_is_empty(group_)) addService(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)registered; the service is added again once running.
            published_ = false;
            if (group_) avahi_entry_group_reset(group_);
            break;
        case AVAHI_CLIENT_CONNECTING:
            // reportedWaiting_ makes a daemon that stays away reported once, until the state
            // reaches RUNNING again.
            if (!reportedWaiting_) {
                reportedWaiting_ = true;
                fail(QStringLiteral("Avahi daemon not reachable; publishing when it starts"));
            }
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            published_ = false;
            if (error == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: start over and wait for it to come back.
                fail(QStringLiteral("Avahi daemon disconnected; publishing when it restarts"));
                reportedWaiting_ = true;
                // Queued, because the client is not freed from inside its own callback; the
                // restart runs after this callback has returned.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        freeClient();
                        startClient();
                    },
                    Qt::QueuedConnection);
            } else {
                fail(QString::fromUtf8(avahi_strerror(error)));
            }
            break;
        }
    }
}

void AvahiServicePublisher::addService(AvahiClient* client) {
    // Example: with host name "studio" the service is published as "studio", and that name stays
    // in currentName_ for later re-adds.
    if (currentName_.isEmpty()) {
        const char* host = avahi_client_get_host_name(client);
        currentName_ = QString::fromUtf8(host ? host : "");
    }
    if (!group_) {
        group_ = avahi_entry_group_new(client, &AvahiServicePublisher::groupCallback, this);
        if (!group_) {
            fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(client))));
            return;
        }
    }

    // Avahi prepends each pair: add them backwards to keep the given order.
    AvahiStringList* txt = nullptr;
    // Example: the pairs (a,1),(b,2) are added as b then a, and prepending a last gives the list
    // a, b.
    for (auto it = service_.txt.crbegin(); it != service_.txt.crend(); ++it) {
        const auto& [key, value] = *it;
        txt = avahi_string_list_add_pair_arbitrary(txt, key.constData(),
                                                   reinterpret_cast<const uint8_t*>(value.constData()),
                                                   static_cast<size_t>(value.size()));
    }
    // These byte arrays must live until the add call returns, because Avahi receives raw pointers
    // into them.
    const QByteArray name = currentName_.toUtf8();
    const QByteArray type = withoutTrailingDot(service_.type);
    const QByteArray domain = withoutTrailingDot(service_.domain);
    // A null domain leaves the choice of domain to Avahi.
    int rc = avahi_entry_group_add_service_strlst(
        group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0), name.constData(),
        type.constData(), domain.isEmpty() ? nullptr : domain.constData(), nullptr, service_.port, txt);
    // The string list is freed right after the call, whether the add succeeded or failed.
    avahi_string_list_free(txt);
    // Local collision: take the next alternative name (for example "name" becomes "name #2"),
    // reset the group and add again; each further collision moves the name on once more.
    if (rc == AVAHI_ERR_COLLISION) {
        char* alternative = avahi_alternative_service_name(name.constData());
        currentName_ = QString::fromUtf8(alternative);
        avahi_free(alternative);
        avahi_entry_group_reset(group_);
        addService(client);
        return;
    }
    // Commit only after a successful add. A failing add or commit is reported with Avahi's text
    // for the code.
    if (rc >= 0) rc = avahi_entry_group_commit(group_);
    if (rc < 0) fail(QString::fromUtf8(avahi_strerror(rc)));
}

void AvahiServicePublisher::onGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state) {
    switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            published_ = true;
            // publishedName_ keeps the last established name, even when a later collision or
            // restart changes currentName_.
            publishedName_ = currentName_;
            emit published(service_.domain, service_.type, currentName_, service_.port);
            break;
        case AVAHI_ENTRY_GROUP_COLLISION: {
            published_ = false;
            const QByteArray name = currentName_.toUtf8();
            char* alternative = avahi_alternative_service_name(name.constData());
            currentName_ = QString::fromUtf8(alternative);
            avahi_free(alternative);
            // Reset before re-adding, because addService reuses this group and adds to it.
            avahi_entry_group_reset(group);
            // The group's own client is passed on, so addService works with the client that owns
            // this group.
            addService(avahi_entry_group_get_client(group));
            break;
        }
        case AVAHI_ENTRY_GROUP_FAILURE:
            published_ = false;
            fail(QString::fromUtf8(avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group)))));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        // Intermediate states need no action.
        case AVAHI_ENTRY_GROUP_REGISTERING: break;
    }
}

void AvahiServicePublisher::fail(const QString& error) {
    // Reports the requested name from service_, not currentName_, so an empty name stays empty in
    // the signal.
    emit publishFailed(service_.domain, service_.type, service_.name, error);
}

#pragma once

#include "core/StripClients.h"
#include "core/StripSnapshot.h"
#include "core/StripWarnings.h"

#include <QDateTime>

#include <functional>

class NotificationCenter;

// The collaborators of the strip rules: installed on the strip manager, read by its parts (solo,
// groups, client synchronisation, warnings). None installed: the rules act on the console's
// strips alone, send nothing, and see no receivers and no snapshots.
//
// Thread contract: main thread only.
struct StripCollaborators {
    StripClients* clients = nullptr;
    StripReceivers* receivers = nullptr;
    StripSnapshots* snapshots = nullptr;
    // Clock of the mic-check times; the system clock when unset.
    std::function<QDateTime()> clock;
    // Where the rules post and observe their notifications; set by the manager, never null.
    NotificationCenter* notifications = nullptr;

    QDateTime now() const { return clock ? clock() : QDateTime::currentDateTime(); }
    // The console's own slot ("Master"); none without clients.
    StripClientSlot* masterClient() const { return clients ? clients->masterClient() : nullptr; }
};

#pragma once

class ClientManager;
class RemoteClientManager;

// Joins the two halves of the station side, both of this library: the client link server (the
// stations' connections) and the client slots (what each station sees). While it lives, every
// message the slots send (a slot's states to its stations, a report to every station) goes out
// through the link server, and a station that connects is greeted with the slots' names. The
// composition root makes one over both managers and drops it before either goes.
//
// Without a join the slots send nothing and the greeting names "Client 1" to "Client 4".
//
// Thread contract: main thread only.
class StationLink {
public:
    StationLink(ClientManager& link, RemoteClientManager& clientSlots);
    ~StationLink();
    StationLink(const StationLink&) = delete;
    StationLink& operator=(const StationLink&) = delete;

private:
    ClientManager& link_;
    RemoteClientManager& slots_;
};

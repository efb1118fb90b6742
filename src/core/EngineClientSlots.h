#pragma once

#include "core/ChannelStripController.h"
#include "core/ClientAudioPort.h"

#include <QList>
#include <QObject>

#include <memory>
#include <vector>

// What the audio engine needs of the client slots (the console's "Master" slot and the remote
// client slots): per slot, its audio port (rings and replay values) and its strip list (the
// console's own strips for "Master", the slot's copies for the others), plus the first output
// stream channel of each slot's pair. The client-slot manager implements it; the engine reads
// it on the main thread whenever it rebuilds the lists its callback walks (start, re-map,
// refreshLists()).
//
// Thread contract: main thread only.
class EngineClientSlots {
public:
    virtual ~EngineClientSlots() = default;
    virtual int slotCount() const = 0;
    virtual std::shared_ptr<ClientAudioPort> audioPort(int slot) const = 0;
    virtual ChannelStripList channelStripControllers(int slot) const = 0;
    // By slot index: the first stream channel of the slot's output pair (2, 4, ...) or -1.
    virtual QList<int> clientOutputsInStream() const = 0;
};

// What the client slots need of the audio engine: the monitor pair and the device's channel
// counts for the output map, the buffer length for their mix rings, and a rebuild of the lists
// its callback walks after a slot's strip list changed. The engine implements it and takes the
// slots with setClientSlots(). A QObject, so that the slots can tell when the engine is gone.
//
// Thread contract: main thread only.
class ClientSlotsEngine : public QObject {
    Q_OBJECT
public:
    explicit ClientSlotsEngine(QObject* parent = nullptr) : QObject(parent) {}

    // First device channel of the monitor pair.
    virtual int outputChannel() const = 0;
    // Channels of the output device.
    virtual int outputChannels() const = 0;
    // Channels of the input device the strips can use.
    virtual int availableChannels() const = 0;
    // Hardware buffer length in frames.
    virtual int bufferLen() const = 0;
    // Rebuilds the lists the callback walks (strips, slots, their copies and output pairs).
    virtual void refreshLists() = 0;
    // The slots the engine mixes and streams for; null gives the engine its own free slots.
    virtual void setClientSlots(EngineClientSlots* clientSlots) = 0;
    virtual EngineClientSlots* clientSlots() const = 0;
};

// A fixed set of slots with lists set from outside: the console's slots until the client link
// provides its own, and the slots of tests and benchmarks.
class StandaloneClientSlots : public EngineClientSlots {
public:
    static constexpr int kSlotCount = 5;

    explicit StandaloneClientSlots(int bufferLen = 128, int slotCount = kSlotCount) {
        for (int i = 0; i < slotCount; ++i) {
            ports_.push_back(std::make_shared<ClientAudioPort>(bufferLen));
            lists_.emplace_back();
        }
    }

    int slotCount() const override { return static_cast<int>(ports_.size()); }
    std::shared_ptr<ClientAudioPort> audioPort(int slot) const override {
        return slot >= 0 && slot < slotCount() ? ports_[static_cast<size_t>(slot)] : nullptr;
    }
    ChannelStripList channelStripControllers(int slot) const override {
        return slot >= 0 && slot < slotCount() ? lists_[static_cast<size_t>(slot)] : ChannelStripList{};
    }
    QList<int> clientOutputsInStream() const override { return outputs_; }

    void setChannelStripControllers(int slot, ChannelStripList list) {
        if (slot >= 0 && slot < slotCount()) lists_[static_cast<size_t>(slot)] = std::move(list);
    }
    void setClientOutputsInStream(QList<int> outputs) { outputs_ = std::move(outputs); }

private:
    std::vector<std::shared_ptr<ClientAudioPort>> ports_;
    std::vector<ChannelStripList> lists_;
    QList<int> outputs_;
};

/*
 * Keeps the console's level history. On the audio thread, produceOne() copies the seven current
 * columns into per-kind SPSC queues and then takes in the new audio column. On the main thread,
 * the 0.1 s tick (update) settles finished mark hand-shakes, samples alert and receiver bytes into
 * the current columns, drains each queue into its CharRingBuffer, sends each drained column to the
 * client slots, and feeds the level display. The two threads share only the relaxed atomic current
 * columns, the queues and two generation counters: a tick that writes new marks publishes
 * markGeneration_, produceOne() echoes what it read into copiedGeneration_, and a later tick
 * clears the flags of marks whose generation has been copied.
 */
#include "audio/LongBufferManager.h"

#include "core/SettingsSlices.h"
#include "platform/MainThread.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace {
// A function-local static, so stripList() can return a reference even when no strips collaborator
// is set.
const ChannelStripList& emptyStripList() {
    static const ChannelStripList empty;
    return empty;
}
}  // namespace

LongBufferManager::LongBufferManager(Collaborators collaborators) : collaborators_(std::move(collaborators)) {
    // Ring length is at least one column: a longRingBufLen of 0 or -5 gives rings one column long.
    const int len = std::max(collaborators_.longRingBufLen, 1);
    for (int k = 0; k < kLevelHistoryKinds; ++k) {
        queues_[k] = std::make_unique<SpscRing>(kQueueBytes);
        rings_[k] = std::make_unique<CharRingBuffer>(kChannels, len);
    }
    // Without an application instance, or with runTimer false, no timer exists and update() runs
    // only when called by hand. The lambda captures this safely because the timer is a member and
    // is destroyed with the object.
    if (collaborators_.runTimer && QCoreApplication::instance()) {
        updateTimer_ = std::make_unique<QTimer>();
        updateTimer_->setTimerType(Qt::PreciseTimer);
        updateTimer_->setInterval(kTickMilliseconds);
        QObject::connect(updateTimer_.get(), &QTimer::timeout, [this] { update(); });
        updateTimer_->start();
    }
}

LongBufferManager::~LongBufferManager() = default;

LongBufferManager& LongBufferManager::sharedInstance() {
    // The installed store wins on every call; installing null falls back to the plain store.
    if (installed_) return *installed_;
    // Without the application's store: one that samples no strips and no receivers.
    static LongBufferManager plain([] {
        Collaborators c;
        c.longRingBufLen = AudioSettings::standard().longRingBufLen();
        return c;
    }());
    return plain;
}

void LongBufferManager::setSharedInstance(LongBufferManager* store) { installed_ = store; }

const ChannelStripList& LongBufferManager::stripList() const {
    return collaborators_.strips ? collaborators_.strips() : emptyStripList();
}

void LongBufferManager::produceOne(const std::uint8_t* column, int len) {
    // Marks published up to this generation are in the columns read below.
    const std::uint64_t generation = markGeneration_.load(std::memory_order_acquire);
    HistoryColumn copy;
    for (int k = 0; k < kLevelHistoryKinds; ++k) {
        SpscRing& queue = *queues_[k];
        // Each kind checks its own queue, so a full queue drops only that kind's column while the
        // other kinds still advance.
        if (queue.freeBytes() < copy.size()) continue;  // full: this kind drops its column
        for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = current_[k][i].load(std::memory_order_relaxed);
        queue.write(copy.data(), copy.size());
    }
    // A negative len copies nothing, and a len above 128 copies 128. The bytes past len keep their
    // old values: with len 100, bytes 100..127 stay as they were.
    len = std::clamp(len, 0, kChannels);
    for (int i = 0; i < len; ++i)
        current_[LevelHistoryKindLevel][std::size_t(i)].store(column[i], std::memory_order_relaxed);
    // Stored only after all queue writes, so any generation read here is already carried by queued
    // columns.
    copiedGeneration_.store(generation, std::memory_order_release);
}

void LongBufferManager::settleHandShakes() {
    // A mark first written in generation g is in every column queued by a produceOne() that read
    // generation g or later; once such a column is queued, the mark's flags are done.
    const std::uint64_t copied = copiedGeneration_.load(std::memory_order_acquire);
    // markerSince_ 0 means no pending operator mark. Example: the mark is first written in
    // generation 5, and a produceOne() that read 5 stores copied = 5, so 5 <= 5 and the mark
    // settles. While copied is still 4, the mark stays pending.
    if (markerSince_ != 0 && markerSince_ <= copied) {
        // If addMarker() ran again after the mark was written, markerAddedToBuffer_ is false, so
        // the request survives and the next tick writes it under a fresh generation.
        if (markerRequested_ && markerAddedToBuffer_) markerRequested_ = markerAddedToBuffer_ = false;
        markerSince_ = 0;
    }
    const ChannelStripList& strips = stripList();
    for (std::size_t p = 0; p < markedSince_.size(); ++p) {
        if (markedSince_[p] == 0 || markedSince_[p] > copied) continue;
        markedSince_[p] = 0;
        // The position no longer has a strip, so its pending slot is reset and there is no state
        // to clear.
        if (p >= strips.size()) continue;
        ChannelStripState& state = strips[p]->state();
        if (state.warningAck() && state.warningAddedToBuffer()) {
            state.setWarningAck(false);
            state.setWarningAddedToBuffer(false);
        }
    }
}

void LongBufferManager::updateLevelArrays() {
    settleHandShakes();
    const ChannelStripList& strips = stripList();
    // The candidate generation is published only when a new mark appears, so ticks without new
    // marks keep generation_ unchanged.
    const std::uint64_t next = generation_ + 1;
    bool newMarks = false;
    // Strips beyond 128 are not sampled.
    const int count = std::min<int>(int(strips.size()), kChannels);
    for (int p = 0; p < count; ++p) {
        ChannelStripController& strip = *strips[std::size_t(p)];
        ChannelStripState& state = strip.state();
        std::uint8_t alert = AlertMarkNone;
        // A marker request overrides signal-condition marks for every strip in this tick. A
        // strip's warningAck then stays pending until a tick without the marker.
        if (markerRequested_) {
            alert = AlertMarkOperator;
        } else if (state.warningAck()) {
            alert = AlertMarkSignalCondition;
            state.setWarningAddedToBuffer(true);
            // Only the first generation is recorded: a mark rewritten on later ticks settles once
            // the column carrying its first generation has been queued.
            if (markedSince_[std::size_t(p)] == 0) {
                markedSince_[std::size_t(p)] = next;
                newMarks = true;
            }
        }
        storeColumn(LevelHistoryKindAlert, p, alert);

        const QString name = strip.model().wirelessName();
        // A null name, not merely an empty one, skips sampling, so the strip keeps the receiver
        // bytes an earlier tick stored.
        if (name.isNull()) continue;  // keeps its previous receiver bytes
        const std::optional<ReceiverReading> r =
            collaborators_.receiver ? collaborators_.receiver(name) : std::optional<ReceiverReading>();
        if (r) {
            storeColumn(LevelHistoryKindRf, p, receiverValueToColumnByte(r->rf));
            storeColumn(LevelHistoryKindRfA, p, receiverValueToColumnByte(r->rfA));
            storeColumn(LevelHistoryKindRfB, p, receiverValueToColumnByte(r->rfB));
            storeColumn(LevelHistoryKindRfDiv, p, receiverValueToColumnByte(r->diversity));
            storeColumn(LevelHistoryKindQl, p, receiverValueToColumnByte(r->quality));
        } else {
            for (auto kind : {LevelHistoryKindRf, LevelHistoryKindRfA, LevelHistoryKindRfB, LevelHistoryKindRfDiv,
                              LevelHistoryKindQl})
                storeColumn(kind, p, 0);
        }
    }
    if (markerRequested_) {
        markerAddedToBuffer_ = true;
        if (markerSince_ == 0) {
            markerSince_ = next;
            newMarks = true;
        }
    }
    if (newMarks) {
        // Publishes the marks written above to every column read from now on.
        generation_ = next;
        markGeneration_.store(next, std::memory_order_release);
    }
    patchReceiverLevels();
}

void LongBufferManager::patchReceiverLevels() {
    if (!collaborators_.replaceLevelsWithReceiverLevels) return;
    HistoryColumn before = currentColumn(LevelHistoryKindLevel);
    HistoryColumn patched = before;
    // The feed gets the strip list so it can find which positions belong to receiver-level strips.
    collaborators_.replaceLevelsWithReceiverLevels(patched.data(), stripList());
    // Only the bytes the feed changed are written back: the engine may have delivered a new
    // column meanwhile, and its other bytes must stay.
    for (int i = 0; i < kChannels; ++i)
        if (patched[std::size_t(i)] != before[std::size_t(i)])
            storeColumn(LevelHistoryKindLevel, i, patched[std::size_t(i)]);
}

void LongBufferManager::sendColumn(const QString& command, const std::uint8_t* column) {
    if (!clients_ || command.isEmpty()) return;
    const bool isLevel = command == ClientCommand::kLevelData;
    // Zero-filled and unused unless this is a level column.
    HistoryColumn quality{};
    if (isLevel) quality = currentColumn(LevelHistoryKindQl);
    const int slotTotal = clients_->slotCount();
    for (int s = 0; s < slotTotal; ++s) {
        const QStringList addresses = clients_->slotAddresses(s);
        // Empty slots are skipped. rearrangeLevels runs per slot, so each slot gets the column in
        // its own order.
        if (addresses.isEmpty()) continue;
        const QVariantMap message{{ClientCommand::kCommand, command},
                                  {ClientCommand::kValue, clients_->rearrangeLevels(s, column, kChannels)}};
        for (const QString& address : addresses) clients_->sendDictionaryTo(message, address);
        if (!isLevel) continue;
        // The live quality column of this tick goes with every level column.
        const QVariantMap qualityMessage{
            {ClientCommand::kCommand, ClientCommand::kQualityLevelData},
            {ClientCommand::kValue, clients_->rearrangeLevels(s, quality.data(), kChannels)}};
        for (const QString& address : addresses) clients_->sendDictionaryTo(qualityMessage, address);
    }
}

int LongBufferManager::updateBuffer(LevelHistoryKind kind) {
    SpscRing& queue = *queues_[kind];
    CharRingBuffer& ring = *rings_[kind];
    const QString command = LevelHistoryMessage::commandFor(kind);
    // Integer division counts whole columns only, taken once, so columns produced during this
    // drain wait for the next tick. With 300 queued bytes, that is 2 columns.
    const std::size_t columns = queue.fillBytes() / kHistoryColumnBytes;
    HistoryColumn column;
    for (std::size_t c = 0; c < columns; ++c) {
        queue.read(column.data(), column.size());
        // Sent before the column goes into the ring; sendColumn returns at once for kinds whose
        // command is empty.
        sendColumn(command, column.data());
        ring.produceOne(column.data(), kChannels);
    }
    return int(columns);
}

void LongBufferManager::update() {
    // Sampling comes first, so the audio column handed to updateLevels below already has this
    // tick's receiver-level patches.
    KELMORA_ASSERT_MAIN_THREAD();
    updateLevelArrays();
    for (int k = 0; k < kLevelHistoryKinds; ++k) updateBuffer(LevelHistoryKind(k));
    if (collaborators_.updateLevels) {
        const HistoryColumn levels = currentColumn(LevelHistoryKindLevel);
        collaborators_.updateLevels(levels.data());
    }
}

void LongBufferManager::addMarker() {
    markerRequested_ = true;
    markerAddedToBuffer_ = false;
}

void LongBufferManager::checkInputChannels() {
    const ChannelStripList& strips = stripList();
    // all_of is true on an empty list, so a console with no strips records noInputs_ as true.
    noInputs_ = std::all_of(strips.begin(), strips.end(), [](const auto& s) { return s->model().audioInput() == -1; });
}

void LongBufferManager::rearrangeStripRows(const QList<qint64>& oldOrder, const QList<qint64>& newOrder) {
    for (auto kind :
         {LevelHistoryKindLevel, LevelHistoryKindRf, LevelHistoryKindRfA, LevelHistoryKindRfB, LevelHistoryKindRfDiv})
        rings_[kind]->rearrangeLevels(oldOrder, newOrder);
}

HistoryColumn LongBufferManager::currentColumn(LevelHistoryKind kind) const {
    HistoryColumn column;
    for (std::size_t i = 0; i < column.size(); ++i) column[i] = current_[kind][i].load(std::memory_order_relaxed);
    return column;
}

int LongBufferManager::queuedColumns(LevelHistoryKind kind) const {
    // Integer division, so only whole columns are counted.
    return int(queues_[kind]->fillBytes() / kHistoryColumnBytes);
}

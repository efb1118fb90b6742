#pragma once

#include "core/ChannelStripController.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Alerts;
class ChannelStripManager;
class ClientManager;
class LongBufferManager;
class NotificationCenter;
class ORVAudioEngine;
class PlaybackManager;
class RemoteClientManager;

// The strip list editor's window as its operations drive it. The window implements it.
class StripListEditorView {
public:
    virtual ~StripListEditorView() = default;
    virtual void reloadTable() = 0;
    virtual QList<int> selectedRows() const = 0;
    virtual void setSelectedRows(const QList<int>& rows) = 0;
    // 0: the console's own strips; 1..4: the layout of client slot 0..3.
    virtual int segment() const = 0;
    virtual void closeWindow() = 0;
};

// A question with a text field; nullopt when the operator cancels.
class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    virtual std::optional<QString> askText(const QString& question) = 0;
};

// What the strip list edits ask of the rest of the console: the engine, the replay, the level
// history, the client slots with the client link, and the notifications. One operation per step,
// so that the edits keep their order against this interface and a test can record it.
//
// Thread contract: main thread only.
class StripEditsConsole {
public:
    virtual ~StripEditsConsole() = default;

    // --- engine ---
    virtual void stopEngine() = 0;
    virtual void startEngine() = 0;
    virtual void setEngineMute(bool mute) = 0;
    // The console's monitor pair: its first device channel.
    virtual int outputChannel() const = 0;
    // Every history replay on the monitor pair ends.
    virtual void endReplays() = 0;
    // The output map built from the console's and the slots' pairs goes to the engine.
    virtual void mapOutputChannels() = 0;
    // Strip views, pages and audio-history buffers follow the edited list.
    virtual void updateChannels() = 0;
    // The strips' inputs are mapped to device channels again.
    virtual void mapChannels() = 0;

    // --- client slots ---
    // The second device channel of each remote slot's pair (-1 none), slots 0..3.
    virtual QList<int> clientOutputs() const = 0;
    // The strip list of client slot 0..3 (its own copies).
    virtual ChannelStripList& slotStrips(int slot) = 0;
    // Slot 0..3 takes fresh copies of the console's strips, in console order.
    virtual void copyConsoleLayout(int slot) = 0;
    // For each of the five slots: its stream channels, then "WirelessInfo" to its addresses.
    virtual void sendWirelessInfo() = 0;
    // For each of the five slots: the auto-solo rule, and "AutoSoloedChannels" to its addresses
    // when the rule says so.
    virtual void sendAutoSolos() = 0;
    // Every slot gets its strips, snapshot, groups, receivers and states.
    virtual void updateClients() = 0;
    virtual void sendMicCheckArrayToEveryone() = 0;

    // --- level history ---
    // The five histories that follow the strips move from the old order (csIDs) to the new.
    virtual void rearrangeHistories(const QList<qint64>& oldOrder, const QList<qint64>& newOrder) = 0;
    virtual void checkInputChannels() = 0;

    virtual void post(const QString& notification) = 0;
};

// StripEditsConsole over the console's managers, passed in.
class StripEditsConsoleOnManagers final : public StripEditsConsole {
public:
    struct Collaborators {
        ChannelStripManager* strips = nullptr;
        ORVAudioEngine* engine = nullptr;
        PlaybackManager* playback = nullptr;
        LongBufferManager* history = nullptr;
        RemoteClientManager* clientSlots = nullptr;
        ClientManager* link = nullptr;
        NotificationCenter* notifications = nullptr;
    };
    explicit StripEditsConsoleOnManagers(Collaborators with);

    void stopEngine() override;
    void startEngine() override;
    void setEngineMute(bool mute) override;
    int outputChannel() const override;
    void endReplays() override;
    void mapOutputChannels() override;
    void updateChannels() override;
    void mapChannels() override;
    QList<int> clientOutputs() const override;
    ChannelStripList& slotStrips(int slot) override;
    void copyConsoleLayout(int slot) override;
    void sendWirelessInfo() override;
    void sendAutoSolos() override;
    void updateClients() override;
    void sendMicCheckArrayToEveryone() override;
    void rearrangeHistories(const QList<qint64>& oldOrder, const QList<qint64>& newOrder) override;
    void checkInputChannels() override;
    void post(const QString& notification) override;

private:
    Collaborators with_;
    void sendToSlot(int slot, const QVariantMap& message);
};

// The operations of the strip list editor that change which strips exist, their inputs and their
// order (add one, add many, remove, patch, unpatch, copy layout, drop), the check of the output
// pairs and the Close action. Widget-free: the window calls these from its buttons and its drop
// handler; questions and messages go through the interfaces passed in.
//
// The engine is stopped around every change of the strip list. Add many and remove wait 0.2 s
// with the engine stopped before they change the list; the wait runs on the event loop (the
// window keeps drawing), and while it runs every other operation is refused (`busy()`).
//
// Thread contract: main thread only.
class StripListEdits : public QObject {
public:
    // Runs `then` after `milliseconds` (on the event loop by default).
    using Pause = std::function<void(int milliseconds, std::function<void()> then)>;

    static constexpr int kPauseMilliseconds = 200;
    static constexpr int kMaxAddAtOnce = 127;

    StripListEdits(ChannelStripManager& strips, StripEditsConsole& console, StripListEditorView& view,
                   TextPrompt& prompt, Alerts& alerts, QObject* parent = nullptr);
    // A pause still running is cut short: its remaining steps run, so the engine is started.
    ~StripListEdits() override;

    void setPause(Pause pause) { pause_ = std::move(pause); }
    // True while an operation waits for its pause to end.
    bool busy() const { return bool(pending_); }

    void addClicked();
    void addMany();
    void removeClicked();
    void patchSelectedClicked();
    void unpatchSelectedClicked();
    void copyLayout();
    // A drop of the dragged rows between rows, before row `dropRow`; true when the rows moved.
    bool acceptDrop(const QList<int>& rows, int dropRow);
    // True when no output pair has two owners.
    bool checkOutputs() const;
    // Applies every edit and closes the window; false (nothing applied) when two owners share a
    // pair.
    bool closeClicked();

    // Where a drop puts the first of the dragged rows, or nothing when the drop is refused (a row
    // outside the list, no rows, or a drop onto one of the dragged rows). Only the dragged rows
    // above the drop row lower it.
    static std::optional<int> dropPosition(const QList<int>& rows, int dropRow, int count);

private:
    ChannelStripManager& strips_;
    StripEditsConsole& console_;
    StripListEditorView& view_;
    TextPrompt& prompt_;
    Alerts& alerts_;
    Pause pause_;
    std::function<void()> pending_;
    bool windowGone_ = false;

    ChannelStripList& shownList();
    ChannelStripList selectedStrips();
    void pauseThen(std::function<void()> then);
    void finishPending();
    // The window's table and messages, unless the edits are being destroyed.
    void reload();
    void tell(const QString& text);
    bool refuseWhileBusy(const char* operation) const;
};

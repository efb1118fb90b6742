#pragma once

#include "app/snapshots/MidiWiring.h"
#include "app/snapshots/ui/SnapshotEditor.h"
#include "app/snapshots/ui/SnapshotSelector.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ChatManager;
class Console;
class QMainWindow;
class Alerts;
class QMenu;

// The snapshot windows of the running console and the MIDI path behind them: the MIDI input and
// the recall (MidiWiring), the snapshot selector and the snapshot editor, opened from the
// "Snapshots" menu of the main window. The selector is hidden while the console is locked.
//
// Thread contract: main thread only.
class SnapshotWindows : public QObject {
    Q_OBJECT
public:
    SnapshotWindows(Console& console, ChatManager& chat, QMainWindow& window, Alerts& alerts, MidiWiring::Options midi);
    ~SnapshotWindows() override;

    void openSelector();
    void openEditor();
    // Hides the selector while locked; shows it again when it was open before.
    void lock(bool locked);

    MidiWiring& midi() { return *midi_; }
    SnapshotSelector* selector() const { return selector_; }
    SnapshotEditor* editor() const { return editor_; }
    QMenu* menu() const { return menu_; }

private:
    Console& console_;
    QMainWindow& window_;
    Alerts& alerts_;
    std::unique_ptr<MidiWiring> midi_;
    QPointer<SnapshotSelector> selector_;
    QPointer<SnapshotEditor> editor_;
    QMenu* menu_ = nullptr;
    bool locked_ = false;
    bool selectorHiddenByLock_ = false;
};

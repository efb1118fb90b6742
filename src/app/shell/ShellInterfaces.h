#pragma once

#include "platform/FileKinds.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// The main window as its controller drives it: labels, alarms, title, the strip area and the
// menu item that opens show files. The widgets implement it (shell/ui); tests record the calls.
//
// Thread contract: main thread only.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void setWindowTitle(const QString& title) = 0;
    virtual void setLeftLabel(const QString& text) = 0;
    virtual void setMiddleLabel(const QString& text) = 0;
    virtual void setRightLabel(const QString& text, bool red) = 0;
    virtual void setLoadLabel(const QString& text, bool red) = 0;
    virtual void setModeLabel(const QString& text) = 0;
    virtual void setResetButtonDimmed(bool dimmed) = 0;
    virtual void setResetAlarm(bool alarm) = 0;
    virtual void setChatAlarm(bool alarm) = 0;
    virtual void showOpenInMenu(bool shown) = 0;
    // Puts the strip views into the strip area and lays them out.
    virtual void placeStripViews() = 0;
    // Lays out the strip area after a size or list change.
    virtual void screenResize() = 0;
    virtual QByteArray saveFrame() const = 0;
    virtual void restoreFrame(const QByteArray& frame) = 0;
    // Lock mode: the overlay over the window, the header buttons disabled and the tool selector
    // inactive (or all back). The overlay reaches its height in an animation of 2.0 s.
    virtual void setLocked(bool locked) = 0;
    // The long-click bar in the header: grows over `seconds` to twice the window's width; stopped,
    // it is gone.
    virtual void startLongClickBar(double seconds) = 0;
    virtual void stopLongClickBar() = 0;
    // Flashes the header (green to red and back, four times); `done` runs when it is over.
    virtual void flashHeader(std::function<void()> done) = 0;
    // The pointer over the strips: the pointing hand (edit mode: a click edits the strip) or the
    // arrow.
    virtual void setStripPointer(bool pointingHand) = 0;
};

// The player window as the main window controller drives it: which strip and player it shows,
// its receiver line and its lock. Once closed it is not reused.
class PlayerWindow {
public:
    virtual ~PlayerWindow() = default;
    virtual bool isClosed() const = 0;
    virtual int channelIndex() const = 0;
    virtual int playerIndex() const = 0;
    // Shows that player (-1 none) and strip position.
    virtual void updatePlayer(int player, int channel) = 0;
    virtual void setBatteryText(const QString& text) = 0;
    virtual void lock(bool locked) = 0;
};

// Alerts: a message with one "OK" button, and a question whose answer is the index of the
// button pressed. Widgets show them as modal message boxes; tests answer them.
class Alerts {
public:
    virtual ~Alerts() = default;
    virtual void message(const QString& text) = 0;
    virtual int ask(const QString& text, const QString& informative, const QStringList& buttons) = 0;
};

// File choosers: the path picked, empty on Cancel. The kind names what is written or read (the
// chooser's title and filters come from it, FileKinds); `proposal` is the file name a save
// chooser offers (empty: none).
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString saveFile(FileKind kind, const QString& proposal) = 0;
    virtual QString openFile(FileKind kind) = 0;
};

// Segues by name: each name opens its window through a factory the window layer registers,
// after a prepare hook the controller registers. A name without a factory does nothing.
class SegueRouter {
public:
    using Action = std::function<void()>;
    void setWindow(const QString& segue, Action open) { open_[segue] = std::move(open); }
    void setPrepare(const QString& segue, Action prepare) { prepare_[segue] = std::move(prepare); }
    // True when a window was opened.
    bool perform(const QString& segue) {
        const auto open = open_.value(segue);
        if (!open) return false;
        if (const auto prepare = prepare_.value(segue)) prepare();
        open();
        return true;
    }

private:
    QHash<QString, Action> open_;
    QHash<QString, Action> prepare_;
};

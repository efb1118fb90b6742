#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class Alerts;
class FileChooser;
class PlayerListViewController;
class PlayerManager;
class QMainWindow;

// The cast list and the player editor in the running console: the "Players..." entry of the
// Strips menu (Ctrl+Shift+P) opens the cast list; its add and edit open the player editor
// ("showPlayer"), whose saves reload the list. Every change of the cast is announced (setCastChanged) so
// that the strips show it. When the console quits, an open cast list is
// closed, which stores the cast.
//
// Thread contract: main thread only (each public entry asserts it).
class PlayerWindowsWiring : public QObject {
    Q_OBJECT
public:
    PlayerWindowsWiring(QMainWindow& window, PlayerManager& players, Alerts& alerts, FileChooser& files);
    ~PlayerWindowsWiring() override;

    void openPlayerList();
    // Opens the player editor on a cast index (-1: a new player).
    void showPlayer(int index);
    // Before the console quits.
    void closeAll();
    PlayerListViewController* playerList() const;
    // Called whenever the cast changes in these windows (a player saved, removed or loaded).
    void setCastChanged(std::function<void()> castChanged);

private:
    QMainWindow& window_;
    PlayerManager& players_;
    Alerts& alerts_;
    FileChooser& files_;
    QPointer<PlayerListViewController> list_;
    std::function<void()> castChanged_;
};

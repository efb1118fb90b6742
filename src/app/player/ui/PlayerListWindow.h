#pragma once

#include "app/shell/ShellInterfaces.h"
#include "scenes/PlayerManager.h"

#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QListWidget;

// The cast list window: one row per player, sorted by real name or by role name (plain,
// case-sensitive comparison), with add, edit and remove, "reduce all pictures", and saving the
// cast to a player file or loading it from one. Add and edit open the player editor
// (showPlayer with the player's index in the cast, -1 for a new one). The cast is stored in the
// user defaults whenever the window closes (close button, Escape, or the console quitting).
// Load reads the file through the bounded reader (off the main loop when large) and takes the cast
// only within the store's limits (PlayerManager::takeCast); otherwise an alert says why and the
// cast stays as it was.
//
// Thread contract: main thread only (each public entry but the plain getters asserts it).
class PlayerListViewController : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        // Optional: none shows no alert; then reducing the pictures (which asks first) does nothing,
        // and a load keeps the old players.
        Alerts* alerts = nullptr;
        FileChooser* files = nullptr;  // optional: none, Save and Load do nothing
        // Opens the player editor on a cast index (-1: a new player).
        std::function<void(int index)> showPlayer;
        // Stores the cast; the reason on failure (default: the manager's user defaults).
        std::function<QString()> store;
        // After the cast changed here (removed, loaded, pictures reduced): the strips show it.
        std::function<void()> castChanged;
    };

    PlayerListViewController(PlayerManager& players, Collaborators collaborators, QWidget* parent = nullptr);

    // The players in row order.
    std::vector<PlayerManager::PlayerPtr> orderedPlayers() const;
    // 0 sorts by real name, 1 by role name.
    void setOrder(int order);
    void reload();
    QListWidget* table() const { return table_; }
    int selectedPlayerIndex() const { return selectedPlayerIndex_; }

    void addClicked();
    void editClicked();
    void removeClicked();
    void compress();
    void saveAsClicked();
    void loadClicked();
    // Stores the cast (closing does it too).
    void storePlayers();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PlayerManager& players_;
    Collaborators c_;
    QListWidget* table_;
    QComboBox* order_;
    int selectedPlayerIndex_ = -1;
    void alert(const QString& text);
    void announceCastChanged();
};

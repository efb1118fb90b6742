#pragma once

#include "app/shell/ShellInterfaces.h"

#include <QWidget>

#include <functional>
#include <memory>

class DragDropImageView;
class Player;
class PlayerManager;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The player window as the player editor, opened from the cast list to add one player
// (playerIndex -1) or edit one: real name, role name, comments and picture, with Save, Cancel and
// Browse. Save refuses an empty real name and, for a new player, a real name and role name
// another player already has; it then stores the player and tells the cast list
// (playerUpdated). In the comments, Return and Tab go into the text.
//
// Thread contract: main thread only (each public entry but the plain getters asserts it).
class PlayerEditorView : public QWidget {
    Q_OBJECT
public:
    struct Collaborators {
        Alerts* alerts = nullptr;  // optional: where refusals are shown; none: not shown
        // Optional: the picture file Browse picks, empty on Cancel; none: Browse does nothing.
        std::function<QString()> choosePicture;
    };

    PlayerEditorView(PlayerManager& players, int playerIndex, Collaborators collaborators, QWidget* parent = nullptr);

    int playerIndex() const { return playerIndex_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* roleField() const { return role_; }
    QPlainTextEdit* commentsField() const { return comments_; }
    DragDropImageView* imageView() const { return image_; }

    // Save; false when an alert kept the editor open.
    bool okClicked();
    void cancelClicked();
    void browseClicked();

signals:
    void playerUpdated(std::shared_ptr<Player> player);

private:
    PlayerManager& players_;
    int playerIndex_;
    Collaborators c_;
    QLineEdit* name_;
    QLineEdit* role_;
    QPlainTextEdit* comments_;
    DragDropImageView* image_;
};

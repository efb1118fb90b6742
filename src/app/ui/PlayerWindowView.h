#pragma once

#include "app/ShellInterfaces.h"

#include <QWidget>

class ChannelStripManager;
class ClickableTextField;
class LockView;
class PlayerManager;
class QLabel;
class QPlainTextEdit;

// The player window's live view of one strip, as the main window opens it with the player tool:
// the title "<strip> - Input <n>", the strip's player (name, role, picture, comments), the four
// trace switches and the receiver line the warnings pass writes. A floating tool window; once
// closed it is not reused.
//
// Thread contract: main thread only.
class PlayerWindowView : public QWidget, public PlayerWindow {
    Q_OBJECT
public:
    PlayerWindowView(ChannelStripManager& strips, PlayerManager& players, QWidget* parent = nullptr);
    ~PlayerWindowView() override;

    // Shows the strip at `channel` (nothing changes for a position outside the list).
    void updateTitle(int channel);

    // PlayerWindow
    bool isClosed() const override { return closed_; }
    int channelIndex() const override { return channel_; }
    int playerIndex() const override { return player_; }
    void updatePlayer(int player, int channel) override;
    void setBatteryText(const QString& text) override;
    void lock(bool locked) override;

    QLabel* playerName() const { return name_; }
    QLabel* roleName() const { return role_; }
    QLabel* picture() const { return picture_; }
    QLabel* battery() const { return battery_; }
    LockView* lockView() const { return lockView_; }
    QList<ClickableTextField*> traceSwitches() const { return switches_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ChannelStripManager& strips_;
    PlayerManager& players_;
    int channel_ = -1;
    int player_ = -1;
    bool closed_ = false;
    QLabel* name_;
    QLabel* role_;
    QLabel* picture_;
    QPlainTextEdit* comments_;
    QLabel* battery_;
    QList<ClickableTextField*> switches_;
    LockView* lockView_;
    void showPlayer();
};

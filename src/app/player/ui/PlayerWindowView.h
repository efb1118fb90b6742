#pragma once

#include "app/player/PlayerWindowController.h"
#include "app/shell/ShellInterfaces.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ChannelStripController;
class ChannelStripManager;
class ClickableTextField;
class ColorHelper;
class EKGScrollView;
class LockView;
class LongBufferManager;
class NotificationCenter;
class PlaybackManager;
class PlayerManager;
class QLabel;
class QPlainTextEdit;
class QProgressDialog;
class QPushButton;
class QSlider;
class QTimer;
class UserDefaults;
class UserSettingsManager;

// The player window's live view of one strip, as the main window opens it with the player tool:
// the title "<strip> - Input <n>", the strip's player (name, role, picture, comments; the panel
// folds away with "-"), the four trace switches, the strip's whole level history in a zoomable
// scrolling frame with time labels under it, and a line that shows the receiver (written by the
// warnings pass) or the replay status. When the strip records its audio, a click in the history
// replays it from that point on the monitor pair, "Back to live" ends the replay, and "Export"
// writes the recording as a WAV file with a JPEG of the history beside it. A floating tool
// window; once closed it is not reused, and closing it ends any replay. The replay and the export
// themselves are its PlayerWindowController's: the window forwards the operator's actions to it
// and shows the replay status and the export's progress dialog.
//
// Thread contract: main thread only (each public entry but the plain getters asserts it); the
// WAV of an export is written on the controller's worker thread.
class PlayerWindowView : public QWidget, public PlayerWindow {
    Q_OBJECT
public:
    struct Live {
        LongBufferManager* history = nullptr;  // the history rings; no history without them
        PlaybackManager* playback = nullptr;  // null: the window's own (no replay reaches the engine)
        std::function<float()> sampleRate;  // the engine's rate
        UserSettingsManager* settings = nullptr;  // required
        ColorHelper* colors = nullptr;  // the trace switches' and traces' colours; required
        UserDefaults* defaults = nullptr;  // the window's frame and zoom; required
        NotificationCenter* notifications = nullptr;  // strip edits; required
        Alerts* alerts = nullptr;  // export failures; none: not shown
        // The export path the operator picks, given the proposed file name; empty on Cancel.
        // Optional: none, no export starts from the button.
        std::function<QString(const QString& proposal)> chooseExportPath;
        // Optional: now, for the proposed export name; none: the clock.
        std::function<QDateTime()> now;
    };

    PlayerWindowView(ChannelStripManager& strips, PlayerManager& players, Live live, QWidget* parent = nullptr);
    ~PlayerWindowView() override;

    // Shows the strip at `channel` (nothing changes for a position outside the list).
    void updateTitle(int channel);

    // PlayerWindow
    bool isClosed() const override;
    int channelIndex() const override { return channel_; }
    int playerIndex() const override { return player_; }
    void updatePlayer(int player, int channel) override;
    void setBatteryText(const QString& text) override;
    void lock(bool locked) override;

    // The replay from the point the history view was clicked at.
    void startPlayback();
    void backToLiveClicked();
    // The export to `path` (the save panel's choice): the JPEG at once, the WAV on a worker;
    // exportFinished tells the outcome. False when no export could start.
    bool exportTo(const QString& path);
    void exportClicked();
    // The 0.1 s redraw and the 0.5 s labels tick (timers call them; tests too).
    void drawChannels();
    void flash();
    void setZoom(float zoom);
    // After the strip list was edited: follows the shown strip to its new position (the first
    // strip when it went, none when the list is empty).
    void channelStripsEdited();

    QLabel* playerName() const { return name_; }
    QLabel* roleName() const { return role_; }
    QLabel* picture() const { return picture_; }
    QLabel* battery() const { return battery_; }
    LockView* lockView() const { return lockView_; }
    QList<ClickableTextField*> traceSwitches() const { return switches_; }
    EKGScrollView* scrollView() const { return scroll_; }
    QPushButton* backToLiveButton() const { return backToLive_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* followButton() const { return follow_; }
    QPushButton* showHideButton() const { return showHide_; }
    QSlider* zoomSlider() const { return zoom_; }
    QLabel* leftLabel() const { return leftLabel_; }
    QLabel* middleLabel() const { return middleLabel_; }
    QLabel* rightLabel() const { return rightLabel_; }
    bool exporting() const;

signals:
    // The export ended: empty on success, else the reason shown.
    void exportFinished(const QString& failure);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ChannelStripManager& strips_;
    PlayerManager& players_;
    Live live_;
    std::unique_ptr<PlaybackManager> ownPlayback_;  // when none was passed
    PlaybackManager& playback_;
    UserSettingsManager& settings_;
    ColorHelper& palette_;
    PlayerWindowController controller_;
    int channel_ = -1;
    int player_ = -1;
    qint64 shownCSID_ = -1;
    bool showingActor_ = true;
    unsigned flashCounter_ = 0;
    QWidget* actorPanel_;
    QLabel* name_;
    QLabel* role_;
    QLabel* picture_;
    QPlainTextEdit* comments_;
    QLabel* battery_;
    QList<ClickableTextField*> switches_;
    EKGScrollView* scroll_;
    QSlider* zoom_;
    QPushButton* follow_;
    QPushButton* backToLive_;
    QPushButton* export_;
    QPushButton* showHide_;
    QLabel* leftLabel_;
    QLabel* middleLabel_;
    QLabel* rightLabel_;
    QTimer* drawTimer_;
    QTimer* flashTimer_;
    LockView* lockView_;
    QPointer<QProgressDialog> progressDialog_;
    std::shared_ptr<ChannelStripController> strip() const;
    void showPlayer();
    void showActor(bool on);
    void updateButtons();
    void setBatteryColor(const QColor& color);
    PlayerWindowController::Picture historyPicture();
    void showExportProgress(const QString& path);
};

#pragma once

#include "app/shell/ShellInterfaces.h"
#include "core/SettingsSlices.h"
#include "stripviews/LevelDisplayFeed.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <memory>

class ChannelStripManager;
class LongBufferManager;
class StripPages;
class LockView;
class LongClickButton;
class LongClickButtonDelegate;
class QAction;
class QMenu;
class QVariantAnimation;
class ToolSelector;

// The console's main window: the header with its status labels and buttons, the group-button
// area, and the scrolling strip area with the two strip pages (StripPages: a tile per console
// strip, the level-history grids, the eight group buttons, made on the first showing).
//
// Thread contract: main thread only.
class MainWindow : public QMainWindow, public MainWindowView {
    Q_OBJECT
public:
    // What the window's menus and buttons do (the controller's operations).
    struct Commands {
        std::function<void()> open, save, saveAs, quit, resetAlerts, soloClear, soloHardClear, addMarker, about,
            softwareUpdate, panel, show3532Addresses, resetCurrentAct, resetAllActs, chat;
        // The serial receiver scan sheet, from the menu.
        std::function<void()> scanSerialReceivers;
        // Asks, then removes every stored setting and quits.
        std::function<void()> clearPreferencesAndQuit;
        // Opens the load window (the menu entry and a click on the header's load figure).
        std::function<void()> showLoad;
        // The reset-alerts menu command (the header's reset button runs resetAlerts).
        std::function<void()> resetAlertsFromMenu;
        // Mic-check mode on or off; the new mode.
        std::function<bool()> toggleMute, toggleMicCheckMode;
        std::function<void(bool)> editMode, lock, hardMute;
        std::function<void(int)> selectTool, selectAct;
    };

    // `histories` feeds the pages' level grids (none when null). The act menu shows the display
    // settings' current act; the serial scan entry shows while the receiver settings name any
    // serial scan, the 3532 address entry while they scan 3532 receivers.
    // `levels` feeds the pages' grids the strips' and receivers' levels.
    MainWindow(ChannelStripManager& strips, LongBufferManager* histories, DisplaySettings display,
               ReceiverSettings receivers, LevelDisplayFeed::Collaborators levels, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setCommands(Commands commands) { commands_ = std::move(commands); }
    QScrollArea* stripArea() const { return stripArea_; }
    QWidget* groupArea() const { return groupArea_; }
    StripPages& stripPages() const { return *pages_; }
    // Shows the other strip page and lays it out.
    void switchPanel();
    QAction* openAction() const { return openAction_; }
    QWidget* header() const { return header_; }
    ToolSelector* toolSelector() const { return toolSelector_; }
    LongClickButton* soloClearButton() const { return soloClearButton_; }
    QPushButton* resetButton() const { return resetButton_; }
    QPushButton* panelButton() const { return panelButton_; }
    QPushButton* chatButton() const { return chatButton_; }
    QLabel* rightLabel() const { return rightLabel_; }
    QLabel* loadLabel() const { return loadLabel_; }
    QLabel* versionLabel() const { return versionLabel_; }
    LockView* lockView() const { return lockView_; }
    QWidget* longClickBar() const { return longClickBar_; }
    QVariantAnimation* longClickAnimation() const { return longClickAnimation_; }
    QVariantAnimation* headerFlash() const { return headerFlash_; }
    // The header's colour while it is not flashing.
    static QColor headerColor() { return QColor(40, 40, 48); }
    static QColor longClickBarColor() { return QColor(128, 128, 255); }

    // MainWindowView
    void setWindowTitle(const QString& title) override;
    void setLeftLabel(const QString& text) override { leftLabel_->setText(text); }
    void setMiddleLabel(const QString& text) override { middleLabel_->setText(text); }
    void setRightLabel(const QString& text, bool red) override;
    void setLoadLabel(const QString& text, bool red) override;
    void setModeLabel(const QString& text) override { modeLabel_->setText(text); }
    void setResetButtonDimmed(bool dimmed) override;
    void setResetAlarm(bool alarm) override;
    void setChatAlarm(bool alarm) override;
    void showOpenInMenu(bool shown) override;
    void placeStripViews() override;
    void screenResize() override;
    QByteArray saveFrame() const override { return saveGeometry(); }
    void restoreFrame(const QByteArray& frame) override;
    void setLocked(bool locked) override;
    void startLongClickBar(double seconds) override;
    void stopLongClickBar() override;
    void flashHeader(std::function<void()> done) override;
    void setStripPointer(bool pointingHand) override;

    // Asked before the window closes (the title bar's close button, Quit): false keeps it open.
    std::function<bool()> confirmClose;
    // Called when the window is about to close for good.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    // The page button shows the page on screen.
    void showPage();
    void setHeaderColor(const QColor& color);

    ChannelStripManager& strips_;
    DisplaySettings display_;
    ReceiverSettings receivers_;
    Commands commands_;
    QLabel* leftLabel_ = nullptr;
    QLabel* middleLabel_ = nullptr;
    QLabel* rightLabel_ = nullptr;
    QLabel* loadLabel_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QLabel* versionLabel_ = nullptr;
    QWidget* header_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    LongClickButton* soloClearButton_ = nullptr;
    QPushButton* panelButton_ = nullptr;
    QPushButton* chatButton_ = nullptr;
    ToolSelector* toolSelector_ = nullptr;
    LockView* lockView_ = nullptr;
    QWidget* longClickBar_ = nullptr;
    QVariantAnimation* longClickAnimation_ = nullptr;
    QVariantAnimation* headerFlash_ = nullptr;
    std::function<void()> flashDone_;
    std::unique_ptr<LongClickButtonDelegate> soloClearClicks_;
    QWidget* groupArea_ = nullptr;
    QScrollArea* stripArea_ = nullptr;
    QAction* openAction_ = nullptr;
    bool openShown_ = true;
    bool locked_ = false;
    // Menu commands the lock disables.
    QList<QAction*> lockedActions_;
    std::unique_ptr<StripPages> pages_;
    bool closing_ = false;
};

// Shows alerts as modal message boxes over a window.
class MessageBoxAlerts : public Alerts {
public:
    explicit MessageBoxAlerts(QWidget* parent) : parent_(parent) {}
    void message(const QString& text) override;
    int ask(const QString& text, const QString& informative, const QStringList& buttons) override;

private:
    QPointer<QWidget> parent_;
};

#pragma once

#include "app/ShellInterfaces.h"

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
class QAction;
class QButtonGroup;
class QMenu;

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
            softwareUpdate, panel;
        std::function<bool()> toggleMute;
        std::function<void(bool)> editMode, lock, hardMute;
        std::function<void(int)> selectTool;
    };

    // `histories` feeds the pages' level grids (none when null).
    explicit MainWindow(ChannelStripManager& strips, LongBufferManager* histories = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    void setCommands(Commands commands) { commands_ = std::move(commands); }
    QScrollArea* stripArea() const { return stripArea_; }
    QWidget* groupArea() const { return groupArea_; }
    StripPages& stripPages() const { return *pages_; }
    // Shows the other strip page and lays it out.
    void switchPanel();
    QAction* openAction() const { return openAction_; }

    // MainWindowView
    void setWindowTitle(const QString& title) override;
    void setLeftLabel(const QString& text) override { leftLabel_->setText(text); }
    void setMiddleLabel(const QString& text) override { middleLabel_->setText(text); }
    void setRightLabel(const QString& text, bool red) override;
    void setLoadLabel(const QString& text, bool red) override;
    void setModeLabel(const QString& text) override { modeLabel_->setText(text); }
    void setResetButtonDimmed(bool dimmed) override;
    void setResetAlarm(bool alarm) override;
    void setChatAlarm(bool) override {}
    void showOpenInMenu(bool shown) override;
    void placeStripViews() override;
    void screenResize() override;
    QByteArray saveFrame() const override { return saveGeometry(); }
    void restoreFrame(const QByteArray& frame) override;

    // Called when the window is about to close for good.
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();

    ChannelStripManager& strips_;
    Commands commands_;
    QLabel* leftLabel_ = nullptr;
    QLabel* middleLabel_ = nullptr;
    QLabel* rightLabel_ = nullptr;
    QLabel* loadLabel_ = nullptr;
    QLabel* modeLabel_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QPushButton* soloClearButton_ = nullptr;
    QPushButton* panelButton_ = nullptr;
    QWidget* groupArea_ = nullptr;
    QScrollArea* stripArea_ = nullptr;
    QAction* openAction_ = nullptr;
    QButtonGroup* tools_ = nullptr;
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

// Standard file dialogs for show files.
class ShowFileDialogs : public FileChooser {
public:
    explicit ShowFileDialogs(QWidget* parent) : parent_(parent) {}
    QString saveFile(const QString& extension) override;
    QString openFile(const QStringList& extensions) override;

private:
    QPointer<QWidget> parent_;
};

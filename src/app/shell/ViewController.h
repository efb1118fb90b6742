#pragma once

#include "app/chat/ChatWindows.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ShowFile.h"
#include "core/StripActions.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

class ConsoleOperations;
class NotificationCenter;
class UserDefaults;
class UserSettingsManager;

// The main window controller: brings the console up (view loaded, window shown, start of
// operation once the start-up dialog hands over the devices), builds and applies show files,
// routes the console's strip clicks by tool and mode (ConsoleStripClicks, called by the tiles), runs the once-a-second warnings pass and stores the
// console's state at quit. It drives its window through MainWindowView and reaches the managers
// through ConsoleOperations; alerts, file choosers and segues are injected.
//
// Thread contract: main thread only.
class ViewController : public QObject, public ConsoleStripClicks {
public:
    struct Collaborators {
        ConsoleOperations* console = nullptr;
        MainWindowView* view = nullptr;
        Alerts* alerts = nullptr;
        FileChooser* files = nullptr;
        SegueRouter* segues = nullptr;
        UserSettingsManager* settings = nullptr;  // required
        UserDefaults* defaults = nullptr;  // the settings' store when null
        NotificationCenter* notifications = nullptr;  // required
        // Size of the log file in bytes and its path (the log file's when unset).
        std::function<qint64()> logFileSize;
        QString logFilePath;
        // Memory the system can still give, in bytes (MemAvailable of /proc/meminfo when unset;
        // negative when unknown).
        std::function<qint64()> availableMemory;
        // Records a usage event with its properties (a line in the log file when unset).
        std::function<void(const QString& event, const QVariantMap& properties)> analytics;
    };

    static inline const QString kUntitled = QStringLiteral("Untitled");
    static constexpr qint64 kLogFileWarnBytes = 1000000;
    // The long-click bar's time when the setting lies outside 0..5 s.
    static constexpr double kDefaultLongClickSeconds = 0.75;
    // Memory left to everything else when recordings are sized.
    static constexpr qint64 kMemoryReserveBytes = qint64(512) * 1024 * 1024;

    explicit ViewController(Collaborators collaborators, QObject* parent = nullptr);
    ~ViewController() override;

    // --- start and quit ---
    void viewDidLoad();
    void viewDidAppear();
    // The start-up dialog's hand-over: starts operation (once per run).
    void devicesChanged(const QString& inputUID, const QString& outputUID, const QString& defaultFile);
    void viewWillDisappear();
    bool isOperating() const { return operating_; }
    int channels() const { return channels_; }

    // --- show files ---
    QVariantMap settingsDictionary() const;
    // Applies a parsed show; the live show changes only here.
    void updateWithSettings(const ShowFile::Show& show);
    void openFromKlfFile(const ShowFile::FirstVersionShow& show);
    void save();
    void saveAs();
    void openDocument();
    // Opens a show file by path (start of operation, open): false with an alert when it cannot
    // be read, and then nothing changed.
    bool openShowFile(const QString& path, bool atStart);
    QString currentPath() const { return currentPath_; }
    QString currentDocumentName() const { return currentDocumentName_; }

    // --- clicks, tools and modes ---
    // The console's own tile clicks; a station's reach the strip actions without passing here.
    void stripClicked(qint64 csID) override;
    void stripLongClicked(qint64 csID) override;
    void stripHardMuteClicked(qint64 csID) override;
    // Toggles the strip's mic check of the current act, in mic-check mode only.
    void stripCheckClicked(qint64 csID) override;
    // The long-click bar while a strip or button is held (not in edit mode).
    void clickStarted();
    void clickEnded();
    void lock(bool locked);
    // The Edit Mode menu item: on, the status label reads "EDIT MODE ON" in red and the pointer
    // over the strips is the pointing hand; off, the status message is back in white.
    void setEditMode(bool on);
    // The player window the "editPlayer" segue opened (null when none); not owned.
    void setPlayerWindow(PlayerWindow* window) { playerWindow_ = window; }
    PlayerWindow* playerWindow() const { return playerWindow_; }
    void resetClicked();
    // The chat windows (none until the window layer sets them); not owned.
    void setChatWindows(ChatWindows* windows) { chatWindows_ = windows; }
    // Closes the paging notifier when one has been opened (the reset-alerts command, MIDI).
    void dismissChatNotifier();
    // The chat menu's clear-chat command: the history emptied, the chat tables reloaded.
    void clearChat();
    // The header's chat button: the alarm off, then the chat panel ("showSplit").
    void chatButtonClicked();
    void showHideChat();
    void soloClearClicked();
    void soloHardClearClicked();
    bool toggleMute();
    int playerIndex() const { return playerIndex_; }
    int channelIndex() const { return channelIndex_; }
    qint64 clickedCS() const { return clickedCS_; }

    // --- status ---
    void updateWarnings();
    void updateStatusMessage();
    void updateWindowTitle();
    void setResetAlarm(bool on);
    void setChatAlarm(bool on);
    bool resetAlarm() const { return resetAlarm_; }
    void setClientsText(const QString& text);
    // Flashes the header unless a flash is running.
    void flashHeader();
    bool headerFlashing() const { return headerFlashing_; }
    // The serial 3532 receivers show their addresses until the alert is dismissed.
    void show3532Addresses();
    // "AudioDescriptionDiffer": a usage event about the input device, when sending is on.
    void audioDescriptionDiffer(const QVariantMap& userInfo);

    // --- mic-check menu ---
    // Mic-check mode on or off; the new mode.
    bool toggleMicCheckMode();
    // Act 1..4 of the menu becomes the current act (0..3).
    void selectAct(int act);
    // Each asks first; true when the checks were cleared.
    bool resetCurrentAct();
    bool resetAllActs();

private:
    UserDefaults& defaults() const;
    UserSettingsManager& settings() const;
    void startEngine();
    void stopEngine();
    void alertNotes(const QStringList& notes);
    // A message now, or after the engine restarts while a DeferredAlerts is alive.
    void alert(const QString& text);
    // Holds the messages of its scope (the outermost one) and shows them when it ends.
    class DeferredAlerts {
    public:
        explicit DeferredAlerts(ViewController& vc);
        ~DeferredAlerts();
        DeferredAlerts(const DeferredAlerts&) = delete;
        DeferredAlerts& operator=(const DeferredAlerts&) = delete;

    private:
        ViewController& vc_;
        bool outermost_;
        QStringList texts_;
    };
    QStringList* deferred_ = nullptr;
    // What the open show file holds that the console left out when it was loaded (empty when
    // nothing was left out).
    QString droppedStrips_;
    // Switches off the recordings that do not fit into the available memory, with an alert.
    CheckedStripList recordingsThatFit(const CheckedStripList& chanList);
    bool writeShow(const QString& path);
    void rememberPath(const QString& path);

    Collaborators c_;
    QList<quint64> observers_;
    bool openingShown_ = false;
    bool operating_ = false;
    int channels_ = 0;
    QString currentPath_;
    QString currentDocumentName_ = kUntitled;
    int playerIndex_ = -1;
    int channelIndex_ = -1;
    qint64 clickedCS_ = -1;
    bool resetAlarm_ = false;
    bool chatAlarm_ = false;
    bool headerFlashing_ = false;
    // The status message, kept while edit mode hides it.
    QString statusMessage_;
    bool editModeShown_ = false;
    PlayerWindow* playerWindow_ = nullptr;
    ChatWindows* chatWindows_ = nullptr;
    void updatePlayerReceiverLine();
};

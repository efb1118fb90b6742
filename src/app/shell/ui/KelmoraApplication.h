#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class ChatSettingsWiring;
class ChatWiring;
class ClientCommandsWiring;
class Console;
class CrashReportPrompt;
class ConsoleOperationsOnConsole;
class CrashMarker;
class DeviceDialog;
class MainWindow;
class MessageBoxAlerts;
class PlayerWindowView;
class PlayerWindowsWiring;
class PreferencesWiring;
class PreferencesViewController;
class SegueRouter;
class FileDialogs;
class SnapshotWindows;
class S3532Manager;
class S3532ViewController;
class SoundDevicesManager;
class OneStripEditorWiring;
class StripListEditorWiring;
class ViewController;
class Alerts;
class FileChooser;
class AdvancedSettingsSheet;
class PerformanceViewController;
class UserDefaults;

// The running console: the crash layer, the managers (Console), the main window and its
// controller, the segues and the start-up device dialog, joined in this order. main() makes one;
// the end-to-end test makes one in its own process.
//
// Thread contract: main thread only.
class KelmoraApplication : public QObject {
public:
    struct Options {
        // Alerts other than message boxes (tests); not owned.
        Alerts* alerts = nullptr;
        // The crash-report question other than the dialog (tests); not owned.
        CrashReportPrompt* crashPrompt = nullptr;
        // The file choosers other than the file dialogs (tests); not owned.
        FileChooser* files = nullptr;
        // The serial receiver scans other than the shared ones (tests give them their ports);
        // not owned.
        S3532Manager* serial3532 = nullptr;
        SoundDevicesManager* soundDevices = nullptr;
    };

    KelmoraApplication();
    explicit KelmoraApplication(Options options);
    ~KelmoraApplication() override;

    // Shows the main window (which opens the device dialog on its first appearance).
    void show();

    Console& console() const { return *console_; }
    MainWindow& window() const { return *window_; }
    ViewController& viewController() const { return *controller_; }
    // The client commands, the chat and the OSC input of the running console.
    ClientCommandsWiring& clientCommands() const { return *commands_; }
    PlayerWindowView* playerWindow() const { return playerWindow_.get(); }
    // The chat panel, paging notifier, chat window and output pair dialog.
    ChatWiring& chat() const { return *chat_; }
    // The chat settings tab (its factory for the preferences window).
    ChatSettingsWiring& chatSettings() const { return *chatSettings_; }
    // The MIDI input, the snapshot recall and the snapshot windows.
    SnapshotWindows& snapshotWindows() const { return *snapshots_; }
    PlayerWindowsWiring& playerWindows() const { return *playerWindows_; }
    // The one-strip editor and the mic-check list.
    OneStripEditorWiring& stripEditors() const { return *stripEditors_; }
    // The preferences window and the preferences file commands.
    PreferencesWiring& preferences() const { return *preferencesWiring_; }
    StripListEditorWiring& stripEditor() const { return *stripEditor_; }
    // The serial receiver scan sheet while it is open, else null.
    S3532ViewController* serialScanSheet() const;
    // The device dialog while it is open, else null.
    DeviceDialog* deviceDialog() const { return dialog_; }
    bool previousRunCrashed() const { return crashed_; }
    // The device dialog's advanced sheet once opened, else null.
    AdvancedSettingsSheet* advancedSheet() const;
    // The load window once opened, else null.
    PerformanceViewController* loadWindow() const;

    // Asks before quitting; true when the operator chose to quit.
    bool tryToQuit();
    // Ends the run as Quit does, without the question (the session or the terminal asked),
    // whatever window, sheet or alert is open.
    void quitWithoutAsking();
    // True once the run has begun to end (Quit answered, a signal, the start-up dialog's Quit).
    // The ending is done at once (settings stored, run marker gone, the sound server's client
    // closed); what is left is leaving the event loops.
    bool ending() const { return ending_; }
    // What the process adds to the ending (main() sets them): `begins` as it starts, before
    // anything is stored; `stored` once the settings are stored and the run marker is gone.
    struct EndingHooks {
        std::function<void()> begins;
        std::function<void()> stored;
    };
    void setEndingHooks(EndingHooks hooks) { hooks_ = std::move(hooks); }
    // Asks; on "Quit" removes every stored setting (players and receiver addresses too) and
    // quits, storing nothing on the way out. True when the operator chose to.
    bool clearUserDefaultsAndQuit();

private:
    void openDeviceDialog();
    void openPlayerWindow();
    void openSerialScanSheet();
    void about();
    void openAdvancedSheet();
    void showLoadWindow();
    // Empties the user-defaults store on disk.
    void clearStoredDefaults(bool tell);
    // The one ending path: stores (or clears) the settings, removes the run marker and leaves
    // every running event loop, modal ones included. Once only.
    void endRun();

    std::unique_ptr<CrashMarker> crash_;
    bool crashed_ = false;
    CrashReportPrompt* crashPrompt_ = nullptr;
    bool shown_ = false;
    // The main window has been shown (show() may still be in the alerts at start).
    bool appeared_ = false;
    bool quitWithoutAsking_ = false;
    bool ending_ = false;
    EndingHooks hooks_;
    // "Clear Preferences and Quit" was answered with Quit: nothing is stored at the end.
    bool clearDefaults_ = false;
    UserDefaults* defaults_ = nullptr;
    QPointer<AdvancedSettingsSheet> advancedSheet_;
    QPointer<PerformanceViewController> loadWindow_;
    std::unique_ptr<Console> console_;
    std::unique_ptr<ConsoleOperationsOnConsole> operations_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<MessageBoxAlerts> ownAlerts_;
    Alerts* alerts_ = nullptr;
    std::unique_ptr<FileDialogs> ownFiles_;
    FileChooser* files_ = nullptr;
    std::unique_ptr<SegueRouter> segues_;
    std::unique_ptr<ViewController> controller_;
    std::unique_ptr<ClientCommandsWiring> commands_;
    std::unique_ptr<ChatWiring> chat_;
    std::unique_ptr<SnapshotWindows> snapshots_;
    std::unique_ptr<OneStripEditorWiring> stripEditors_;
    std::unique_ptr<ChatSettingsWiring> chatSettings_;
    std::unique_ptr<PreferencesViewController> preferences_;
    DeviceDialog* dialog_ = nullptr;
    QPointer<S3532ViewController> scanSheet_;
    // The player window the player tool opened last (a child of the main window).
    std::unique_ptr<PlayerWindowView> playerWindow_;
    // The cast list and the player editor.
    std::unique_ptr<PlayerWindowsWiring> playerWindows_;
    std::unique_ptr<PreferencesWiring> preferencesWiring_;
    std::unique_ptr<StripListEditorWiring> stripEditor_;
};

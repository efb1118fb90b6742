#pragma once

#include "app/chat/ChatWindows.h"
#include "app/chat/ui/ChatNotifier.h"
#include "app/chat/ui/ChatPanel.h"
#include "app/chat/ui/ChatWindow.h"
#include "app/stations/ui/ClientsDialog.h"
#include "platform/NotificationCenter.h"

#include <QPointer>

#include <memory>
#include <vector>

class Console;
class QAction;
class MainWindow;
class SegueRouter;
class TimerClock;
class ViewController;

// The output pairs of the console's client slots and audio engine.
std::unique_ptr<ClientOutputPairs> makeConsoleOutputPairs(Console& console);

// Joins the chat windows to the running console: the chat panel ("showSplit"), the paging
// notifier ("showChatNotifier", at most one, brought forward by the next page), the chat window
// and the output pair dialog, the chat menu and the function keys of the main window. The chat
// hub reaches the windows through the hooks below; the main window controller through
// ChatWindows.
//
// Thread contract: main thread only.
class ChatWiring : public ChatWindows {
public:
    struct Options {
        std::shared_ptr<TimerClock> clock;  // the notifier's timers; the system clock when unset
    };

    ChatWiring(Console& console, MainWindow& window, ViewController& controller, SegueRouter& segues,
               Options options = {});
    ~ChatWiring() override;

    // The chat hub's hooks.
    void chatHistoryChanged();
    void chatRecipientsChanged();
    void showChatNotifier(const QString& message, const QString& sender);

    // The windows (null until first opened).
    ChatSplitViewController* chatPanel() const { return panel_; }
    ChatNotifierViewController* notifier() const { return notifier_; }
    ChatViewController* chatWindow() const { return chatWindow_; }
    ClientsViewController* outputPairDialog() const { return clients_; }
    void openChatPanel();
    void openChatWindow();
    void openOutputPairDialog();
    // F<k> in the main window: the chat panel's button when the panel is open, otherwise the
    // same text (the strip clicked last for F8, the custom messages for F1..F7) to the recipient
    // chosen last.
    void sendFunctionKey(int k);
    // The chat menu's first seven items send the custom messages 7 down to 1, titled with their
    // texts (a missing text is stored as its default first); called when the texts change.
    void updateChatMenu();

    // ChatWindows
    void updateButtonText(const QString& text) override;
    void lock(bool locked) override;
    void dismissNotifier() override;
    void clearChat() override;

    const ChatViewsEnvironment& environment() const { return env_; }

private:
    static constexpr int kMacroItems = 7;
    Console& console_;
    MainWindow& window_;
    ViewController& controller_;
    ChatViewsEnvironment env_;
    std::shared_ptr<TimerClock> clock_;
    std::unique_ptr<ClientOutputPairs> pairs_;
    QPointer<ChatSplitViewController> panel_;
    QPointer<ChatNotifierViewController> notifier_;
    QPointer<ChatViewController> chatWindow_;
    QPointer<ClientsViewController> clients_;
    std::vector<QAction*> macroItems_;
    NotificationCenter::ObserverId macrosChanged_ = 0;
};

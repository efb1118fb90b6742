/*
 * Builds the main window's chat menu and function-key shortcuts, and opens the chat panel, chat
 * window, paging notifier and output pair dialog the first time they are asked for. Each window is
 * kept in a QPointer, so one that has been deleted reads as null and is rebuilt on the next open.
 * The chat hub's hooks (new lines, changed recipients, pages) and the ChatWindows calls (lock,
 * clear, button text) go to whichever windows exist at the time. The constructor fills env_ from
 * the console before anything can open a window, because every window is built from it.
 */
#include "app/chat/ui/ChatWiring.h"

#include "app/Console.h"
#include "app/shell/ViewController.h"
#include "app/chat/ui/ChatNotifier.h"
#include "app/chat/ui/ChatWindow.h"
#include "app/stations/ui/ClientsDialog.h"
#include "app/shell/ui/MainWindow.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/TimerClock.h"
#include "remote/ChatManager.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"

#include <QMenuBar>
#include <QShortcut>

namespace {

// The output pairs of the console's client slots and engine.
class ConsoleOutputPairs : public ClientOutputPairs {
public:
    // Holds only a reference, so the console must outlive this object; every call reads or writes
    // the console's live state.
    explicit ConsoleOutputPairs(Console& console) : console_(console) {}
    int outputChannels() const override { return console_.engine().outputChannels(); }
    // The int slot becomes a ClientSlot on each call; nothing is cached here.
    int audioOutput(int slot) const override { return console_.clientSlots().client(ClientSlot(slot)).audioOutput(); }
    void setAudioOutput(int slot, int audioOutput) override {
        console_.clientSlots().client(ClientSlot(slot)).setAudioOutput(audioOutput);
    }
    int outputChannel() const override { return console_.engine().outputChannel(); }
    void setOutputChannel(int channel) override { console_.engine().setOutputChannel(channel); }
    // The engine only takes a new map here: it rebuilds the slots' output channel map and hands
    // the result to the engine.
    void remapOutputs() override {
        console_.engine().mapOutputChannels(console_.clientSlots().updateOutputChannelMap());
    }

private:
    Console& console_;
};

}  // namespace

std::unique_ptr<ClientOutputPairs> makeConsoleOutputPairs(Console& console) {
    return std::make_unique<ConsoleOutputPairs>(console);
}

ChatWiring::ChatWiring(Console& console, MainWindow& window, ViewController& controller, SegueRouter& segues,
                       Options options)
    : console_(console), window_(window), controller_(controller), clock_(std::move(options.clock)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A test can pass its own clock through Options; otherwise the notifier's timers run on the
    // system clock.
    if (!clock_) clock_ = TimerClock::system();
    env_.chat = &console.chat();
    env_.colors = &console.colors();
    env_.settings = &console.settings();
    env_.defaults = &console.settings().defaults();
    env_.notifications = &console.notifications();
    env_.strips = &console.strips();
    // Made once; the dialog gets a reference to it, and pairs_ is destroyed only after the
    // destructor body has deleted the dialog.
    pairs_ = makeConsoleOutputPairs(console);

    segues.setWindow(QStringLiteral("showSplit"), [this] { openChatPanel(); });
    // Undone in the destructor so the controller is not left pointing at a destroyed wiring.
    controller_.setChatWindows(this);

    QMenu* menu = window_.menuBar()->addMenu(QStringLiteral("&Chat"));
    menu->setObjectName(QStringLiteral("chatMenu"));
    // The custom messages 7 down to 1, a page to everybody, the strip clicked last, clearing the
    // history; none of them while the console is locked.
    for (int i = 0; i < kMacroItems; ++i) {
        // Item i sends macro n = 7 - i: item 0 sends macro 7 and shows F1, item 6 sends macro 1
        // and shows F7.
        const int n = kMacroItems - i;
        QAction* item = menu->addAction(QString(), &window_, [this, n] {
            if (!console_.settings().isLocked() && env_.chat) env_.chat->sendMacro(n);
        });
        // The menu shows the function key that sends the same message (item i: F(i + 1)). The
        // window's own function-key shortcuts below send it; the item's key only labels it.
        item->setShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + i)));
        // With WidgetShortcut the item's key never fires from the menu, so it cannot collide with
        // the window-wide QShortcut on the same key, which would otherwise make both ambiguous.
        item->setShortcutContext(Qt::WidgetShortcut);
        macroItems_.push_back(item);
    }
    menu->addAction(QStringLiteral("Page Everybody"), &window_, [this] {
        if (console_.settings().isLocked()) return;
        // The same name is both the sender and the start of the text: a name "Stage" sends "Stage
        // paging!".
        const QString name = env_.chatName();
        env_.notifications->post(Notifications::kChatMessage,
                                 {{NotificationKey::kMessage, QStringLiteral("%1 paging!").arg(name)},
                                  {NotificationKey::kSender, name},
                                  {NotificationKey::kType, int(ChatMessageTypePaging)},
                                  {NotificationKey::kRecipient, kChatRecipientAll}});
    });
    QAction* lastClicked = menu->addAction(QStringLiteral("Send Last Clicked Channel"), &window_, [this] {
        if (console_.settings().isLocked()) return;
        const QString text = console_.strips().previouslyClickedChannel();
        // Nothing is posted when no strip has been clicked yet (empty text or the manager's
        // placeholder).
        if (text.isEmpty() || text == ChannelStripManager::kNoChannelClicked) return;
        env_.notifications->post(Notifications::kChatMessage, {{NotificationKey::kMessage, text},
                                                               {NotificationKey::kSender, env_.chatName()},
                                                               {NotificationKey::kType, int(ChatMessageTypeUser)},
                                                               {NotificationKey::kRecipient, kChatRecipientAll}});
    });
    // Label only, for the same reason as the macro items; the F8 QShortcut below does the sending.
    lastClicked->setShortcut(QKeySequence(Qt::Key_F8));
    lastClicked->setShortcutContext(Qt::WidgetShortcut);
    menu->addAction(QStringLiteral("Clear Chat"), &window_, [this] {
        if (!console_.settings().isLocked()) controller_.clearChat();
    });
    menu->addSeparator();
    // Titles the macro items now; the observer added next retitles them whenever the stored texts
    // change.
    updateChatMenu();
    macrosChanged_ = env_.notifications->addObserver(Notifications::kChatMessagesChanged,
                                                     [this](const Notification&) { updateChatMenu(); });
    QAction* show = menu->addAction(QStringLiteral("Show Chat"), &window_, [this] { controller_.showHideChat(); });
    show->setObjectName(QStringLiteral("showChat"));
    show->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    setApplicationWide(*show);
    QAction* chatWindow = menu->addAction(QStringLiteral("Chat Window"), &window_, [this] { openChatWindow(); });
    chatWindow->setObjectName(QStringLiteral("chatWindow"));
    menu->addSeparator();
    QAction* pairs =
        menu->addAction(QStringLiteral("Client Output Pairs..."), &window_, [this] { openOutputPairDialog(); });
    pairs->setObjectName(QStringLiteral("clientOutputPairs"));

    // The function keys send the custom messages whenever the console window has focus. They
    // stay this window's keys: the chat panel and the chat window send their own buttons' texts
    // on the same keys.
    for (int k = 1; k <= 8; ++k) {
        // k = 1..8 maps to F1..F8; with WindowShortcut the key fires while any widget of the main
        // window has focus.
        auto* key = new QShortcut(QKeySequence(Qt::Key(Qt::Key_F1 + k - 1)), &window_);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, &window_, [this, k] { sendFunctionKey(k); });
    }
}

ChatWiring::~ChatWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The observer goes first so that a late notification cannot call updateChatMenu on a wiring
    // being destroyed.
    env_.notifications->removeObserver(macrosChanged_);
    controller_.setChatWindows(nullptr);
    // The windows are children of window_, so without these deletes they would live on after the
    // wiring that opens and updates them; deleting a null QPointer's target does nothing.
    delete panel_.data();
    delete notifier_.data();
    delete chatWindow_.data();
    delete clients_.data();
}

void ChatWiring::openChatPanel() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only the first open creates the panel and gives it the current lock state; later opens reuse
    // it, and later lock changes reach it through lock().
    if (!panel_) {
        panel_ = new ChatSplitViewController(env_, &window_);
        panel_->lock(console_.settings().isLocked());
    }
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void ChatWiring::openChatWindow() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!chatWindow_) {
        chatWindow_ = new ChatViewController(env_, &window_);
        chatWindow_->lock(console_.settings().isLocked());
    }
    chatWindow_->show();
    chatWindow_->raise();
    chatWindow_->activateWindow();
}

void ChatWiring::openOutputPairDialog() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Created once and reused.
    if (!clients_) clients_ = new ClientsViewController(*pairs_, &window_);
    clients_->show();
    clients_->raise();
}

void ChatWiring::clearChat() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The history is emptied first, then each open view reloads so it shows the empty history.
    if (env_.chat) env_.chat->messages().clear();
    if (panel_) panel_->tableController()->reload();
    if (chatWindow_) chatWindow_->reload();
}

void ChatWiring::updateChatMenu() {
    KELMORA_ASSERT_MAIN_THREAD();
    // For i = 0 the key is chatMacroText(7) and a missing text becomes "Custom message 1", so the
    // item reads: Send "Custom message 1".
    for (int i = 0; i < int(macroItems_.size()); ++i) {
        const int n = kMacroItems - i;
        const QString key = DefaultsKey::chatMacroText(n);
        QString text;
        if (const std::optional<QString> stored = env_.defaults->stringForKey(key)) {
            text = *stored;
        } else {
            text = QStringLiteral("Custom message %1").arg(i + 1);
            // Stored so that the next call finds the text and does not write the default again.
            env_.defaults->setValue(key, text);
        }
        macroItems_[size_t(i)]->setText(QStringLiteral("Send \"%1\"").arg(text));
    }
    // One synchronize for all seven items rather than one per write.
    env_.defaults->synchronize();
}

void ChatWiring::chatHistoryChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (panel_) panel_->tableController()->lineAdded();
    if (chatWindow_) chatWindow_->lineAdded();
}

void ChatWiring::chatRecipientsChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (panel_) panel_->tableController()->updateClients();
    if (chatWindow_) chatWindow_->updateClients();
}

void ChatWiring::showChatNotifier(const QString& message, const QString& sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    // One notifier at most: a page while it is open brings it forward with the new line.
    if (!notifier_) {
        ChatNotifierViewController::Environment e;
        e.colors = env_.colors;
        e.defaults = env_.defaults;
        e.clock = clock_;
        UserSettingsManager* settings = env_.settings;
        // The timeout is read from the settings each time the notifier asks, so a changed setting
        // applies without rebuilding the notifier.
        e.flashTimeout = [settings] { return settings->flashTimeout(); };
        notifier_ = new ChatNotifierViewController(std::move(e), &window_);
    }
    notifier_->showPage(message, sender);
}

void ChatWiring::sendFunctionKey(int k) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Keys outside F1..F8 are ignored.
    if (k < 1 || k > 8) return;
    // The visible panel takes the key before the lock check below, so this path leaves any lock
    // handling to the panel.
    if (panel_ && panel_->isVisible()) {
        panel_->sendKey(k);
        return;
    }
    if (console_.settings().isLocked()) return;
    // t == 0 picks the strip clicked last; any other t picks the stored custom message t.
    const int t = chatButtonForFunctionKey(k);
    const QString text =
        t == 0 ? console_.strips().previouslyClickedChannel() : ChatButton::customMessage(*env_.defaults, t);
    QString recipient = console_.settings().chatReceiver();
    // With no receiver chosen yet the message goes to everybody.
    if (recipient.isEmpty()) recipient = kChatRecipientAll;
    env_.notifications->post(Notifications::kChatMessage, {{NotificationKey::kMessage, text},
                                                           {NotificationKey::kSender, env_.chatName()},
                                                           {NotificationKey::kType, int(ChatMessageTypeUser)},
                                                           {NotificationKey::kRecipient, recipient}});
}

void ChatWiring::updateButtonText(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only the panel's buttons take the text; the chat window is left unchanged.
    if (panel_) panel_->buttonController()->updateButtonText(text);
}

void ChatWiring::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (panel_) panel_->lock(locked);
    if (chatWindow_) chatWindow_->lock(locked);
}

void ChatWiring::dismissNotifier() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Does nothing when no page has been shown yet.
    if (notifier_) notifier_->closeMe();
}

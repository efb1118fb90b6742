/*
 * Wires the chat settings tab into the running console. The constructor fills the tab's
 * environment from the console's settings and defaults, the default notification center, the chat
 * manager and an OSC on/off switch, then adds "Chat Settings..." to the Chat menu. That menu item
 * opens a tool window holding one tab, made on first use and reused while it lives. tabFactory()
 * hands out further tabs over a copy of the same environment.
 */
#include "app/ui/ChatSettingsWiring.h"

#include "app/Console.h"
#include "app/ui/ChatPanel.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "remote/OSCManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace {

// The tab alone in a tool window. The tab refuses the close while a field is wrong; a close that
// goes through is the end of the settings session, as the preferences window's is.
class ChatSettingsWindow : public QWidget {
public:
    ChatSettingsWindow(NotificationCenter& notifications, QWidget* parent)
        : QWidget(parent, Qt::Tool), notifications_(notifications) {
        setObjectName(QStringLiteral("chatSettingsWindow"));
        setWindowTitle(QStringLiteral("Chat Settings"));
        new QVBoxLayout(this);
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        // Only a close that is still accepted after the base handler posts the change, so a
        // refused close posts nothing.
        if (event->isAccepted()) notifications_.post(ChatViewsEnvironment::kSettingsChanged);
    }

private:
    NotificationCenter& notifications_;
};

}  // namespace

ChatSettingsWiring::ChatSettingsWiring(Console& console, ChatManager& chat, OSCManager& osc, QMainWindow& window)
    : mainWindow_(window) {
    env_.settings = &console.settings();
    env_.defaults = &console.settings().defaults();
    env_.notifications = &NotificationCenter::defaultCenter();
    env_.chat = &chat;
    // The lambda holds osc by reference, so osc must outlive env_ and every copy of it, including
    // those held by tab factories. Off always stops; on starts only when not already active, so a
    // repeated on does not restart it.
    env_.setOscListening = [&osc](bool on) {
        if (!on) {
            osc.stop();
        } else if (!osc.isActive()) {
            osc.start();
        }
    };

    // An existing menu with the object name "chatMenu" is reused; otherwise a new Chat menu is
    // appended to the menu bar.
    QMenu* menu = window.menuBar()->findChild<QMenu*>(QStringLiteral("chatMenu"));
    if (!menu) menu = window.menuBar()->addMenu(QStringLiteral("&Chat"));
    menu->addSeparator();
    // With the main window as context, the connection ends when that window is destroyed.
    item_ = menu->addAction(QStringLiteral("Chat Settings..."), &window, [this] { openChatSettings(); });
    item_->setObjectName(QStringLiteral("chatSettings"));
}

ChatSettingsWiring::~ChatSettingsWiring() {
    // Both pointers read null once their objects are gone, and deleting null does nothing. The tab
    // is a child of the window, so it goes with it.
    delete window_.data();
    delete item_.data();
}

ChatSettingsWiring::TabFactory ChatSettingsWiring::tabFactory() const {
    // The environment is captured by value, so each tab gets the environment as it was when the
    // factory was made.
    return [env = env_](QWidget* parent) -> QWidget* { return new ChatSettingsViewController(env, parent); };
}

void ChatSettingsWiring::openChatSettings() {
    // window_ goes null if the window is destroyed, and the next call then builds a new window and
    // tab.
    if (!window_) {
        window_ = new ChatSettingsWindow(*env_.notifications, &mainWindow_);
        tab_ = new ChatSettingsViewController(env_, window_);
        window_->layout()->addWidget(tab_);
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

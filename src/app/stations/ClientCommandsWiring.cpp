/*
 * Builds the command dispatcher over the console's managers and the window's functions, and undoes
 * only its own hooks when it goes. The constructor sets the chat's link and the hub's observation
 * but leaves the link without a delegate, so station messages reach the dispatcher only after
 * attachToLink. The hub's window callbacks forward to the window's functions.
 */
#include "app/stations/ClientCommandsWiring.h"

#include "app/Console.h"
#include "core/ColorHelper.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"
#include "remote/OSCManager.h"
#include "scenes/PlayerManager.h"

// A null chat or OSC manager falls back to the console's own; hub_ is built from chat_, which
// works because chat_ is declared before hub_.
ClientCommandsWiring::ClientCommandsWiring(Console& console, Window window, ChatManager* chat, OSCManager* osc)
    : console_(console), window_(std::move(window)), chat_(chat ? *chat : console.chat()),
      osc_(osc ? *osc : console.osc()), hub_(chat_, *this, console.chatSettings()) {
    KELMORA_ASSERT_MAIN_THREAD();
    chat_.setLink(&console_.link());
    hub_.observe(console_.notifications());
    // Asked before any station can register, so the operator's chat name takes a colour first.
    console_.colors().colorForChatName(console_.settings().chatUsername());

    ClientCommandDispatcher::Collaborators c;
    c.link = &console_.link();
    c.clientSlots = &console_.clientSlots();
    c.strips = &console_.strips();
    c.chat = &chat_;
    c.players = &console_.players();
    c.scenes = &console_.scenes();
    c.settings = &console_.settings();
    c.colors = &console_.colors();
    c.notifications = &console_.notifications();
    c.playback = &console_.playback();
    // The defaults store stays null, so the dispatcher reads "groupColors" from the settings'
    // store.
    c.channelCount = window_.channelCount;
    c.setClientsText = window_.setClientsText;
    c.setStreamingText = window_.setStreamingText;
    c.resetWarnings = window_.resetWarnings;
    c.chatRecipientsChanged = window_.chatRecipientsChanged;
    dispatcher_ = std::make_unique<ClientCommandDispatcher>(std::move(c));
}

ClientCommandsWiring::~ClientCommandsWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Cleared only while still pointing at this dispatcher, so a delegate or link set by someone
    // else since is left alone.
    if (console_.link().delegate() == dispatcher_.get()) console_.link().setDelegate(nullptr);
    if (chat_.link() == &console_.link()) chat_.setLink(nullptr);
}

void ClientCommandsWiring::startOscInput() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (console_.settings().listenToOSC() && !osc_.isActive()) osc_.start();
}

void ClientCommandsWiring::attachToLink() {
    KELMORA_ASSERT_MAIN_THREAD();
    console_.link().setDelegate(dispatcher_.get());
    // Registered with a null connection, unlike a station's registration, which arrives with its
    // connection.
    chat_.registerToChat(console_.settings().chatUsername(), nullptr);
}

void ClientCommandsWiring::flashHeader() {
    // Each forwarder checks its function first, so an unset window function does nothing.
    if (window_.flashHeader) window_.flashHeader();
}

void ClientCommandsWiring::setChatAlarm(bool on) {
    if (window_.setChatAlarm) window_.setChatAlarm(on);
}

void ClientCommandsWiring::chatHistoryChanged() {
    if (window_.chatHistoryChanged) window_.chatHistoryChanged();
}

void ClientCommandsWiring::showChatNotifier(const QString& message, const QString& sender) {
    if (window_.showChatNotifier) window_.showChatNotifier(message, sender);
}

/*
 * Builds the chat settings tab's Environment from the running console, chat manager and OSC input,
 * and hands out a factory that makes tabs over it.
 */
#include "app/chat/ui/ChatSettingsWiring.h"

#include "app/Console.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "remote/OSCManager.h"

ChatSettingsWiring::ChatSettingsWiring(Console& console, ChatManager& chat, OSCManager& osc) {
    KELMORA_ASSERT_MAIN_THREAD();
    env_.settings = &console.settings();
    env_.defaults = &console.settings().defaults();
    env_.notifications = &console.notifications();
    env_.chat = &chat;
    // Off always stops; on starts only an inactive input, so a running one is not restarted.
    env_.setOscListening = [&osc](bool on) {
        if (!on) {
            osc.stop();
        } else if (!osc.isActive()) {
            osc.start();
        }
    };
}

ChatSettingsWiring::TabFactory ChatSettingsWiring::tabFactory() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // The Environment is copied into the factory, so each tab gets its own copy of the console
    // pointers and callbacks.
    return [env = env_](QWidget* parent) -> QWidget* { return new ChatSettingsViewController(env, parent); };
}

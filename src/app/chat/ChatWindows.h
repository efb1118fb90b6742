#pragma once

#include <QString>

// The chat windows as the main window controller drives them: the chat panel (opened with the
// "showSplit" segue), its custom-message buttons and the paging notifier. The widgets implement
// it (chat/ui/ChatWiring); tests record the calls.
//
// Thread contract: main thread only.
class ChatWindows {
public:
    virtual ~ChatWindows() = default;
    // Button 0 of the chat panel takes the label of the strip clicked last (when the panel has
    // been opened).
    virtual void updateButtonText(const QString& text) = 0;
    // The chat panel's table and buttons follow the console's lock (when the panel has been opened).
    virtual void lock(bool locked) = 0;
    // Closes the paging notifier when one has been made; nothing otherwise.
    virtual void dismissNotifier() = 0;
    // Empties the chat history (no seed lines come back) and shows the chat tables empty.
    virtual void clearChat() = 0;
};

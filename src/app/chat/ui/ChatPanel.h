#pragma once

#include "app/chat/ui/ChatControls.h"
#include "app/chat/ui/ChatHistoryModel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QSplitter>
#include <QTableView>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class ChannelStripManager;
class ChatManager;
class ColorHelper;
class LockView;
class NotificationCenter;
class UserDefaults;
class UserSettingsManager;

// What the chat views read and where they post: the chat history and registry, the chat
// colours, the settings (chat name, sizes), the defaults store (custom messages, display
// options, window frames) and the notification centre that carries "ChatMessage".
struct ChatViewsEnvironment {
    ChatManager* chat = nullptr;  // required
    ColorHelper* colors = nullptr;  // required
    UserSettingsManager* settings = nullptr;  // none: no chat name, the default sizes, eight buttons
    UserDefaults* defaults = nullptr;  // required
    NotificationCenter* notifications = nullptr;  // required
    ChannelStripManager* strips = nullptr;  // the strip label of button 0; none: "(No channel selected)"

    QString chatName() const;
    // The panel's filter: the console's name and the stored display options.
    ChatLineFilter panelFilter() const;
};

// The table of chat lines of the chat views: rows as tall as their wrapped message text and
// their time and source lines; a long line wraps, it never widens the table.
class ChatTableView : public QTableView {
public:
    ChatTableView(ChatHistoryModel& model, int minimumRowHeight, QWidget* parent = nullptr);
    ChatHistoryModel& chatModel() const { return model_; }
    // Height of a row: its message wrapped at the message column's width, or its time and source
    // lines when they need more, at least the minimum.
    int heightOfRow(int row) const;
    void scrollToEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRowHeights(int first, int last);
    ChatHistoryModel& model_;
    int minimumRowHeight_;
    bool followEnd_ = true;
};

// The left side of the chat panel: the table of lines, the text field, the recipient pop-up
// and the Send, Flash and expand buttons, with the lock veil.
class ChatTableViewController : public QWidget {
public:
    ChatTableViewController(ChatViewsEnvironment environment, QWidget* parent = nullptr);
    ~ChatTableViewController() override;

    ChatTableView* tableView() const { return table_; }
    ChatHistoryModel& model() const { return *model_; }
    QLineEdit* textField() const { return textField_; }
    QComboBox* chatTarget() const { return chatTarget_; }
    SendButton* sendButton() const { return sb_; }
    SendButton* flashButton() const { return fb_; }
    SendButton* expandButton() const { return eb_; }
    LockView* lockView() const { return lockView_; }
    bool isLocked() const { return locked_; }

    // "All" and every registered name but the console's own, "All" selected.
    void updateClients();
    // Send (0), Flash (5, "<name> paging!" when empty) or the expand toggle; none is the Return key.
    void sendClicked(SendButton* button);
    void updateExpandButton(bool expanded);
    void lock(bool locked);
    // Message text size by "chatFontSize": 36, 24, 12, standard (0), otherwise 24.
    static int fontSize(int index);
    void reload();
    void lineAdded();

    std::function<void(bool expand)> expandCollapseClicked;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ChatViewsEnvironment env_;
    std::unique_ptr<ChatHistoryModel> model_;
    ChatTableView* table_ = nullptr;
    QLineEdit* textField_ = nullptr;
    QComboBox* chatTarget_ = nullptr;
    SendButton* sb_ = nullptr;
    SendButton* fb_ = nullptr;
    SendButton* eb_ = nullptr;
    LockView* lockView_ = nullptr;
    bool locked_ = false;
};

// The right side of the chat panel: the eight custom-message buttons.
class ChatButtonViewController : public QWidget {
public:
    ChatButtonViewController(ChatViewsEnvironment environment, QWidget* parent = nullptr);
    ~ChatButtonViewController() override;

    const std::vector<ChatButton*>& chatButtons() const { return chatButtons_; }
    QWidget* buttonView() const { return buttonView_; }
    void setChatTargetRef(QComboBox* target) { chatTargetRef_ = target; }
    QString recipient() const;
    // Button 0's caption (the strip clicked last).
    void updateButtonText(const QString& text);
    // Button 0 takes the strip clicked last, the others read their texts again.
    void chatMessagesChanged();
    void resizeButtons();
    void lock(bool locked);
    bool isLocked() const { return locked_; }
    // F<k> (1..8): button 8 - k sends (also without a place in the layout), unless the side is locked.
    bool sendKey(int k);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addButtons();
    ChatViewsEnvironment env_;
    std::vector<ChatButton*> chatButtons_;
    QWidget* buttonView_ = nullptr;
    QPointer<QComboBox> chatTargetRef_;
    LockView* lockView_ = nullptr;
    quint64 observer_ = 0;
    bool locked_ = false;
};

// The chat panel window: the two sides in a splitter, expand and collapse of the button side,
// the floating level, and the frame and divider kept between runs.
class ChatSplitViewController : public QWidget {
public:
    ChatSplitViewController(ChatViewsEnvironment environment, QWidget* parent = nullptr);
    ~ChatSplitViewController() override;

    ChatTableViewController* tableController() const { return table_; }
    ChatButtonViewController* buttonController() const { return buttons_; }
    QSplitter* splitter() const { return splitter_; }
    bool isExpanded() const { return expanded_; }
    void expandCollapseClicked(bool expand);
    void settingsChanged();
    void updateWindowLevel();
    bool floats() const;
    void lock(bool locked);
    // F1..F8 (1..8) while the panel has focus.
    bool sendKey(int k) { return buttons_->sendKey(k); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChatViewsEnvironment env_;
    QSplitter* splitter_ = nullptr;
    ChatTableViewController* table_ = nullptr;
    ChatButtonViewController* buttons_ = nullptr;
    int divPos_ = 0;
    bool expanded_ = true;
    quint64 settingsObserver_ = 0;
};

// F1..F8 of a key event as 1..8, else 0 (modifiers do not matter).
int chatFunctionKey(const QKeyEvent* event);

#pragma once

#include "app/chat/ui/ChatPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>

// The single-view chat window: its own table (every line whose kind its boxes show, whatever
// the recipient), the text field, a recipient segment per station, the display boxes and the
// floating box, and chatMacroCount custom-message buttons. F1..F8 send its buttons.
//
// Thread contract: main thread only.
class ChatViewController : public QWidget {
public:
    ChatViewController(ChatViewsEnvironment environment, QWidget* parent = nullptr);
    ~ChatViewController() override;

    ChatTableView* tableView() const { return table_; }
    ChatHistoryModel& model() const { return *model_; }
    QLineEdit* textField() const { return textField_; }
    QWidget* buttonView() const { return buttonView_; }
    const std::vector<ChatButton*>& chatButtons() const { return chatButtons_; }
    const QList<QPushButton*>& segments() const { return segments_; }
    QCheckBox* userMes() const { return userMes_; }
    QCheckBox* snaps() const { return snaps_; }
    QCheckBox* alerts() const { return alerts_; }
    QCheckBox* onTop() const { return onTop_; }
    LockView* lockView() const { return lockView_; }

    // Makes chatMacroCount buttons (at most eight), numbered 8 - n .. 7, and lays them out.
    void configureButtons();
    // The caption of the button numbered t - chatMacroCount + 8.
    void updateButtonText(const QString& text, int t);
    // "All", then a segment per station on the chat, "All" chosen when the chosen one went.
    void updateClients();
    QString recipient() const;
    void sendClicked();
    // F<k>: the button numbered 8 - k sends its caption (also while locked); false when there is none.
    bool sendKey(int k);
    void updateWindowLevel();
    void lock(bool locked);
    bool isLocked() const { return locked_; }
    void saveSettings();
    void loadSettings();
    void reload();
    void lineAdded();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChatLineFilter filter() const;
    void layoutButtons();
    void layoutSegments();

    ChatViewsEnvironment env_;
    std::unique_ptr<ChatHistoryModel> model_;
    ChatTableView* table_ = nullptr;
    QLineEdit* textField_ = nullptr;
    SendButton* sendButton_ = nullptr;
    QWidget* segmentRow_ = nullptr;
    QButtonGroup* chatTarget_ = nullptr;
    QList<QPushButton*> segments_;
    QCheckBox* userMes_ = nullptr;
    QCheckBox* snaps_ = nullptr;
    QCheckBox* alerts_ = nullptr;
    QCheckBox* onTop_ = nullptr;
    QWidget* buttonView_ = nullptr;
    std::vector<ChatButton*> chatButtons_;
    LockView* lockView_ = nullptr;
    quint64 buttonsObserver_ = 0;
    bool locked_ = false;
};

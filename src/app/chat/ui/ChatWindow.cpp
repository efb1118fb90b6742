/*
 * A top-level chat window: a grid of chat macro buttons, a history table, recipient buttons, an
 * entry field with a send button, and four display check boxes. The filter boxes drive which lines
 * the history model shows, and all four are stored in the same chatSettings dictionary the
 * settings tab writes. The window rereads that dictionary on each showing and writes it on each
 * hiding. Button and recipient rows are rebuilt from the settings and the chat registry, and laid
 * out again on resize. lock hides the buttons, covers the window and blocks sending.
 */
#include "app/chat/ui/ChatWindow.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "core/ChannelStripManager.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"
#include "stripviews/SmallControls.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace {

// A check box of the dark foot: its title white, its box as a box reads anywhere, light with a
// dark tick. (A "color" style rule would paint the tick in the title's white on the white box.)
QCheckBox* whiteBox(const QString& title, QWidget* parent) {
    auto* box = new QCheckBox(title, parent);
    // Boxes start checked, which is what the window shows when no chatSettings dictionary is
    // stored and loadSettings returns early.
    box->setChecked(true);
    QPalette p = box->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::black);
    box->setPalette(p);
    return box;
}
}  // namespace

ChatViewController::ChatViewController(ChatViewsEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Chat Window"));
    setObjectName(QStringLiteral("chatWindow"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#chatWindow { background: rgb(28, 30, 36); }"
                                 "QPushButton { color: white; background: rgb(60, 60, 70); border: 1px solid black; }"
                                 "QPushButton:checked { background: rgb(90, 90, 200); }"));
    setFocusPolicy(Qt::StrongFocus);
    // The model is created before the boxes exist; filter() treats a missing box as checked, so an
    // early reload shows everything.
    model_ = std::make_unique<ChatHistoryModel>(*env_.chat, *env_.colors, [this] { return filter(); });
    model_->setWindowLook(true);
    model_->setMessagePointSize(24);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    buttonView_ = new QWidget(this);
    buttonView_->setMinimumHeight(240);
    layout->addWidget(buttonView_);
    auto* divider1 = new QFrame(this);
    divider1->setFrameShape(QFrame::HLine);
    divider1->setStyleSheet(QStringLiteral("color: rgb(90, 90, 100);"));
    layout->addWidget(divider1);
    table_ = new ChatTableView(*model_, 25, this);
    layout->addWidget(table_, 1);
    segmentRow_ = new QWidget(this);
    segmentRow_->setFixedHeight(28);
    chatTarget_ = new QButtonGroup(this);
    chatTarget_->setExclusive(true);
    layout->addWidget(segmentRow_);
    auto* entry = new QHBoxLayout();
    textField_ = new QLineEdit(this);
    textField_->setMaxLength(ChatManager::kMaxMessageLength);
    sendButton_ = new SendButton(this);
    sendButton_->setFixedSize(70, 30);
    sendButton_->onSend = [this](SendButton*) { sendClicked(); };
    entry->addWidget(textField_, 1);
    entry->addWidget(sendButton_);
    layout->addLayout(entry);
    auto* divider2 = new QFrame(this);
    divider2->setFrameShape(QFrame::HLine);
    divider2->setStyleSheet(QStringLiteral("color: rgb(90, 90, 100);"));
    layout->addWidget(divider2);
    auto* boxes = new QHBoxLayout();
    userMes_ = whiteBox(QStringLiteral("User messages"), this);
    snaps_ = whiteBox(QStringLiteral("Snapshots"), this);
    alerts_ = whiteBox(QStringLiteral("Alerts"), this);
    onTop_ = whiteBox(QStringLiteral("On top"), this);
    for (QCheckBox* box : {userMes_, snaps_, alerts_, onTop_}) boxes->addWidget(box);
    boxes->addStretch(1);
    layout->addLayout(boxes);
    // Any filter box change reloads the whole history through the model's filter callback.
    for (QCheckBox* box : {userMes_, snaps_, alerts_}) connect(box, &QCheckBox::toggled, this, [this] { reload(); });
    connect(onTop_, &QCheckBox::toggled, this, [this] { updateWindowLevel(); });
    connect(textField_, &QLineEdit::returnPressed, this, [this] { sendClicked(); });
    lockView_ = new LockView(this);

    setMinimumSize(400, 600);
    resize(480, 720);
    loadSettings();
    configureButtons();
    updateButtonText(
        env_.strips ? env_.strips->solo().activeChannelNamesForChat() : QStringLiteral("(No channel selected)"), 0);
    // Removed in the destructor, since the lambda captures this.
    buttonsObserver_ = env_.notifications->addObserver(Notifications::kChatButtonsChanged,
                                                       [this](const Notification&) { configureButtons(); });
    updateClients();
    new FrameKeeper(*this, env_.defaults, DefaultsKey::chatWindowFrame);
    updateWindowLevel();
}

ChatViewController::~ChatViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    env_.notifications->removeObserver(buttonsObserver_);
}

ChatLineFilter ChatViewController::filter() const {
    ChatLineFilter f;
    f.consoleOnly = false;
    f.userMes = userMes_ ? userMes_->isChecked() : true;
    f.snaps = snaps_ ? snaps_->isChecked() : true;
    f.alerts = alerts_ ? alerts_->isChecked() : true;
    return f;
}

void ChatViewController::configureButtons() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Buttons are rebuilt from scratch, so a changed count or stored data is picked up on each
    // call.
    for (ChatButton* b : chatButtons_) delete b;
    chatButtons_.clear();
    // At most 8 buttons; without settings all 8.
    const int n = std::min(env_.settings ? env_.settings->chatMacroCount() : 8, 8);
    if (n < 1) return;
    ChatButton::Sending sending;
    sending.notifications = env_.notifications;
    sending.sender = [this] { return env_.chatName(); };
    sending.recipient = [this] { return recipient(); };
    for (int i = 0; i < n; ++i) {
        auto* button = new ChatButton(sending, buttonView_);
        // Tags run from 8 - n to 7: with 5 buttons, 3, 4, 5, 6, 7, so the last button always has
        // tag 7.
        button->setMyTag(8 - n + i);
        button->readUserData(*env_.defaults);
        // Buttons made while locked start hidden.
        button->setVisible(!locked_);
        chatButtons_.push_back(button);
    }
    layoutButtons();
}

void ChatViewController::layoutButtons() {
    const std::vector<QRect> places =
        chatWindowButtonLayout(buttonView_->width(), buttonView_->height(), int(chatButtons_.size()));
    // Buttons beyond the places returned keep their old geometry.
    for (size_t i = 0; i < chatButtons_.size() && i < places.size(); ++i) chatButtons_[i]->setGeometry(places[i]);
}

void ChatViewController::updateButtonText(const QString& text, int t) {
    KELMORA_ASSERT_MAIN_THREAD();
    const int n = int(chatButtons_.size());
    // t counts from the first shown button: with 5 macros t = 0 gives 0 - 5 + 8 = 3, the first
    // button's tag.
    const int number = t - (env_.settings ? std::min(env_.settings->chatMacroCount(), 8) : 8) + 8;
    for (ChatButton* b : chatButtons_)
        if (b->myTag() == number && n > 0) b->setCaption(text);
}

void ChatViewController::updateClients() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Read before the segments are deleted, so the chosen recipient can be chosen again.
    const QString previous = recipient();
    for (QPushButton* s : segments_) delete s;
    segments_.clear();
    // The "All" entry always comes first, so segments_ is never empty and first() below is valid.
    QStringList labels{kChatRecipientAll};
    for (const ChatClient& entry : env_.chat->chatClients())
        if (entry.socket) labels << entry.chatName;
    for (const QString& label : labels) {
        auto* segment = new QPushButton(label, segmentRow_);
        segment->setCheckable(true);
        chatTarget_->addButton(segment);
        segment->show();
        segments_ << segment;
    }
    QPushButton* chosen = segments_.first();
    for (QPushButton* s : segments_)
        if (s->text() == previous) chosen = s;
    chosen->setChecked(true);
    layoutSegments();
}

void ChatViewController::layoutSegments() {
    // Segments share the row's width equally, whatever their number.
    const int count = int(segments_.size());
    if (count == 0) return;
    // Integer division: a 400-wide row with 3 segments gives 133 each, leaving 1 pixel at the
    // right.
    const int width = segmentRow_->width() / count;
    for (int i = 0; i < count; ++i) segments_[i]->setGeometry(i * width, 0, width, segmentRow_->height());
}

QString ChatViewController::recipient() const {
    KELMORA_ASSERT_MAIN_THREAD();
    for (QPushButton* s : segments_)
        if (s->isChecked()) return s->text();
    // Reached only when no segment is checked.
    return kChatRecipientAll;
}

void ChatViewController::sendClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // While locked the typed text stays in the field and nothing is posted.
    if (locked_) return;
    const QString text = textField_->text();
    table_->scrollToEnd();
    textField_->clear();
    env_.notifications->post(Notifications::kChatMessage, {{NotificationKey::kMessage, text},
                                                           {NotificationKey::kSender, env_.chatName()},
                                                           {NotificationKey::kType, int(ChatMessageTypeUser)},
                                                           {NotificationKey::kRecipient, recipient()}});
}

bool ChatViewController::sendKey(int k) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Key k sends the button tagged 8 - k: F1 tag 7, F8 tag 0; with 5 buttons (tags 3 to 7) F1 to
    // F5 send and F6 to F8 return false.
    if (k < 1 || k > 8) return false;
    for (ChatButton* b : chatButtons_) {
        if (b->myTag() == 8 - k) {
            b->send();
            return true;
        }
    }
    return false;
}

void ChatViewController::updateWindowLevel() {
    KELMORA_ASSERT_MAIN_THREAD();
    WindowPlacement::setFloating(*this, onTop_->isChecked());
}

void ChatViewController::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    locked_ = locked;
    // The buttons are hidden; the lock view covers the rest.
    buttonView_->setVisible(!locked);
    lockView_->cover(locked);
}

void ChatViewController::saveSettings() {
    KELMORA_ASSERT_MAIN_THREAD();
    env_.defaults->setValue(DefaultsKey::chatSettings,
                            QVariantMap{{ChatSettingsKey::userMes, int(userMes_->isChecked())},
                                        {ChatSettingsKey::snaps, int(snaps_->isChecked())},
                                        {ChatSettingsKey::alerts, int(alerts_->isChecked())},
                                        {ChatSettingsKey::onTop, int(onTop_->isChecked())}});
    env_.defaults->synchronize();
}

void ChatViewController::loadSettings() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto settings = env_.defaults->dictionaryForKey(DefaultsKey::chatSettings);
    // Without a stored dictionary the boxes keep their current state; with one, a missing key
    // unchecks its box.
    if (!settings) return;
    const std::pair<QCheckBox*, QString> boxes[] = {{userMes_, ChatSettingsKey::userMes},
                                                    {snaps_, ChatSettingsKey::snaps},
                                                    {alerts_, ChatSettingsKey::alerts},
                                                    {onTop_, ChatSettingsKey::onTop}};
    for (const auto& [box, key] : boxes) {
        // Blocking the toggles avoids one reload per box and the window level change; a single
        // reload follows, and callers set the window level.
        QSignalBlocker block(box);
        box->setChecked(settings->value(key).toLongLong() != 0);
    }
    reload();
}

void ChatViewController::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    model_->reload();
    table_->scrollToEnd();
}

void ChatViewController::lineAdded() {
    KELMORA_ASSERT_MAIN_THREAD();
    model_->lineAdded();
    table_->scrollToEnd();
}

// The dictionary may have been rewritten while hidden, for example by the settings tab, so the
// boxes, recipients, button places and window level are refreshed on every showing.
void ChatViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadSettings();
    updateClients();
    layoutButtons();
    updateWindowLevel();
}

void ChatViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Writes the boxes so the next showing and the settings tab read them.
    saveSettings();
}

void ChatViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
    layoutSegments();
    // The lock view is sized only while locked; lock covers it anew.
    if (locked_) lockView_->setGeometry(rect());
}

void ChatViewController::keyPressEvent(QKeyEvent* event) {
    // chatFunctionKey gives 0 for other keys; a function key is consumed even when no button has
    // its tag.
    if (const int k = chatFunctionKey(event)) {
        sendKey(k);
        return;
    }
    QWidget::keyPressEvent(event);
}

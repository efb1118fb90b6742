/*
 * Builds the chat panel window: a splitter holding a table side (history table, text field,
 * recipient pop-up, and the Send, Flash and expand buttons) and a button side of eight
 * custom-message buttons. Sending from either side posts one kChatMessage notification through the
 * notification centre, carrying text, sender, type and recipient. The button side reads its
 * recipient from the table side's pop-up, which the split controller hands over after building
 * both sides. Table row heights are computed per row and applied again on model reset, row
 * insertion, message-column resize and view resize, while a follow-the-end flag keeps the last
 * line in view. The split controller keeps the expand state and divider in the defaults store, and
 * reapplies the window level, font and button layout when settings change.
 */
#include "app/chat/ui/ChatPanel.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "stripviews/SmallControls.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
// Each side places this inside a selector on its own object name, so the colour applies to that
// widget and not to its child controls.
const QString kBackground = QStringLiteral("background: rgb(28, 30, 36);");
}

// With no settings manager the name is empty, so no registered client is left out of the recipient
// list and sent lines carry an empty sender.
QString ChatViewsEnvironment::chatName() const { return settings ? settings->chatUsername() : QString(); }

// consoleOnly is always set. The three display flags come from the chat manager only when there is
// one; otherwise they keep ChatLineFilter's defaults.
ChatLineFilter ChatViewsEnvironment::panelFilter() const {
    ChatLineFilter f;
    f.consoleOnly = true;
    f.me = chatName();
    if (chat) {
        f.userMes = chat->showUserMes();
        f.snaps = chat->showSnaps();
        f.alerts = chat->showAlerts();
    }
    return f;
}

// Relies on F1..F8 having consecutive Qt key codes. F3 gives 3 - 1 + 1 = 3, while F9 or any other
// key gives 0. Modifiers are not checked.
int chatFunctionKey(const QKeyEvent* event) {
    const int key = event->key();
    return key >= Qt::Key_F1 && key <= Qt::Key_F8 ? key - Qt::Key_F1 + 1 : 0;
}

// ---- ChatTableView

ChatTableView::ChatTableView(ChatHistoryModel& model, int minimumRowHeight, QWidget* parent)
    : QTableView(parent), model_(model), minimumRowHeight_(minimumRowHeight) {
    KELMORA_ASSERT_MAIN_THREAD();
    setModel(&model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(false);
    setWordWrap(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Row heights are fixed at the header, so only updateRowHeights sets them and the view never
    // sizes rows by itself.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(ChatHistoryModel::TimeColumn, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(ChatHistoryModel::SourceColumn, QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(true);
    // Time and source keep fixed widths. The stretched last section takes whatever width is left,
    // so a view resize changes that column's width.
    horizontalHeader()->resizeSection(ChatHistoryModel::TimeColumn, 76);
    horizontalHeader()->resizeSection(ChatHistoryModel::SourceColumn, 90);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"));
    viewport()->setAutoFillBackground(false);
    // On an empty model last is -1, so updateRowHeights sets nothing.
    connect(&model_, &QAbstractItemModel::modelReset, this, [this] { updateRowHeights(0, model_.rowCount() - 1); });
    // Only the inserted rows are measured, which keeps appending a line cheap on a long history.
    connect(&model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { updateRowHeights(first, last); });
    // Scrolled by the operator: the table follows new lines again once it is back at the end.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] {
        // actionTriggered fires before the slider applies the action, so the position is read in a
        // queued call once the value has moved. Scrolling up clears followEnd_, and reaching the
        // maximum sets it again.
        QMetaObject::invokeMethod(
            this, [this] { followEnd_ = verticalScrollBar()->value() >= verticalScrollBar()->maximum(); },
            Qt::QueuedConnection);
    });
    // Wrapped text height depends on the message column's width, so every row is measured again
    // when that column changes size.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
        if (section == ChatHistoryModel::MessageColumn) updateRowHeights(0, model_.rowCount() - 1);
    });
}

int ChatTableView::heightOfRow(int row) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const ChatMessage* line = model_.messageAtRow(row);
    // A row with no message (out of range) falls back to the minimum height.
    if (!line) return minimumRowHeight_;
    // The cell draws its text inside a small margin on each side.
    const int width = std::max(columnWidth(ChatHistoryModel::MessageColumn) - 12, 20);
    const int text = chatTextHeight(line->message(), model_.messageFont(), width);
    // The time and source columns are whole too: their lines ("From:" and the sender under the
    // time, or sender and recipient) must not be cut by a short or empty message.
    int side = 0;
    for (const int column : {int(ChatHistoryModel::TimeColumn), int(ChatHistoryModel::SourceColumn)}) {
        const QModelIndex cell = model_.index(row, column);
        const QFontMetrics metrics(cell.data(Qt::FontRole).value<QFont>());
        const QString words = cell.data(Qt::DisplayRole).toString();
        if (words.isEmpty()) continue;
        // The 100000 height is only there so the bounding rectangle reports the full wrapped
        // height instead of clipping it.
        const QRect room(0, 0, std::max(columnWidth(column) - 8, 20), 100000);
        side = std::max(side, metrics.boundingRect(room, Qt::TextWordWrap, words).height());
    }
    // Example: text 40 and side 30 give max(46, 38, 25) = 46. A zero height skips its padding, so
    // an empty row gets the minimum of 25.
    return std::max({text > 0 ? text + 6 : 0, side > 0 ? side + 8 : 0, minimumRowHeight_});
}

void ChatTableView::updateRowHeights(int first, int last) {
    // first is clamped to 0, and the loop does nothing when last is below it.
    for (int row = std::max(first, 0); row <= last; ++row) setRowHeight(row, heightOfRow(row));
    // A table that showed its last line keeps showing it when its rows grow or shrink.
    if (followEnd_) scrollToEnd();
}

void ChatTableView::scrollToEnd() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Setting the flag here means later height changes, such as wrapping after a resize, keep the
    // end in view.
    followEnd_ = true;
    // The scroll range follows new row heights only at the view's next layout pass: take it now.
    updateGeometries();
    scrollToBottom();
}

void ChatTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // A resize changes the stretched column's width, so every row's wrap is measured again.
    updateRowHeights(0, model_.rowCount() - 1);
}

// ---- ChatTableViewController

ChatTableViewController::ChatTableViewController(ChatViewsEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setObjectName(QStringLiteral("chatTable"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#chatTable { %1 }").arg(kBackground));
    // The chat manager and colour helper are dereferenced here and must be set. The filter is
    // passed as a callback on this controller, so it gives the current name and display options
    // each time the model calls it.
    model_ = std::make_unique<ChatHistoryModel>(*env_.chat, *env_.colors, [this] { return env_.panelFilter(); });
    // Without settings the index is 0, which gives 36-point text.
    model_->setMessagePointSize(fontSize(env_.settings ? env_.settings->chatFontSize() : 0));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    // 25 is the minimum row height used by heightOfRow.
    table_ = new ChatTableView(*model_, 25, this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout();
    textField_ = new QLineEdit(this);
    textField_->setPlaceholderText(QStringLiteral("Message"));
    textField_->setMaxLength(ChatManager::kMaxMessageLength);
    chatTarget_ = new QComboBox(this);
    chatTarget_->setMinimumWidth(110);
    sb_ = new SendButton(this);
    fb_ = new SendButton(this);
    eb_ = new SendButton(this);
    sb_->setTitle(QStringLiteral("Send"));
    fb_->setTitle(QStringLiteral("Flash"));
    eb_->setTitle(QStringLiteral("-"));
    sb_->setFixedSize(70, 30);
    fb_->setFixedSize(70, 30);
    eb_->setFixedSize(30, 30);
    // All three buttons share one handler, and sendClicked tells them apart by pointer.
    for (SendButton* b : {sb_, fb_, eb_}) b->onSend = [this](SendButton* button) { sendClicked(button); };
    row->addWidget(textField_, 1);
    row->addWidget(chatTarget_);
    row->addWidget(sb_);
    row->addWidget(fb_);
    row->addWidget(eb_);
    layout->addLayout(row);
    connect(textField_, &QLineEdit::returnPressed, this, [this] {
        // Return with an empty field sends nothing. A null button is neither Flash nor expand, so
        // it posts a user message.
        if (!textField_->text().isEmpty()) sendClicked(nullptr);
    });
    connect(chatTarget_, &QComboBox::currentTextChanged, this, [this](const QString& title) {
        // Only operator choices reach here, because updateClients blocks the pop-up's signals
        // while it rebuilds the list.
        if (env_.settings && !title.isEmpty()) env_.settings->setChatReceiver(title);
    });
    lockView_ = new LockView(this);
    // The empty name takes its colour first, before any other name arrives.
    env_.colors->colorForChatName(QString());
    updateClients();
}

ChatTableViewController::~ChatTableViewController() = default;

void ChatTableViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The client registry may have changed while the panel was hidden, so the recipient list is
    // rebuilt and the selection goes back to All.
    updateClients();
    table_->scrollToEnd();
}

void ChatTableViewController::updateClients() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString me = env_.chatName();
    // Blocking signals keeps clear() and addItem() from storing each passing title as the
    // receiver. The receiver is stored once, explicitly, below.
    QSignalBlocker block(chatTarget_);
    chatTarget_->clear();
    chatTarget_->addItem(kChatRecipientAll);
    for (const ChatClient& entry : env_.chat->chatClients())
        if (entry.chatName != me) chatTarget_->addItem(entry.chatName);
    chatTarget_->setCurrentIndex(0);
    if (env_.settings) env_.settings->setChatReceiver(kChatRecipientAll);
}

void ChatTableViewController::sendClicked(SendButton* button) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (button == eb_) {
        // The title names the action: "+" means the side is collapsed, so a click expands it. This
        // branch returns before the lock check, so expand and collapse still work while locked.
        const bool expand = eb_->title() == QStringLiteral("+");
        updateExpandButton(expand);
        if (expandCollapseClicked) expandCollapseClicked(expand);
        return;
    }
    // The lock also stops Return-key sends, because they come through here with a null button.
    if (locked_) return;
    const quint64 type = button == fb_ ? ChatMessageTypePaging : ChatMessageTypeUser;
    const QString me = env_.chatName();
    QString text = textField_->text();
    // Flash with an empty field still pages, with the text "<name> paging!".
    if (button == fb_ && text.isEmpty()) text = QStringLiteral("%1 paging!").arg(me);
    // An empty pop-up (no items) falls back to kChatRecipientAll.
    const QString recipient = chatTarget_->currentText().isEmpty() ? kChatRecipientAll : chatTarget_->currentText();
    // followEnd_ is set before posting, so a line added for this message stays in view.
    table_->scrollToEnd();
    textField_->clear();
    env_.notifications->post(Notifications::kChatMessage, {{NotificationKey::kMessage, text},
                                                           {NotificationKey::kSender, me},
                                                           {NotificationKey::kType, type},
                                                           {NotificationKey::kRecipient, recipient}});
}

void ChatTableViewController::updateExpandButton(bool expanded) {
    KELMORA_ASSERT_MAIN_THREAD();
    eb_->setTitle(expanded ? QStringLiteral("-") : QStringLiteral("+"));
}

void ChatTableViewController::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    locked_ = locked;
    // The buttons stay enabled under the veil; sendClicked refuses them through locked_.
    lockView_->cover(locked);
    textField_->setEnabled(!locked);
}

int ChatTableViewController::fontSize(int index) {
    // Index 3 passes 0 to the model, which the header calls the standard size. Any index out of
    // range gets 24.
    switch (index) {
        case 0: return 36;
        case 1: return 24;
        case 2: return 12;
        case 3: return 0;
        default: return 24;
    }
}

void ChatTableViewController::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The font index is read again because reload runs after settings change.
    model_->setMessagePointSize(fontSize(env_.settings ? env_.settings->chatFontSize() : 0));
    model_->reload();
    table_->scrollToEnd();
}

void ChatTableViewController::lineAdded() {
    KELMORA_ASSERT_MAIN_THREAD();
    model_->lineAdded();
    table_->scrollToEnd();
}

// ---- ChatButtonViewController

ChatButtonViewController::ChatButtonViewController(ChatViewsEnvironment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setObjectName(QStringLiteral("chatButtons"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#chatButtons { %1 }").arg(kBackground));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 6, 6, 6);
    buttonView_ = new QWidget(this);
    layout->addWidget(buttonView_);
    lockView_ = new LockView(this);
    addButtons();
    // The callback captures this, so the destructor must remove the observer before the controller
    // goes away.
    observer_ = env_.notifications->addObserver(Notifications::kChatMessagesChanged,
                                                [this](const Notification&) { chatMessagesChanged(); });
}

ChatButtonViewController::~ChatButtonViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    env_.notifications->removeObserver(observer_);
}

void ChatButtonViewController::addButtons() {
    // Earlier buttons are deleted first, so calling this again never leaves two sets of buttons.
    for (ChatButton* b : chatButtons_) delete b;
    chatButtons_.clear();
    ChatButton::Sending sending;
    sending.notifications = env_.notifications;
    // Sender and recipient are callbacks, so a press uses the name and pop-up choice at the moment
    // it is sent.
    sending.sender = [this] { return env_.chatName(); };
    sending.recipient = [this] { return recipient(); };
    for (int t = 0; t < 8; ++t) {
        auto* button = new ChatButton(sending, buttonView_);
        button->setMyTag(t);
        if (t == 0)
            button->setCaption(env_.strips ? env_.strips->solo().activeChannelNamesForChat()
                                           : QStringLiteral("(No channel selected)"));
        else
            button->readUserData(*env_.defaults);
        chatButtons_.push_back(button);
    }
    resizeButtons();
}

QString ChatButtonViewController::recipient() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // The guarded pointer is null when no pop-up was handed over or it was destroyed; either case,
    // like an empty selection, means All.
    if (!chatTargetRef_ || chatTargetRef_->currentText().isEmpty()) return kChatRecipientAll;
    return chatTargetRef_->currentText();
}

void ChatButtonViewController::updateButtonText(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Assumes addButtons has already run, as it does in the constructor.
    chatButtons_[0]->setCaption(text);
}

void ChatButtonViewController::chatMessagesChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    // After a message change button 0 shows the previously clicked channel, not the solo names it
    // started with.
    chatButtons_[0]->setCaption(env_.strips ? env_.strips->previouslyClickedChannel()
                                            : ChannelStripManager::kNoChannelClicked);
    for (size_t t = 1; t < chatButtons_.size(); ++t) chatButtons_[t]->readUserData(*env_.defaults);
}

void ChatButtonViewController::resizeButtons() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without settings the size index is 0.
    const int size = env_.settings ? env_.settings->chatButtonSize() : 0;
    const std::vector<QRect> places = chatPanelButtonLayout(buttonView_->width(), buttonView_->height(), size);
    for (size_t t = 0; t < chatButtons_.size(); ++t) {
        chatButtons_[t]->setGeometry(places[t]);
        // A button is hidden while locked or when the layout gives it an empty rectangle because
        // it has no room.
        chatButtons_[t]->setVisible(!locked_ && !places[t].isEmpty());
        chatButtons_[t]->updatePositions();
    }
}

void ChatButtonViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout sizes the button area after this widget; lay the buttons out once it has.
    buttonView_->setGeometry(layout()->contentsRect());
    resizeButtons();
}

void ChatButtonViewController::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    locked_ = locked;
    // Laying out again first hides the buttons through locked_, and then the veil covers the side.
    resizeButtons();
    lockView_->cover(locked);
}

bool ChatButtonViewController::sendKey(int k) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only 1..8 map to a button. A locked side reports false, so nothing is sent.
    if (locked_ || k < 1 || k > 8) return false;
    // The key sends its button's text also while the button side is collapsed or the button has
    // no place in a low button area.
    chatButtons_[size_t(chatButtonForFunctionKey(k))]->send();
    return true;
}

// ---- ChatSplitViewController

ChatSplitViewController::ChatSplitViewController(ChatViewsEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Chat"));
    setObjectName(QStringLiteral("chatPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setChildrenCollapsible(true);
    table_ = new ChatTableViewController(env_, splitter_);
    buttons_ = new ChatButtonViewController(env_, splitter_);
    splitter_->addWidget(table_);
    splitter_->addWidget(buttons_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    layout->addWidget(splitter_);
    table_->expandCollapseClicked = [this](bool expand) { expandCollapseClicked(expand); };
    buttons_->setChatTargetRef(table_->chatTarget());
    // Dragging the divider changes the button area's size, so the buttons are laid out again.
    connect(splitter_, &QSplitter::splitterMoved, buttons_, [this] { buttons_->resizeButtons(); });
    resize(820, 520);
    setMinimumSize(420, 260);
    new FrameKeeper(*this, env_.defaults, DefaultsKey::chatSplitWindowFrame);
    // The divider is restored only when one was saved, which hideEvent does.
    if (const auto divider = env_.defaults->dataForKey(DefaultsKey::chatSplitDivider))
        splitter_->restoreState(*divider);
    settingsObserver_ = env_.notifications->addObserver(Notifications::kSettingsChanged,
                                                        [this](const Notification&) { settingsChanged(); });
    updateWindowLevel();
    // With nothing stored the button side starts collapsed. Going through expandCollapseClicked
    // also writes the state back and puts the matching title on the button.
    const bool expand = env_.defaults->boolForKey(DefaultsKey::chatExpand).value_or(false);
    expandCollapseClicked(expand);
    table_->updateExpandButton(expand);
}

ChatSplitViewController::~ChatSplitViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    env_.notifications->removeObserver(settingsObserver_);
}

void ChatSplitViewController::expandCollapseClicked(bool expand) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Taking the larger width avoids a zero total while the splitter itself has not been sized
    // yet.
    const int total = std::max(splitter_->width(), width());
    if (expand) {
        buttons_->setMinimumWidth(150);
        buttons_->setMaximumWidth(QWIDGETSIZE_MAX);
        // A kept divider is reused only if it leaves the buttons at least 150 pixels. Example:
        // total 820 with no kept divider gives max(520, 410) = 520, so the sizes are {520, 300}. A
        // total of 250 gives max(-50, 125) = 125 and sizes {125, 150}.
        const int left = divPos_ > 0 && divPos_ < total - 150 ? divPos_ : std::max(total - 300, total / 2);
        const QList<int> sizes{left, std::max(total - left, 150)};
        splitter_->setSizes(sizes);
        // The splitter takes the new size limits at its next layout pass; the sizes go after it.
        QMetaObject::invokeMethod(
            splitter_,
            [this, sizes] {
                // A collapse that arrives before this queued call clears expanded_, so the stale
                // sizes are not applied.
                if (expanded_) splitter_->setSizes(sizes);
            },
            Qt::QueuedConnection);
    } else {
        // Only a divider the operator has seen is kept (before the first showing the sides have
        // no width yet).
        if (isVisible() && expanded_) divPos_ = table_->width();
        buttons_->setMinimumWidth(0);
        // A maximum width of 0 holds the button side shut even if the operator drags the divider.
        buttons_->setMaximumWidth(0);
        splitter_->setSizes({total, 0});
    }
    expanded_ = expand;
    // Each toggle is stored, so the next run opens in the same state.
    env_.defaults->setValue(DefaultsKey::chatExpand, expand);
    buttons_->resizeButtons();
}

bool ChatSplitViewController::floats() const {
    KELMORA_ASSERT_MAIN_THREAD();
    const QVariant settings = env_.defaults->value(DefaultsKey::chatSettings);
    // With no stored chat settings the panel floats. Otherwise the onTop entry decides, where any
    // nonzero value floats.
    if (!settings.isValid()) return true;
    return settings.toMap().value(ChatSettingsKey::onTop).toLongLong() != 0;
}

void ChatSplitViewController::updateWindowLevel() {
    KELMORA_ASSERT_MAIN_THREAD();
    WindowPlacement::setFloating(*this, floats());
}

void ChatSplitViewController::settingsChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    updateWindowLevel();
    // reload picks up a changed font size and display options, and resizeButtons picks up a
    // changed button size.
    table_->reload();
    buttons_->resizeButtons();
}

void ChatSplitViewController::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    table_->lock(locked);
    buttons_->lock(locked);
}

void ChatSplitViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The level is applied again on every showing, in case settings changed while the window was
    // hidden.
    updateWindowLevel();
    buttons_->resizeButtons();
}

void ChatSplitViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Saved on each hide and read back by the constructor on the next run.
    env_.defaults->setValue(DefaultsKey::chatSplitDivider, splitter_->saveState());
}

void ChatSplitViewController::keyPressEvent(QKeyEvent* event) {
    // F1..F8 are taken whether or not the button side is locked; sendKey decides. Every other key
    // goes to QWidget.
    if (const int k = chatFunctionKey(event)) {
        sendKey(k);
        return;
    }
    QWidget::keyPressEvent(event);
}

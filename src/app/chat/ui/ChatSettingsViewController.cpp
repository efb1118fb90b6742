/*
 * Builds the chat preferences tab and moves its values between the controls, the settings manager
 * and the user defaults. viewWillAppear fills the controls and subscribes to snapshotReceived, so
 * a pressed learn button stores the next MIDI trigger at once. apply and viewWillDisappear run
 * every field through one check, mark the wrong ones and store nothing unless all pass. When the
 * container does not call the appear and disappear pair itself, showEvent, hideEvent and a close
 * filter on the tab's window call it. appeared_ makes the pair run once per showing, and
 * keepEdits_ keeps rejected edits for the next showing.
 */
#include "app/chat/ui/ChatSettingsViewController.h"

#include "app/snapshots/SnapshotRecall.h"
#include "app/chat/ui/ChatPanel.h"
#include "core/ClientCommands.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"
#include "remote/ClientManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcChatSettings, "kelmora.chatsettings")

namespace {

// Dynamic property on each learn button holding the stored message number it learns for;
// updateLearnTitle, midiLearn and snapshotReceived read it back.
const char* const kTagProperty = "triggerNumber";
// Set on every checked widget by showErrors: true on the fields named by the last check's errors,
// false on all others.
const char* const kWrongProperty = "wrong";

QCheckBox* box(const QString& title, QWidget* parent) { return new QCheckBox(title, parent); }

}  // namespace

ChatSettingsViewController::ChatSettingsViewController(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(env_.settings);
    setObjectName(QStringLiteral("chatSettingsTab"));
    setWindowTitle(QStringLiteral("Chat"));

    // Left: the custom messages and the paging notifier.
    auto* messages = new QGroupBox(QStringLiteral("Custom messages"), this);
    auto* grid = new QGridLayout(messages);
    // One row per custom message: function key label, text field and learn button; the arrays
    // chat_ and learn_ are filled by row, index k - 1.
    for (int k = 1; k <= ChatSettingsDictionary::kCustomMessages; ++k) {
        auto* key = new QLabel(QStringLiteral("F%1").arg(k), messages);
        auto* field = new QLineEdit(messages);
        field->setObjectName(QStringLiteral("chat%1").arg(k));
        field->setPlaceholderText(QStringLiteral("Custom message %1").arg(k));
        auto* learn = new QPushButton(kMidiLearn, messages);
        learn->setObjectName(QStringLiteral("learn%1").arg(k));
        // The row number is mapped to its stored message number here, and all later reads of the
        // tag use that number rather than the row.
        learn->setProperty(kTagProperty, customMessageOfField(k));
        // Wide enough for the "Learning..." title plus margin, so the button keeps its width while
        // its title switches between its three texts.
        learn->setMinimumWidth(learn->fontMetrics().horizontalAdvance(kLearning) + 28);
        // textEdited fires only on the operator's typing, not on setText, so the truncating
        // setText in cutToLength does not re-enter this slot.
        connect(field, &QLineEdit::textEdited, this,
                [this, field] { cutToLength(field, ChatSettingsFields::kMaxCustomMessageLength); });
        connect(learn, &QPushButton::clicked, this, [this, learn] { midiLearn(learn); });
        grid->addWidget(key, k - 1, 0);
        grid->addWidget(field, k - 1, 1);
        grid->addWidget(learn, k - 1, 2);
        chat_[size_t(k - 1)] = field;
        learn_[size_t(k - 1)] = learn;
    }
    grid->setColumnStretch(1, 1);

    auto* notifier = new QGroupBox(QStringLiteral("Paging notifier"), this);
    auto* notifierGrid = new QGridLayout(notifier);
    learnFlashClear_ = new QPushButton(kMidiLearn, notifier);
    learnFlashClear_->setObjectName(QStringLiteral("learnFlashClear"));
    learnFlashClear_->setProperty(kTagProperty, ChatSettingsDictionary::kNotifierTrigger);
    // Matches the row buttons' width; learn_[0] is set by the loop above, so this must come after
    // it.
    learnFlashClear_->setMinimumWidth(learn_[0]->minimumWidth());
    connect(learnFlashClear_, &QPushButton::clicked, this, [this] { midiLearn(learnFlashClear_); });
    flashTimeout_ = new QLineEdit(notifier);
    flashTimeout_->setObjectName(QStringLiteral("flashTimeout"));
    flashTimeout_->setMaximumWidth(90);
    notifierGrid->addWidget(new QLabel(QStringLiteral("Close it by MIDI"), notifier), 0, 0);
    notifierGrid->addWidget(learnFlashClear_, 0, 1, 1, 2, Qt::AlignLeft);
    notifierGrid->addWidget(new QLabel(QStringLiteral("Close it after"), notifier), 1, 0);
    notifierGrid->addWidget(flashTimeout_, 1, 1);
    notifierGrid->addWidget(new QLabel(QStringLiteral("seconds (0: stays open)"), notifier), 1, 2);
    notifierGrid->setColumnStretch(2, 1);

    auto* left = new QVBoxLayout;
    left->addWidget(messages);
    left->addWidget(notifier);
    left->addStretch(1);

    // Right: the console's chat name, the switches and the sizes.
    auto* chat = new QGroupBox(QStringLiteral("Chat"), this);
    auto* form = new QFormLayout(chat);
    chatUsername_ = new QLineEdit(chat);
    chatUsername_->setObjectName(QStringLiteral("chatUsername"));
    connect(chatUsername_, &QLineEdit::textEdited, this,
            [this] { cutToLength(chatUsername_, ChatSettingsFields::kMaxChatNameLength); });
    form->addRow(QStringLiteral("Chat name"), chatUsername_);
    listenToOSC_ = box(QStringLiteral("Take chat messages over OSC"), chat);
    chatFlash_ = box(QStringLiteral("Flash the header on chat text"), chat);
    userMes_ = box(QStringLiteral("Show user messages"), chat);
    snaps_ = box(QStringLiteral("Show snapshot changes"), chat);
    alerts_ = box(QStringLiteral("Show alerts"), chat);
    onTop_ = box(QStringLiteral("Chat panel floats above other windows"), chat);
    for (QCheckBox* b : {listenToOSC_, chatFlash_, userMes_, snaps_, alerts_, onTop_}) form->addRow(b);
    fontSize_ = new QComboBox(chat);
    fontSize_->setObjectName(QStringLiteral("fontSize"));
    // Item index = chatFontSize: 36, 24 and 12 points, then the standard size.
    fontSize_->addItems(
        {QStringLiteral("Large"), QStringLiteral("Medium"), QStringLiteral("Small"), QStringLiteral("Standard")});
    buttonSize_ = new QComboBox(chat);
    buttonSize_->setObjectName(QStringLiteral("buttonSize"));
    // Item index = chatButtonSize: rows at least 60, 40 or 20 high, or all eight fitted in.
    buttonSize_->addItems(
        {QStringLiteral("Large"), QStringLiteral("Medium"), QStringLiteral("Small"), QStringLiteral("Fit all")});
    form->addRow(QStringLiteral("Text size"), fontSize_);
    form->addRow(QStringLiteral("Button size"), buttonSize_);

    auto* right = new QVBoxLayout;
    right->addWidget(chat);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);

    errorLabel_ = new QLabel(this);
    // Plain text, so check messages are never read as rich text markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setObjectName(QStringLiteral("errorLabel"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: #c62828; font-weight: bold;"));
    errorLabel_->hide();

    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName(QStringLiteral("apply"));
    saveAndClose_ = new QPushButton(QStringLiteral("Save and Close"), this);
    saveAndClose_->setObjectName(QStringLiteral("saveAndClose"));
    // Return in the tab presses Save and Close.
    saveAndClose_->setDefault(true);
    connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
    connect(saveAndClose_, &QPushButton::clicked, this, [this] { saveAndClose(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(errorLabel_, 1);
    buttons->addStretch(0);
    buttons->addWidget(apply_);
    buttons->addWidget(saveAndClose_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);
}

ChatSettingsViewController::~ChatSettingsViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The observer holds a lambda capturing this, so it must be removed before the widget is gone.
    stopObserving();
    // watchedWindow_ is a guarded pointer; the filter is only removed when that window still
    // exists.
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

UserSettingsManager& ChatSettingsViewController::settings() const { return *env_.settings; }

UserDefaults& ChatSettingsViewController::defaults() const {
    // An Environment without its own defaults uses the settings manager's store, so both read and
    // write one place.
    return env_.defaults ? *env_.defaults : env_.settings->defaults();
}

NotificationCenter& ChatSettingsViewController::notifications() const {
    Q_ASSERT(env_.notifications);
    return *env_.notifications;
}

// Truncates only when over the limit: with a limit of 20, a 25-character text keeps its first 20
// characters; 20 or fewer are left alone, which avoids moving the cursor on every keystroke.
void ChatSettingsViewController::cutToLength(QLineEdit* field, int length) {
    if (field->text().size() <= length) return;
    field->setText(field->text().left(length));
}

void ChatSettingsViewController::updateLearnTitle(QPushButton* button) {
    const int n = button->property(kTagProperty).toInt();
    // The title follows the store, not the button's previous state: a stored trigger for the
    // tagged number gives "MIDI Clear", none gives "MIDI Learn".
    button->setText(defaults().contains(DefaultsKey::chatMacroMidi(n)) ? kMidiClear : kMidiLearn);
}

void ChatSettingsViewController::viewWillAppear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // After a failed leaving the controls still hold the operator's edits; reloading from the
    // stores here would discard them.
    if (!keepEdits_) {
        UserSettingsManager& s = settings();
        // An out-of-range stored size leaves the combo box on its current item instead of setting
        // an invalid index.
        if (s.chatFontSize() >= 0 && s.chatFontSize() < fontSize_->count())
            fontSize_->setCurrentIndex(s.chatFontSize());
        if (s.chatButtonSize() >= 0 && s.chatButtonSize() < buttonSize_->count())
            buttonSize_->setCurrentIndex(s.chatButtonSize());
        listenToOSC_->setChecked(s.listenToOSC());
        for (int k = 1; k <= ChatSettingsDictionary::kCustomMessages; ++k)
            chat_[size_t(k - 1)]->setText(
                defaults().stringForKey(DefaultsKey::chatMacroText(customMessageOfField(k))).value_or(QString()));
        loadSettings();
    }
    // Cleared on every appearance, so only the showing right after a failed leaving keeps the
    // edits.
    keepEdits_ = false;
    // Titles are refreshed even when edits are kept, since triggers are stored immediately and may
    // have changed.
    for (QPushButton* b : learn_) updateLearnTitle(b);
    updateLearnTitle(learnFlashClear_);
    // observer_ is 0 when not subscribed; stopObserving resets it, so a repeated call subscribes
    // only once.
    if (!observer_)
        observer_ = notifications().addObserver(Notifications::kSnapshotReceived,
                                                [this](const Notification& n) { snapshotReceived(n.userInfo); });
    appeared_ = true;
}

void ChatSettingsViewController::loadSettings() {
    // No stored display options: the chat views show everything and float.
    const auto options = defaults().dictionaryForKey(DefaultsKey::chatSettings);
    const std::pair<QCheckBox*, QString> boxes[] = {{userMes_, ChatSettingsKey::userMes},
                                                    {snaps_, ChatSettingsKey::snaps},
                                                    {alerts_, ChatSettingsKey::alerts},
                                                    {onTop_, ChatSettingsKey::onTop}};
    // No stored dictionary checks all four boxes; a dictionary lacking a key reads an invalid
    // value, whose toLongLong is 0, so that box is unchecked.
    for (const auto& [b, key] : boxes) b->setChecked(!options || options->value(key).toLongLong() != 0);
    chatFlash_->setChecked(settings().chatFlash());
    chatUsername_->setText(settings().chatUsername());
    flashTimeout_->setText(QString::number(settings().flashTimeout()));
}

// Snapshot of the controls plus the stored username and texts, which the check compares against.
ChatSettingsFields ChatSettingsViewController::fields() const {
    KELMORA_ASSERT_MAIN_THREAD();
    ChatSettingsFields f;
    f.chatUsername = chatUsername_->text();
    f.flashTimeout = flashTimeout_->text();
    for (int k = 1; k <= ChatSettingsDictionary::kCustomMessages; ++k) {
        const int n = customMessageOfField(k);
        // Texts are placed by stored message number, not by row, so customMessages[n - 1] is
        // message n whatever row edits it.
        f.customMessages[size_t(n - 1)] = chat_[size_t(k - 1)]->text();
        f.storedCustomMessages[size_t(n - 1)] =
            defaults().stringForKey(DefaultsKey::chatMacroText(n)).value_or(QString());
    }
    f.fontSize = fontSize_->currentIndex();
    f.buttonSize = buttonSize_->currentIndex();
    f.listenToOSC = listenToOSC_->isChecked();
    f.chatFlash = chatFlash_->isChecked();
    f.userMes = userMes_->isChecked();
    f.snaps = snaps_->isChecked();
    f.alerts = alerts_->isChecked();
    f.onTop = onTop_->isChecked();
    f.storedChatUsername = settings().chatUsername();
    return f;
}

std::optional<ChatSettingsValues> ChatSettingsViewController::check() {
    // The locale decides how the close time number is parsed.
    ChatSettingsCheck result = checkChatSettingsFields(fields(), env_.locale);
    errors_ = result.errors;
    // Errors are shown on every check, so a passing check clears the marks and hides the label
    // left by an earlier one.
    showErrors();
    return result.values;
}

void ChatSettingsViewController::showErrors() {
    // Keys are the field names a ChatSettingsFieldError carries; an error naming any other field
    // is listed in the label but marks no widget.
    QHash<QString, QWidget*> widgets{{QStringLiteral("chatUsername"), chatUsername_},
                                     {QStringLiteral("flashTimeout"), flashTimeout_},
                                     {QStringLiteral("fontSize"), fontSize_},
                                     {QStringLiteral("buttonSize"), buttonSize_}};
    for (int k = 1; k <= ChatSettingsDictionary::kCustomMessages; ++k)
        widgets.insert(QStringLiteral("chat%1").arg(k), chat_[size_t(k - 1)]);
    QStringList messages;
    QWidget* first = nullptr;
    // Every mark is reset first, so widgets fixed since the last check lose their red border.
    for (QWidget* w : widgets) {
        w->setProperty(kWrongProperty, false);
        w->setStyleSheet(QString());
    }
    for (const ChatSettingsFieldError& e : errors_) {
        messages << e.message;
        QWidget* w = widgets.value(e.field);
        if (!w) continue;
        w->setProperty(kWrongProperty, true);
        w->setStyleSheet(QStringLiteral("border: 2px solid #c62828; border-radius: 3px; padding: 1px;"));
        // Focus goes to the widget of the first error in the check's order, not to the topmost
        // one.
        if (!first) first = w;
    }
    errorLabel_->setText(messages.join(QLatin1Char('\n')));
    errorLabel_->setVisible(!messages.isEmpty());
    if (first) first->setFocus(Qt::OtherFocusReason);
}

// Stores the values common to apply and leaving; the caller must have checked them.
void ChatSettingsViewController::saveSettings(const ChatSettingsValues& values) {
    const ChatSettingsFields& f = values.fields;
    UserSettingsManager& s = settings();
    s.setChatFlash(f.chatFlash);
    s.setChatUsername(f.chatUsername);
    defaults().setValue(DefaultsKey::chatSettings, QVariantMap{{ChatSettingsKey::userMes, int(f.userMes)},
                                                               {ChatSettingsKey::snaps, int(f.snaps)},
                                                               {ChatSettingsKey::alerts, int(f.alerts)},
                                                               {ChatSettingsKey::onTop, int(f.onTop)}});
    QString error;
    // A failed write is only logged; the in-memory values are still set and the steps below still
    // run.
    if (!defaults().synchronize(&error)) qCWarning(lcChatSettings) << "The chat settings were not written:" << error;
    // Without a chat manager the console keeps its old name in the registry.
    if (env_.chat) env_.chat->renameConsoleUser(f.chatUsername);
    s.setChatFontSize(f.fontSize);
    s.setChatButtonSize(f.buttonSize);
    s.setFlashTimeout(values.flashTimeout);
    // Every station gets the registry's client list, which carries the possibly renamed console
    // user; nothing is sent without a link.
    if (env_.chat && env_.chat->link())
        env_.chat->link()->sendDictionaryToEveryone({{ClientCommand::kCommand, ClientCommand::kChatClients},
                                                     {ClientCommand::kValue, env_.chat->clientsProperty()}});
}

// Check, store, then notify; a failing check returns false before anything is written or posted.
bool ChatSettingsViewController::apply() {
    KELMORA_ASSERT_MAIN_THREAD();
    const std::optional<ChatSettingsValues> values = check();
    if (!values) return false;
    saveSettings(*values);
    notifications().post(Notifications::kSettingsChanged);
    return true;
}

bool ChatSettingsViewController::saveAndClose() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Closing happens only after a successful apply, so a wrong field keeps the window open with
    // its marks.
    if (!apply()) return false;
    if (close_) {
        close_();
    } else if (QWidget* w = window(); w != this) {
        w->close();
    }
    return true;
}

bool ChatSettingsViewController::viewWillDisappear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Leaving a tab that never appeared, or already left, succeeds without checking, so a second
    // call does nothing.
    if (!appeared_) return true;
    const std::optional<ChatSettingsValues> values = check();
    // On failure observing and learning go on and nothing is stored; hideEvent decides what
    // happens next.
    if (!values) return false;
    const ChatSettingsFields& f = values->fields;
    stopObserving();
    cancelLearning();
    appeared_ = false;

    UserSettingsManager& s = settings();
    s.setChatFontSize(f.fontSize);
    s.setChatButtonSize(f.buttonSize);
    s.setListenToOSC(f.listenToOSC);
    // An empty field is skipped, so its stored text stays; clearing a field cannot erase a
    // message.
    for (int n = ChatSettingsDictionary::kCustomMessages; n >= 1; --n) {
        const QString& text = f.customMessages[size_t(n - 1)];
        if (!text.isEmpty()) defaults().setValue(DefaultsKey::chatMacroText(n), text);
    }
    // Posted after the texts are written so listeners read the new texts.
    notifications().post(Notifications::kChatMessagesChanged);
    if (env_.setOscListening) env_.setOscListening(f.listenToOSC);
    saveSettings(*values);
    QString error;
    // Persists the settings manager's values; a failure is only logged and leaving still succeeds.
    if (!s.saveSettings(&error)) qCWarning(lcChatSettings) << "The settings were not saved:" << error;
    return true;
}

void ChatSettingsViewController::stopObserving() {
    // Safe to call repeatedly: the id is zeroed, so a second call removes nothing.
    if (observer_) notifications().removeObserver(observer_);
    observer_ = 0;
}

void ChatSettingsViewController::cancelLearning() {
    // learningButton_ is a guarded pointer; a deleted button is just forgotten.
    if (learningMacro_ >= 0 && learningButton_) learningButton_->setText(kMidiLearn);
    learningMacro_ = kNoLearning;
    learningButton_ = nullptr;
}

// The button's current title picks the action: "MIDI Clear" removes the stored trigger, "MIDI
// Learn" starts waiting, and "Learning..." stops waiting.
void ChatSettingsViewController::midiLearn(QPushButton* button) {
    KELMORA_ASSERT_MAIN_THREAD();
    const int n = button->property(kTagProperty).toInt();
    qCInfo(lcChatSettings).noquote() << QStringLiteral("Learning %1").arg(n);
    // Pressing another button ends a learning in progress.
    if (learningMacro_ >= 0 && learningButton_ != button) cancelLearning();
    if (button->text() == kMidiClear) {
        defaults().remove(DefaultsKey::chatMacroMidi(n));
        defaults().synchronize();
        button->setText(kMidiLearn);
    } else if (button->text() == kMidiLearn) {
        button->setText(kLearning);
        learningButton_ = button;
        learningMacro_ = n;
    } else {
        button->setText(kMidiLearn);
        learningMacro_ = kNoLearning;
        learningButton_ = nullptr;
    }
}

void ChatSettingsViewController::snapshotReceived(const QVariantMap& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Messages arrive on every snapshot notification; they are ignored unless a button is
    // learning.
    if (learningMacro_ < 0) return;
    const std::optional<QVariantList> trigger = chatTriggerFromMidi(message);
    // A message that is not a MIDI trigger keeps the learning going, so the next message can still
    // be learned.
    if (!trigger) {
        qCWarning(lcChatSettings) << "Not a MIDI message; nothing learned:" << message;
        return;
    }
    // The injected clock is used when given, so the time stamp can be fixed for tests.
    settings().setMacroLastUpdated(env_.now ? env_.now() : SnapshotRecall::absoluteTime());
    defaults().setValue(DefaultsKey::chatMacroMidi(learningMacro_), *trigger);
    defaults().synchronize();
    if (learningButton_) learningButton_->setText(kMidiClear);
    learningMacro_ = kNoLearning;
    learningButton_ = nullptr;
}

void ChatSettingsViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The window closing takes the tab's fields over first, and stays open when one is wrong.
    if (QWidget* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    // The container may already have called viewWillAppear; appeared_ prevents a second fill that
    // would overwrite edits.
    if (!appeared_) viewWillAppear();
}

void ChatSettingsViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A minimised window hides nothing of the tab's; only a real hiding leaves it.
    if (!appeared_ || event->spontaneous()) return;
    // Hidden without being left (a container that does not ask): take the fields over now. When
    // one is wrong the edits stay in the fields for the next showing, learning stops, and a tab
    // widget is turned back to this tab, so that the operator sees what is wrong.
    if (!viewWillDisappear()) {
        stopObserving();
        cancelLearning();
        appeared_ = false;
        keepEdits_ = true;
        // Looks for the nearest tab widget holding this tab as a page; other tab widgets up the
        // chain are left alone.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->indexOf(this) >= 0) {
                // Queued so the switch back runs after the tab widget has finished the switch that
                // hid this tab; the guarded pointer skips it if the tab was deleted meanwhile.
                QMetaObject::invokeMethod(
                    tabs,
                    [tabs, self = QPointer<QWidget>(this)] {
                        if (self) tabs->setCurrentWidget(self);
                    },
                    Qt::QueuedConnection);
                break;
            }
        }
    }
}

bool ChatSettingsViewController::eventFilter(QObject* watched, QEvent* event) {
    // Handles the window's close only while the tab is shown; a successful viewWillDisappear
    // clears appeared_, so the hide that follows the close does nothing.
    if (watched == watchedWindow_ && event->type() == QEvent::Close && appeared_ && isVisible()) {
        if (!viewWillDisappear()) {
            // Ignoring and consuming the event keeps the window open with the wrong fields marked.
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

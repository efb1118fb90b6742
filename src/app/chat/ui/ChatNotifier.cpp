/*
 * Shows a paging message in a frameless tool window that flashes and may close itself. showPage
 * fills in the text and sender. The first show starts a flash step that schedules its own next
 * step, and the close timer, both on the injected TimerClock. A page arriving while the window is
 * open only restarts the close timer and queues one raise. A click, the close timer, hiding or
 * destruction end both timers, and clearing running_ lets the next show start them afresh.
 */
#include "app/chat/ui/ChatNotifier.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "core/ColorHelper.h"
#include "core/StoredKeys.h"
#include "platform/TimerClock.h"
#include "platform/UserDefaults.h"

#include <QPainter>

ChatNotifierViewController::ChatNotifierViewController(Environment environment, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), env_(std::move(environment)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without an injected clock the system timer clock drives flashing and closing.
    if (!env_.clock) env_.clock = TimerClock::system();
    setWindowTitle(QStringLiteral("Paging"));
    setObjectName(QStringLiteral("chatNotifier"));
    // Closing only hides the window, so the same notifier can be shown again for the next page.
    setAttribute(Qt::WA_DeleteOnClose, false);
    textLabel_ = new QLabel(this);
    textLabel_->setTextFormat(Qt::PlainText);
    textLabel_->setWordWrap(true);
    textLabel_->setAlignment(Qt::AlignCenter);
    QFont big = font();
    big.setPointSize(20);
    big.setBold(true);
    textLabel_->setFont(big);
    textLabel_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    // The labels let clicks through, so a press anywhere on the window reaches mousePressEvent and
    // closes it.
    textLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    senderField_ = new QLabel(this);
    senderField_->setTextFormat(Qt::PlainText);
    senderField_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    senderField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumSize(300, 150);
    resize(420, 200);
    new FrameKeeper(*this, env_.defaults, DefaultsKey::chatNotifierWindowFrame);
}

ChatNotifierViewController::~ChatNotifierViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Both scheduled callbacks capture this, so both are cancelled here.
    stopTimers();
}

void ChatNotifierViewController::setMessage(const QString& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    message_ = message;
    textLabel_->setText(message);
}

void ChatNotifierViewController::setSender(const QString& sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    sender_ = sender;
    senderField_->setText(QStringLiteral("From: %1").arg(sender));
}

void ChatNotifierViewController::showPage(const QString& message, const QString& sender) {
    KELMORA_ASSERT_MAIN_THREAD();
    setMessage(message);
    setSender(sender);
    screenResize();
    if (isVisible()) {
        // Already open: the new page restarts the close time rather than starting a second flash
        // chain.
        startCloseTimer();
        // Pages that arrive before the queued raise runs share it; the raise happens only if the
        // window is still visible.
        if (raisePending_) return;
        raisePending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                raisePending_ = false;
                if (!isVisible()) return;
                ++raises_;
                raise();
                activateWindow();
            },
            Qt::QueuedConnection);
    } else {
        show();
    }
}

void ChatNotifierViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A repeated show event while running does not start a second flash chain.
    if (running_) return;
    running_ = true;
    counter_ = 0;
    // Each showing starts from green with the count at 0, then reapplies the current text and
    // layout.
    background_ = Qt::green;
    flashTimer_ = env_.clock->schedule(kFlashSeconds, [this] { flashStep(); });
    startCloseTimer();
    setMessage(message_);
    setSender(sender_);
    screenResize();
    update();
}

void ChatNotifierViewController::startCloseTimer() {
    if (closeTimer_) env_.clock->cancel(closeTimer_);
    closeTimer_ = 0;
    // A missing callback or a time of 0 or less leaves no close timer, so the window stays open
    // until clicked.
    const int timeout = env_.flashTimeout ? env_.flashTimeout() : 0;
    if (timeout > 0)
        closeTimer_ = env_.clock->schedule(timeout, [this] {
            // Cleared before closing, so hideEvent does not cancel the timer whose callback is
            // running.
            closeTimer_ = 0;
            closeMe();
        });
}

void ChatNotifierViewController::flashStep() {
    // Step 0 shows the sender's chat colour, step 1 red, and so on alternately, with alpha
    // dropped; each step schedules the next.
    if (counter_ % 2 == 1) {
        background_ = Qt::red;
    } else {
        const RgbaColor c = env_.colors->colorForChatName(sender_);
        background_ = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
    }
    ++counter_;
    update();
    flashTimer_ = env_.clock->schedule(kFlashSeconds, [this] { flashStep(); });
}

void ChatNotifierViewController::stopTimers() {
    if (flashTimer_) env_.clock->cancel(flashTimer_);
    if (closeTimer_) env_.clock->cancel(closeTimer_);
    flashTimer_ = closeTimer_ = 0;
}

void ChatNotifierViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTimers();
    // Clearing running_ lets the next show restart the timers.
    running_ = false;
}

void ChatNotifierViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    screenResize();
}

void ChatNotifierViewController::screenResize() {
    KELMORA_ASSERT_MAIN_THREAD();
    const int w = width();
    const int h = height();
    // 15-pixel margins on each side, and at least 1 pixel wide for a very narrow window.
    const int labelWidth = std::max(w - 30, 1);
    int textHeight = 0;
    if (!textLabel_->text().isEmpty())
        textHeight = QFontMetrics(textLabel_->font())
                         .boundingRect(QRect(0, 0, labelWidth, 1000000), Qt::TextWordWrap | Qt::TextWrapAnywhere,
                                       textLabel_->text())
                         .height();
    // The text label is 36 pixels taller than its wrapped text and centred vertically; the sender
    // line sits at the top.
    const int labelHeight = textHeight + 36;
    textLabel_->setGeometry(15, h / 2 - labelHeight / 2, labelWidth, labelHeight);
    senderField_->setGeometry(15, 8, labelWidth, 20);
}

void ChatNotifierViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
}

// Any press closes the notifier.
void ChatNotifierViewController::mousePressEvent(QMouseEvent*) { closeMe(); }

void ChatNotifierViewController::closeMe() {
    KELMORA_ASSERT_MAIN_THREAD();
    close();
}

/*
 * Draws and lays out the chat views' buttons: a plain button (Send and the like) and the
 * custom-message buttons, whose captions placeCaption fits beside or under a function-key badge.
 * It also holds the layout functions that place the chat panel's and the chat window's buttons.
 * Both button kinds paint the same gradient face with paintChatButtonFace. Each sets buttonDown_
 * on a left press and acts only on the release that follows. A ChatButton fits its caption's font
 * and frame again on every resize and caption change, and on release posts the caption as a chat
 * notification through the Sending callbacks it was built with.
 */
#include "app/chat/ui/ChatControls.h"

#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/ChatManager.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

// The category is defined in ChatHistoryModel.cpp; this file only logs to it.
Q_DECLARE_LOGGING_CATEGORY(lcChatViews)

namespace {
// Room around a caption's words inside its label, so that the words never reach its edge.
constexpr int kCaptionMargin = 1;

QFont captionFont(int points) {
    QFont font;
    font.setPointSize(points);
    return font;
}

// Plain text keeps a caption from being read as rich text. Mouse transparency lets presses and
// releases fall through to the button widget underneath, which handles the click.
QLabel* whiteLabel(QWidget* parent, Qt::Alignment alignment, int points) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    label->setFont(captionFont(points));
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
}  // namespace

CaptionPlace placeCaption(const QString& text, QSize button, const QRect& badge) {
    const int bw = button.width();
    const int bh = button.height();
    // Clear of the black border and of the badge by a few pixels.
    constexpr int kEdge = 4;
    constexpr int kGap = 5;
    // The badge sits 5 pixels from the right edge, so this is its distance from the right plus the
    // gap; the same inset on the left keeps the room centred. For bw 200 and a badge 20 wide at
    // left 175: inset 30, a room 140 wide.
    const int inset = bw - badge.left() + kGap;
    // QRect::bottom() is the badge's last pixel row, so +1 is the row under it and +2 more leaves
    // a gap.
    const int underTop = badge.bottom() + 1 + 2;
    // Beside the badge: centred across the button, as tall as the button, in the largest font
    // that takes the words whole. Under it, across the whole button: for a narrow button whose
    // room beside the badge is too small for the words even in the smallest font.
    const QRect rooms[] = {QRect(inset, kEdge, bw - 2 * inset, bh - 2 * kEdge),
                           QRect(kEdge, underTop, bw - 2 * kEdge, bh - kEdge - underTop)};
    // Buttons narrower than 120 start at 10 points: bw 110 gives 90 < 100, so 10; bw 120 gives 15.
    const int preferred = bw - 20 < 100 ? 10 : 15;
    // An empty caption gets a thin 5-pixel frame at the vertical middle of the beside room, its
    // width clamped at 0, with no measuring.
    if (text.isEmpty()) return {QRect(rooms[0].left(), bh / 2 - 2, std::max(rooms[0].width(), 0), 5), preferred};
    for (const QRect& room : rooms) {
        // A small button or a tall badge can leave a room empty or negative; such a room is
        // skipped.
        if (room.width() <= 0 || room.height() <= 0) continue;
        for (int points = preferred; points >= kSmallestCaptionPoints; --points) {
            // The label wraps inside its margin.
            const int wrap = room.width() - 2 * kCaptionMargin;
            const QRect words = QFontMetrics(captionFont(points))
                                    .boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::AlignCenter, text);
            // Too wide means a single word is longer than the wrap width; too tall means the
            // wrapped lines plus margins overflow the room. Either way the next smaller size is
            // tried, and after the smallest the next room.
            if (words.width() > wrap || words.height() + 2 * kCaptionMargin > room.height()) continue;
            // Centred on the button where the room allows, a little taller than the words.
            const int th = std::min(words.height() + 2 * kCaptionMargin + 4, room.height());
            // The clamp keeps the frame inside the room: under the badge, a frame centred on the
            // button could start above underTop and is pushed down to it.
            const int top = std::clamp(bh / 2 - th / 2, room.top(), room.bottom() + 1 - th);
            return {QRect(room.left(), top, room.width(), th), points};
        }
    }
    // Too much text for the button at any size: the smallest font across the whole button, cut.
    const QRect& room = rooms[1];
    // Clamped at zero so a tiny button never gets a negative geometry; the label clips what does
    // not fit.
    return {QRect(room.left(), std::max(room.top(), 0), std::max(room.width(), 0), std::max(room.height(), 0)),
            kSmallestCaptionPoints};
}

void paintChatButtonFace(QPainter& painter, const QRect& rect, bool down) {
    // The gradient runs top to bottom, with a bluer face when pressed; the outline is drawn one
    // pixel in so it stays inside the rectangle.
    QLinearGradient face(rect.topLeft(), rect.bottomLeft());
    face.setColorAt(0, down ? QColor(30, 60, 110) : QColor(78, 92, 120));
    face.setColorAt(1, down ? QColor(50, 90, 160) : QColor(42, 50, 66));
    painter.fillRect(rect, face);
    painter.setPen(Qt::black);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// ---- SendButton

SendButton::SendButton(QWidget* parent) : QWidget(parent) {
    KELMORA_ASSERT_MAIN_THREAD();
    title_ = whiteLabel(this, Qt::AlignCenter, 13);
    title_->setText(QStringLiteral("Send"));
    setMinimumSize(40, 24);
}

void SendButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChatButtonFace(painter, rect(), buttonDown_);
}

// The 18-pixel caption strip spans the full width and is centred vertically.
void SendButton::resizeEvent(QResizeEvent*) { title_->setGeometry(0, (height() - 18) / 2, width(), 18); }

void SendButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    buttonDown_ = true;
    update();
}

void SendButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release without a press on this button does nothing. Qt sends the release to the widget
    // that took the press, so releasing outside still calls onSend, after the face is redrawn as
    // up.
    if (event->button() != Qt::LeftButton || !buttonDown_) return;
    buttonDown_ = false;
    update();
    if (onSend) onSend(this);
}

// ---- ChatButton

ChatButton::ChatButton(Sending sending, QWidget* parent) : QWidget(parent), sending_(std::move(sending)) {
    KELMORA_ASSERT_MAIN_THREAD();
    title_ = whiteLabel(this, Qt::AlignCenter, 15);
    // Wrapping with the same margin that placeCaption subtracts, so the label wraps at the width
    // that was measured.
    title_->setWordWrap(true);
    title_->setMargin(kCaptionMargin);
    functionButton_ = whiteLabel(this, Qt::AlignRight | Qt::AlignTop, 10);
    // Tag 0 shows the badge F8 until the owner assigns the button's number.
    setMyTag(0);
}

void ChatButton::setMyTag(int t) {
    KELMORA_ASSERT_MAIN_THREAD();
    myTag_ = t;
    // The badge number runs opposite to the tag: t 0 shows F8, t 7 shows F1.
    functionButton_->setText(QStringLiteral("F%1").arg(8 - t));
}

void ChatButton::setCaption(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    title_->setText(text);
    updatePositions();
}

QString ChatButton::customMessage(const UserDefaults& defaults, int t) {
    // The key is built from t itself, while the fallback names function key 8 - t: for t 3 it
    // reads Custom message 5.
    return defaults.stringForKey(DefaultsKey::chatMacroText(t))
        .value_or(QStringLiteral("Custom message %1").arg(8 - t));
}

void ChatButton::readUserData(const UserDefaults& defaults) {
    KELMORA_ASSERT_MAIN_THREAD();
    setCaption(customMessage(defaults, myTag_));
}

void ChatButton::updatePositions() {
    KELMORA_ASSERT_MAIN_THREAD();
    const int bw = width();
    const int bh = height();
    // The function-key badge sits in the upper right corner; the caption is whole beside it or
    // under it.
    const QFontMetrics badgeMetrics(functionButton_->font());
    // Measured on "F8" rather than the badge's own text, so the badge and the caption room have
    // the same width for every tag.
    const int badgeWidth = badgeMetrics.horizontalAdvance(QStringLiteral("F8")) + 4;
    functionButton_->setGeometry(bw - 5 - badgeWidth, 5, badgeWidth, 20);
    // placeCaption gets the badge only as tall as one line of its font, not the label's 20 pixels,
    // so the caption may sit closer under it.
    const CaptionPlace place =
        placeCaption(title_->text(), QSize(bw, bh), QRect(bw - 5 - badgeWidth, 5, badgeWidth, badgeMetrics.height()));
    title_->setFont(captionFont(place.points));
    title_->setGeometry(place.frame);
}

void ChatButton::send() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString text = title_->text();
    qCInfo(lcChatViews, "Sending message %s", qPrintable(text));
    // Without a notification center only the log line is written.
    if (!sending_.notifications) return;
    // A missing sender callback sends an empty sender; a missing recipient callback sends to
    // kChatRecipientAll.
    sending_.notifications->post(
        Notifications::kChatMessage,
        {{NotificationKey::kMessage, text},
         {NotificationKey::kSender, sending_.sender ? sending_.sender() : QString()},
         {NotificationKey::kType, int(ChatMessageTypeUser)},
         {NotificationKey::kRecipient, sending_.recipient ? sending_.recipient() : kChatRecipientAll}});
}

void ChatButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChatButtonFace(painter, rect(), buttonDown_);
}

void ChatButton::resizeEvent(QResizeEvent*) { updatePositions(); }

void ChatButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    buttonDown_ = true;
    update();
}

void ChatButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !buttonDown_) return;
    buttonDown_ = false;
    // Unlike SendButton, the message is posted before the redraw is requested.
    send();
    update();
}

// ---- layouts

std::vector<QRect> chatPanelButtonLayout(int w, int h, int s) {
    // Always eight entries, so a button without a place keeps an empty rectangle; a non-positive
    // size returns all eight empty.
    std::vector<QRect> places(8);
    if (w <= 0 || h <= 0) return places;
    const int half = int(w * 0.5);
    // Minimum row height by setting: 60, 40, 20 or 0 pixels for s 0..3.
    const int m = 60 - 20 * s;
    double r = 0;
    int visible = 0;
    // When a quarter of the height exceeds the minimum, all eight buttons show in four equal rows.
    // Otherwise only whole rows of the minimum height show, two buttons each, stretched to fill
    // the height: h 100 with s 0 gives 2 * (100 / 60) = 2 buttons in one row 100 high.
    if (h * 0.25 > m) {
        r = h * 0.25;
        visible = 8;
    } else if (m > 0) {
        visible = std::min(8, 2 * (h / m));
        if (visible > 0) r = h / (visible * 0.5);
    }
    const int rowHeight = int(r);
    for (int t = 0; t < visible; ++t) {
        const int row = t / 2;
        // Even tags take the right half, odd tags the left.
        const int x = t % 2 == 0 ? half : 0;
        // Rows count up from the lower edge.
        const int y = h - (row + 1) * rowHeight;
        places[size_t(t)] = QRect(x, y, half, rowHeight);
    }
    return places;
}

std::vector<QRect> chatWindowButtonLayout(int w, int h, int n) {
    std::vector<QRect> places;
    if (n < 1) return places;
    n = std::min(n, 8);
    // Two columns 10 pixels apart, each half the width less 10.
    const int bw = int(w * 0.5 - 10);
    // Twice h / n, because two buttons share a row: w 300, h 400, n 4 gives buttons 140 x 190 in
    // rows at y 0 and 200. Widths and heights are clamped at 0.
    const int pitch = int((double(h) / n) * 2);
    for (int i = 0; i < n; ++i) {
        const int x = i % 2 == 1 ? bw + 10 : 0;
        places.emplace_back(x, (i / 2) * pitch, std::max(bw, 0), std::max(pitch - 10, 0));
    }
    return places;
}

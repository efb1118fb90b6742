#pragma once

#include <QLabel>
#include <QRect>
#include <QWidget>

#include <functional>
#include <vector>

class NotificationCenter;
class UserDefaults;

// The image button of the chat views (Send, Flash, expand): drawn up or pressed, a white caption
// in the middle. A release sends, also outside the button.
class SendButton : public QWidget {
public:
    explicit SendButton(QWidget* parent = nullptr);
    void setTitle(const QString& text) { title_->setText(text); }
    QString title() const { return title_->text(); }
    bool isDown() const { return buttonDown_; }
    std::function<void(SendButton*)> onSend;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* title_;
    bool buttonDown_ = false;
};

// One custom-message button: number t (0..7), caption (the text a click sends) and the function
// key label "F<8 - t>" in its upper right corner. A release posts the caption as a user line of the
// console's chat user to the recipient its owner names.
class ChatButton : public QWidget {
public:
    struct Sending {
        NotificationCenter* notifications = nullptr;  // none: nothing is sent
        std::function<QString()> sender;  // the console's chat name
        std::function<QString()> recipient;  // a chat name or "All"
    };
    ChatButton(Sending sending, QWidget* parent = nullptr);

    int myTag() const { return myTag_; }
    void setMyTag(int t);
    QString caption() const { return title_->text(); }
    void setCaption(const QString& text);
    QString functionLabel() const { return functionButton_->text(); }
    // The caption from "CB <t>", or "Custom message <8 - t>" when it is not stored.
    void readUserData(const UserDefaults& defaults);
    // Lays out the label and the caption (placeCaption: whole, centred vertically).
    void updatePositions();
    // Sends the caption as the mouse release does.
    void send();
    QLabel* captionLabel() const { return title_; }
    QLabel* functionBadge() const { return functionButton_; }

    static QString customMessage(const UserDefaults& defaults, int t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Sending sending_;
    int myTag_ = 0;
    QLabel* title_;
    QLabel* functionButton_;
    bool buttonDown_ = false;
};

// Where a chat button of `button` size with its function-key badge at `badge` shows its caption,
// and at which point size: 10 points in a button narrower than 120, else 15, wrapped at word
// breaks, beside the badge; smaller where the words do not fit whole there, but never below
// kSmallestCaptionPoints; under the badge across the whole button where they do not fit beside it
// even so. The panel's buttons and the
// chat window's both lay out their captions so.
struct CaptionPlace {
    QRect frame;
    int points = 10;
};
inline constexpr int kSmallestCaptionPoints = 6;
CaptionPlace placeCaption(const QString& text, QSize button, const QRect& badge);

// Places of the chat panel's eight buttons in a button area of w x h (Qt coordinates, y down),
// for the button size setting s (0..3): button t at index t; an empty rectangle for a button
// without a place. Rows count from the lower edge: row 0 holds button 0 ("F8") on the right and
// button 1 ("F7") on the left.
std::vector<QRect> chatPanelButtonLayout(int w, int h, int s);

// Places of the chat window's n buttons (numbers 8 - n .. 7, index i for number 8 - n + i) in
// a button area of w x h: two columns, rows from the top, a row pitch of twice h / n.
std::vector<QRect> chatWindowButtonLayout(int w, int h, int n);

// The custom-message caption of button t (1..7) for function key k is the text that F<k> sends:
// t = 8 - k.
inline int chatButtonForFunctionKey(int k) { return 8 - k; }

// Paints the up or pressed look of the chat buttons.
void paintChatButtonFace(QPainter& painter, const QRect& rect, bool down);

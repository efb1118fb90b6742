#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>

class ColorHelper;
class TimerClock;
class UserDefaults;

// The paging notifier: a small frameless window above the others that shows a paging line and
// its sender and flashes between the sender's chat colour and red until it is closed (a click,
// its close timer, or the console's dismissal).
//
// Thread contract: main thread only.
class ChatNotifierViewController : public QWidget {
public:
    static constexpr double kFlashSeconds = 0.5;

    struct Environment {
        ColorHelper* colors = nullptr;  // required
        UserDefaults* defaults = nullptr;  // none: the frame is kept for the run only
        std::shared_ptr<TimerClock> clock;  // the system clock when unset
        // Seconds after which the notifier closes itself; 0 keeps it open.
        std::function<int()> flashTimeout;
    };

    explicit ChatNotifierViewController(Environment environment, QWidget* parent = nullptr);
    ~ChatNotifierViewController() override;

    void setMessage(const QString& message);
    void setSender(const QString& sender);
    QString message() const { return message_; }
    QString sender() const { return sender_; }
    QLabel* textLabel() const { return textLabel_; }
    QLabel* senderField() const { return senderField_; }
    QColor backgroundColor() const { return background_; }
    int counter() const { return counter_; }
    // A new page while open: the new text and sender, the window brought forward and its close
    // time started again. The window is brought forward at most once per turn of the event
    // loop, however many pages arrive in it (a flood of pages would otherwise keep the window
    // system busy with nothing else).
    void showPage(const QString& message, const QString& sender);
    // How often an open notifier was brought forward for a new page.
    int raises() const { return raises_; }
    void screenResize();
    void closeMe();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void flashStep();
    void startCloseTimer();
    void stopTimers();

    Environment env_;
    QString message_;
    QString sender_;
    QLabel* textLabel_ = nullptr;
    QLabel* senderField_ = nullptr;
    QColor background_ = Qt::green;
    int counter_ = 0;
    int flashTimer_ = 0;
    int closeTimer_ = 0;
    bool running_ = false;
    bool raisePending_ = false;
    int raises_ = 0;
};

#pragma once

#include "core/ColorHelper.h"
#include "stripviews/StripGestures.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>

class GroupButtonsModel;
class NotificationCenter;
class QLabel;
class KLButton;

// Told about clicks and long clicks of a KLButton.
class KLButtonDelegate {
public:
    virtual ~KLButtonDelegate() = default;
    virtual void KLButtonClicked(KLButton* button) = 0;
    virtual void KLButtonLongClicked(KLButton* button) = 0;
};

// An image button with a label: a press shorter than 0.75 s is a click, a longer one a long click
// (reported when the time is up), never both. A press posts "ChannelClickStarted", a release
// "ChannelClickEnded" (they drive the main window's long-click progress). The button does not
// look at the console's lock; its delegate does.
//
// How a window uses it: make it, setTitle(), setDelegate(); the group buttons use one each, the
// main window's header buttons too. Space or Return on a focused button is a click.
//
// Thread contract: main thread only.
class KLButton : public QWidget {
    Q_OBJECT
public:
    static constexpr double kLongClickSeconds = 0.75;
    enum class Picture { Up, Down, Red };

    // A press and its release are announced on `notifications` (which outlives the button).
    explicit KLButton(NotificationCenter& notifications, QWidget* parent = nullptr,
                      std::shared_ptr<GestureClock> clock = GestureClock::system());
    ~KLButton() override;

    // Shown in upper case.
    void setTitle(const QString& title);
    QString title() const;
    void setTextColor(const QColor& color);
    QColor textColor() const { return textColor_; }
    // The alarm picture (YES) or the up picture (NO).
    void setAlarm(bool alarm);
    KLButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(KLButtonDelegate* delegate) { delegate_ = delegate; }
    QLabel* field() const { return field_; }
    Picture currentImage() const { return current_; }
    LongPressGesture& gesture() { return gesture_; }

    // Background and border the group state sets (clear and 0 by default).
    void setBackground(const QColor& color);
    void setBorder(const QColor& color, double width);
    QColor background() const { return background_; }
    QColor borderColor() const { return borderColor_; }
    double borderWidth() const { return borderWidth_; }
    // The colour stripe of a group button (none when invalid).
    void setStripe(const QRectF& frame, const QColor& color);
    QColor stripeColor() const { return stripeColor_; }
    QRectF stripeFrame() const { return stripeFrame_; }

    void press();
    void release();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NotificationCenter& notifications_;
    LongPressGesture gesture_;
    KLButtonDelegate* delegate_ = nullptr;
    QLabel* field_ = nullptr;
    Picture current_ = Picture::Up;
    QColor textColor_ = Qt::white;
    QColor background_ = Qt::transparent;
    QColor borderColor_ = Qt::transparent;
    double borderWidth_ = 0;
    QRectF stripeFrame_;
    QColor stripeColor_;
};

// One of the eight solo groups in the group row: the group's name on a KLButton, a stripe in the
// group's colour, and the group's state by its look (off: white text; on: green text and
// border; hard: red text, background and border). A click posts "GroupClicked", a long press
// "GroupLongClicked", {"index": group number}; the strip rules set the state back.
//
// How a window uses it: StripPages::setGroupButtonView makes the eight and binds them to the
// strip manager's GroupButtonsModel, which they follow from then on.
//
// Thread contract: main thread only.
class GroupButton : public QWidget, public KLButtonDelegate {
    Q_OBJECT
public:
    // Its clicks are posted to `notifications` (which outlives the button).
    GroupButton(const QString& text, const RgbaColor& color, const QRectF& frame, int groupNumber,
                NotificationCenter& notifications, QWidget* parent = nullptr,
                std::shared_ptr<GestureClock> clock = GestureClock::system());

    void setColor(const RgbaColor& color);
    // GroupState: 0 off, 1 on, 2 hard; other values are stored and change nothing else.
    void setState(quint64 state);
    quint64 state() const { return state_; }
    // Upper case on the button; 8 px type when the name is wider than 50 px, else 10 px.
    void setGroupName(const QString& name);
    int groupID() const { return groupID_; }
    void setGroupID(int id) { groupID_ = id; }
    KLButton* myButton() const { return myButton_; }
    // Follows the group's name, colour, state and visibility in the model.
    void bindTo(GroupButtonsModel* model);
    // Off <-> on (on or hard become off).
    void groupPressed();

    void KLButtonClicked(KLButton* button) override;
    void KLButtonLongClicked(KLButton* button) override;

private:
    KLButton* myButton_ = nullptr;
    int groupID_ = 0;
    NotificationCenter& notifications_;
    quint64 state_ = 0;
    QPointer<GroupButtonsModel> model_;
    void follow(int group);
};

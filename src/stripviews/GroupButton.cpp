/*
 * Draws a focusable button and turns presses into group notifications. KLButton paints a gradient
 * face and optionally a background, a stripe measured from the bottom edge, a border and a focus
 * mark. Its title is an uppercased QLabel that lets the mouse through. A left-button press and
 * release, or Space, Return or Enter, drive its click gesture and post click-started and
 * click-ended notifications; the gesture's click or long click is passed to the delegate.
 * GroupButton holds one KLButton inset 3 px on each side and is its delegate, posting group clicks
 * with its group number. Its look follows a state set directly or taken from a bound
 * GroupButtonsModel.
 */
#include "stripviews/GroupButton.h"

#include "core/GroupStates.h"
#include "core/NotificationNames.h"
#include "core/StripRuleKeys.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "stripviews/StripFonts.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {
QColor qcolor(const RgbaColor& c) {
    // RgbaColor's channels are narrowed to float for QColor.
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The button pictures, drawn in code: a dark face when up, a darker one when pressed, red for
// the alarm.
void paintFace(QPainter& painter, const QRectF& r, KLButton::Picture picture) {
    // Vertical gradient: colour 0 at the top edge, colour 1 at the bottom.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    switch (picture) {
        case KLButton::Picture::Up:
            g.setColorAt(0, QColor(0x4a, 0x4e, 0x56));
            g.setColorAt(1, QColor(0x2c, 0x2f, 0x35));
            break;
        case KLButton::Picture::Down:
            g.setColorAt(0, QColor(0x1c, 0x1e, 0x22));
            g.setColorAt(1, QColor(0x30, 0x33, 0x38));
            break;
        case KLButton::Picture::Red:
            g.setColorAt(0, QColor(0xc0, 0x30, 0x30));
            g.setColorAt(1, QColor(0x80, 0x10, 0x10));
            break;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(g);
    painter.drawRoundedRect(r, 2, 2);
}
}  // namespace

KLButton::KLButton(NotificationCenter& notifications, QWidget* parent, std::shared_ptr<GestureClock> clock)
    : QWidget(parent), notifications_(notifications), gesture_(kLongClickSeconds, std::move(clock)) {
    setFocusPolicy(Qt::TabFocus);
    field_ = new QLabel(this);
    field_->setTextFormat(Qt::PlainText);
    field_->setAlignment(Qt::AlignCenter);
    field_->setFont(StripFonts::label(10));
    // The label ignores the mouse so presses on the text reach the button.
    field_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextColor(Qt::white);
    // The delegate is read when the gesture fires, so with no delegate set a click does nothing.
    gesture_.onClick = [this] {
        if (delegate_) delegate_->KLButtonClicked(this);
    };
    gesture_.onLongClick = [this] {
        if (delegate_) delegate_->KLButtonLongClicked(this);
    };
}

KLButton::~KLButton() = default;

void KLButton::resizeEvent(QResizeEvent*) {
    // The label sits 6 px above the bottom edge, two thirds of the button high.
    const double h = height() * 2.0 / 3.0;
    // Height 60 gives a 40 px label from y 14 to 54.
    field_->setGeometry(QRectF(0, height() - 6 - h, width(), h).toRect());
}

// The stored text is already uppercased, so title() returns it in capitals.
void KLButton::setTitle(const QString& title) { field_->setText(title.toUpper()); }
QString KLButton::title() const { return field_->text(); }

void KLButton::setTextColor(const QColor& color) {
    textColor_ = color;
    // The colour goes through a style sheet as ARGB hex; the transparent background keeps the
    // painted face visible behind the label.
    field_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
}

void KLButton::setAlarm(bool alarm) {
    // Clearing the alarm always returns to the up face, even mid-press.
    current_ = alarm ? Picture::Red : Picture::Up;
    update();
}

void KLButton::setBackground(const QColor& color) {
    background_ = color;
    update();
}

void KLButton::setBorder(const QColor& color, double width) {
    borderColor_ = color;
    borderWidth_ = width;
    update();
}

void KLButton::setStripe(const QRectF& frame, const QColor& color) {
    stripeFrame_ = frame;
    stripeColor_ = color;
    update();
}

void KLButton::press() {
    current_ = Picture::Down;
    update();
    gesture_.press();
    // The face changes before the gesture starts, and the started notification follows both.
    notifications_.post(Notifications::kChannelClickStarted);
}

void KLButton::release() {
    // The ended notification is posted before the gesture's release, so it comes ahead of any
    // click the release produces.
    notifications_.post(Notifications::kChannelClickEnded);
    current_ = Picture::Up;
    update();
    gesture_.release();
}

void KLButton::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Other mouse buttons go to QWidget's handling and do not press the button.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    press();
}

void KLButton::mouseReleaseEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    release();
}

void KLButton::keyPressEvent(QKeyEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Press and release run in one call, so the gesture sees almost no time between them.
        press();
        release();
        return;
    }
    QWidget::keyPressEvent(event);
}

void KLButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // The background colour lies under the button's picture, as a layer's background lies under
    // what its view draws: a hard group's red shows around the face and its red label stays
    // readable on the face.
    if (background_.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(r, 2, 2);
    }
    // With a background the face is inset 2 px, leaving a 2 px ring of background around it.
    paintFace(painter, background_.alpha() > 0 ? r.adjusted(2, 2, -2, -2) : r, current_);
    if (stripeColor_.isValid() && !stripeFrame_.isEmpty()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(stripeColor_);
        // The stripe's frame is given from the bottom edge.
        const QRectF s(stripeFrame_.x(), height() - stripeFrame_.y() - stripeFrame_.height(), stripeFrame_.width(),
                       stripeFrame_.height());
        painter.drawRoundedRect(s, 2, 2);
    }
    if (borderWidth_ > 0 && borderColor_.alpha() > 0) {
        painter.setPen(QPen(borderColor_, borderWidth_));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the path, so insetting by half its width keeps the whole stroke
        // inside the button.
        const double inset = borderWidth_ / 2;
        painter.drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), 2, 2);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

GroupButton::GroupButton(const QString& text, const RgbaColor& color, const QRectF& frame, int groupNumber,
                         NotificationCenter& notifications, QWidget* parent, std::shared_ptr<GestureClock> clock)
    : QWidget(parent), groupID_(groupNumber), notifications_(notifications) {
    setGeometry(frame.toRect());
    myButton_ = new KLButton(notifications_, this, std::move(clock));
    // The inner button is 6 px narrower than the group button, inset 3 px on each side.
    myButton_->setGeometry(QRectF(3, 0, frame.width() - 6, frame.height()).toRect());
    myButton_->setTitle(text);
    // The state is set before the delegate is connected.
    setState(GroupStateOff);
    myButton_->setDelegate(this);
    setColor(color);
}

void GroupButton::setColor(const RgbaColor& color) {
    // The stripe is 5 px high, 3 px above the bottom edge and width - 12 wide: on an 80 px group
    // button, 62 px inside the 74 px inner button.
    myButton_->setStripe(QRectF(3, 3, width() - 12, 5), qcolor(color));
}

void GroupButton::setState(quint64 state) {
    state_ = state;
    // Off resets text, background and border; an unknown state is stored but leaves the look as it
    // was.
    switch (state) {
        case GroupStateOff:
            myButton_->setTextColor(Qt::white);
            myButton_->setBackground(Qt::transparent);
            myButton_->setBorder(Qt::transparent, 0);
            break;
        case GroupStateOn:
            myButton_->setTextColor(Qt::green);
            myButton_->setBorder(Qt::green, 2);
            break;
        case GroupStateHard:
            myButton_->setTextColor(Qt::red);
            myButton_->setBackground(Qt::red);
            myButton_->setBorder(Qt::red, 2);
            break;
        default: break;
    }
}

void GroupButton::setGroupName(const QString& name) {
    const QString upper = name.toUpper();
    myButton_->setTitle(upper);
    const QFont current = myButton_->field()->font();
    const double width = QFontMetricsF(current).horizontalAdvance(upper);
    // Measured in the label's current font: a name wider than 50 px gets the 8-point label font,
    // otherwise 10.
    myButton_->field()->setFont(StripFonts::label(width > 50 ? 8 : 10));
}

// Any state other than Off, Hard included, toggles to Off.
void GroupButton::groupPressed() { setState(state_ == GroupStateOff ? GroupStateOn : GroupStateOff); }

void GroupButton::KLButtonClicked(KLButton*) {
    notifications_.post(Notifications::kGroupClicked,
                        {{NotificationKey::kIndex, QVariant::fromValue<qint32>(groupID_)}});
}

void GroupButton::KLButtonLongClicked(KLButton*) {
    notifications_.post(Notifications::kGroupLongClicked,
                        {{NotificationKey::kIndex, QVariant::fromValue<qint32>(groupID_)}});
    qInfo("Long click gb");
}

void GroupButton::bindTo(GroupButtonsModel* model) {
    // Drops every connection from the previous model to this button before binding the new one.
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (!model) return;
    connect(model, &GroupButtonsModel::groupChanged, this, [this](int group) {
        // Changes to other groups are ignored.
        if (group == groupID_) follow(group);
    });
    // Takes the model's current values at once, without waiting for a change.
    follow(groupID_);
}

void GroupButton::follow(int group) {
    if (!model_) return;
    // State, name, colour and visibility are all taken from the model for this group.
    setState(model_->state(group));
    setGroupName(model_->groupName(group));
    setColor(model_->color(group));
    setVisible(model_->isVisible(group));
}

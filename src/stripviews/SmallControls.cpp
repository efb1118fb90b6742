/*
 * Small widgets of the strip views: a lock veil, a text toggle, a tool picker, a long-click button
 * and a load window. LockView watches its parent's resizes from construction and, while covering,
 * filters every application event, dropping input aimed at widgets under it and pulling the focus
 * back to itself; cover() switches this on and off on the main thread. ClickableTextField and
 * ToolSelector pass each choice to their DisplaySettings before emitting their signal.
 * LongClickButton feeds presses and releases to a LongPressGesture whose callbacks reach the
 * delegate, and PerformanceViewController polls PerformanceManager on a timer that runs only while
 * it is shown.
 */
#include "stripviews/SmallControls.h"

#include "core/PerformanceManager.h"
#include "platform/MainThread.h"
#include "stripviews/StripFonts.h"

#include <QApplication>
#include <QEvent>
#include <QFormLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

// ---- LockView

LockView::LockView(QWidget* window) : QWidget(window) {
    // The veil paints its own translucent fill, so no system background is drawn first and the
    // covered widgets show through.
    setAttribute(Qt::WA_NoSystemBackground);
    // While lifted the veil must never take the focus; cover(true) raises this to StrongFocus.
    setFocusPolicy(Qt::NoFocus);
    if (window) {
        // The veil is sized now, and the parent's filter lets eventFilter follow later resizes for
        // the veil's whole life, unlike the application filter.
        setGeometry(window->rect());
        window->installEventFilter(this);
    }
    // The veil stays hidden until cover(true).
    hide();
}

LockView::~LockView() {
    // The application filter exists only while covering, so it is removed only then; Qt drops the
    // parent's filter itself when this object goes.
    if (covering_) qApp->removeEventFilter(this);
}

void LockView::cover(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    QWidget* window = parentWidget();
    if (locked) {
        // Lifting collapses the veil to zero height, so it is stretched over the parent again
        // before showing.
        if (window) setGeometry(window->rect());
        show();
        // Raised on every cover so that siblings added since it was made stay under it.
        raise();
        // The guard keeps a repeated cover(true) from installing the filter twice or recording the
        // veil itself as the earlier focus.
        if (!covering_) {
            covering_ = true;
            // Every event of the application passes the veil first, so that a widget added under
            // it later is stopped as well.
            qApp->installEventFilter(this);
            setFocusPolicy(Qt::StrongFocus);
            // Focus is taken only when nothing has it or it sits under the veil; focus elsewhere
            // in the window stays where it is.
            QWidget* focus = this->window()->focusWidget();
            if (!focus || covers(focus)) {
                focusBefore_ = focus;
                takeFocus();
            }
        }
    } else {
        if (covering_) {
            covering_ = false;
            qApp->removeEventFilter(this);
            // The veil may hold the focus directly, or as the window's remembered focus widget
            // while the window is inactive.
            const bool hadFocus = hasFocus() || this->window()->focusWidget() == this;
            setFocusPolicy(Qt::NoFocus);
            if (hadFocus) {
                QWidget* before = focusBefore_;
                // focusBefore_ is a QPointer and reads null once that widget is deleted; the
                // widget gets the focus back only if it can still take it, otherwise the focus is
                // simply cleared.
                if (before && before->isVisibleTo(this->window()) && before->isEnabled() &&
                    before->focusPolicy() != Qt::NoFocus)
                    before->setFocus(Qt::OtherFocusReason);
                else
                    clearFocus();
            }
            focusBefore_ = nullptr;
        }
        hide();
        // Collapsed to zero height along the parent's top edge.
        if (window) setGeometry(0, 0, window->width(), 0);
    }
}

bool LockView::covers(const QWidget* widget) const {
    const QWidget* covered = parentWidget();
    // isAncestorOf stays within one window: dialogs and windows opened from under the veil are
    // their own.
    return widget && widget != this && covered && widget != covered && covered->isAncestorOf(widget);
}

void LockView::takeFocus() { setFocus(Qt::OtherFocusReason); }

bool LockView::focusNextPrevChild(bool next) {
    // Tab and Backtab do not lead out from under the veil.
    if (covering_) return true;
    return QWidget::focusNextPrevChild(next);
}

void LockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), veilColor());
}

bool LockView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Checked before covering_ so the geometry follows the parent while lifted too; false lets the
    // parent still handle its resize.
    if (watched == parentWidget() && type == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
        return false;
    }
    // Lifted, the veil filters nothing.
    if (!covering_) return false;
    switch (type) {
        case QEvent::FocusIn:
            // Focus that lands under the veil (a click, a program's setFocus) goes back to it.
            if (!watched->isWidgetType() || !covers(static_cast<QWidget*>(watched))) return false;
            // The widget never sees its FocusIn; the focus goes straight back to the veil.
            takeFocus();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::NativeGesture:
        // Input is eaten only for widgets under the veil; the veil, the parent and widgets of
        // other windows still get theirs.
        case QEvent::Gesture: return watched->isWidgetType() && covers(static_cast<QWidget*>(watched));
        // Paint, show and other events pass, so the covered widgets keep drawing under the veil.
        default: return false;
    }
}

// ---- ClickableTextField

namespace {
// The leading space is part of the match: "RF A ON" becomes "RF A OFF".
const QString kOn = QStringLiteral(" ON");
const QString kOff = QStringLiteral(" OFF");
}  // namespace

ClickableTextField::ClickableTextField(int tag, const QString& text, QWidget* parent, DisplaySettings display)
    : QLabel(parent), tag_(tag), settings_(display) {
    // The given text is brought in line with the stored setting: "RF A ON" with showRFA false
    // shows as "RF A OFF"; a text with neither marker is shown unchanged.
    QString shown = text;
    if (settingOn())
        shown.replace(kOff, kOn);
    else
        shown.replace(kOn, kOff);
    setText(shown);
}

bool ClickableTextField::settingOn() const {
    switch (tag_) {
        case 12: return settings_.showAudio();
        case 22: return settings_.showRFA();
        case 32: return settings_.showRFB();
        case 42: return settings_.showQuality();
        default: return true;
    }
}

void ClickableTextField::storeSetting(bool on) {
    switch (tag_) {
        case 12: settings_.setShowAudio(on); break;
        case 22: settings_.setShowRFA(on); break;
        case 32: settings_.setShowRFB(on); break;
        case 42: settings_.setShowQuality(on); break;
        default: break;
    }
}

void ClickableTextField::toggle() {
    QString t = text();
    // The new state is read from the text, not the setting: a text with neither marker leaves on
    // true, which is then stored and emitted.
    bool on = true;
    if (t.contains(kOn)) {
        t.replace(kOn, kOff);
        on = false;
    } else if (t.contains(kOff)) {
        t.replace(kOff, kOn);
    }
    setText(t);
    storeSetting(on);
    emit toggled(on);
}

void ClickableTextField::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Other buttons go to QLabel unchanged.
    if (event->button() == Qt::LeftButton)
        toggle();
    else
        QLabel::mousePressEvent(event);
}

// ---- ToolSelector

ToolSelector::ToolSelector(QWidget* parent, bool selectFirst, DisplaySettings display)
    : QWidget(parent), settings_(display) {
    // TabFocus lets the arrow keys reach keyPressEvent after tabbing in, without a click taking
    // the focus.
    setFocusPolicy(Qt::TabFocus);
    if (selectFirst) selectTool(0);
}

void ToolSelector::selectTool(int tool) {
    settings_.setSelectedTool(tool);
    // Any other number is still stored and emitted, while shown_ keeps its last value and the
    // picture does not change.
    if (tool >= 0 && tool <= 2) {
        shown_ = tool;
        update();
    }
    emit toolSelected(tool);
}

void ToolSelector::pressAt(double x) {
    if (!active_) return;
    const double w = width();
    // For a width of 150: x 40 gives 0, x 50 gives 1 (not below 50), x 100 gives 1 (not above
    // 100), x 120 gives 2.
    selectTool(x < w / 3 ? 0 : (x > 2 * w / 3 ? 2 : 1));
}

void ToolSelector::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->button() == Qt::LeftButton) pressAt(event->position().x());
}

void ToolSelector::keyPressEvent(QKeyEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (active_ && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        const int step = event->key() == Qt::Key_Left ? -1 : 1;
        // max lifts an unselected -1 to 0, so Right from nothing picks 1 and Left picks 0; at
        // either end the clamp re-selects and re-emits the same tool.
        selectTool(std::clamp(std::max(shown_, 0) + step, 0, 2));
        return;
    }
    QWidget::keyPressEvent(event);
}

void ToolSelector::paintEvent(QPaintEvent*) {
    // The three tool pictures, drawn in code: a segment per tool, the chosen one lit.
    static const char* const kNames[] = {"SOLO", "PLAYER", "BOTH"};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width() / 3.0;
    painter.setFont(StripFonts::label(10));
    for (int i = 0; i < 3; ++i) {
        // Each segment is inset by 1 px so neighbouring outlines do not touch.
        const QRectF segment(i * w + 1, 1, w - 2, height() - 2);
        painter.setPen(QPen(QColor(0x70, 0x74, 0x7c), 1));
        painter.setBrush(i == shown_ ? QColor(0x2f, 0x8f, 0x4f) : QColor(0x2c, 0x2f, 0x35));
        painter.drawRoundedRect(segment, 3, 3);
        painter.setPen(Qt::white);
        painter.drawText(segment, Qt::AlignCenter, QString::fromLatin1(kNames[i]));
    }
    // An inactive selector is dimmed over all three segments.
    if (!active_) painter.fillRect(rect(), QColor(0, 0, 0, 110));
}

// ---- LongClickButton

LongClickButton::LongClickButton(QWidget* parent, std::shared_ptr<GestureClock> clock)
    : QPushButton(parent), gesture_(kLongClickSeconds, std::move(clock)) {
    // The callbacks capture this; gesture_ is a member, so they cannot outlive the button.
    gesture_.onClick = [this] {
        if (delegate_) delegate_->LongClickButtonClicked(this);
    };
    gesture_.onLongClick = [this] {
        if (delegate_) delegate_->LongClickButtonLongClicked(this);
    };
}

// Each press and each release exchanges the icon with alternate_, so the alternate shows while
// pressed and the normal one returns on release; setDown mirrors the gesture's pressed state.
void LongClickButton::swapIcons() {
    const QIcon current = icon();
    setIcon(alternate_);
    alternate_ = current;
    setDown(gesture_.pressed());
}

void LongClickButton::press() {
    if (!isEnabled()) return;
    gesture_.press();
    swapIcons();
}

void LongClickButton::release() {
    // A release with no recorded press is ignored, so it cannot swap the icons a second time.
    if (!isEnabled() || !gesture_.pressed()) return;
    gesture_.release();
    swapIcons();
}

void LongClickButton::mousePressEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The base press handling is not called; the gesture alone decides between click and long
    // click.
    if (event->button() == Qt::LeftButton) press();
}

void LongClickButton::mouseReleaseEvent(QMouseEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (event->button() == Qt::LeftButton) release();
}

void LongClickButton::keyPressEvent(QKeyEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Auto-repeated presses are ignored, so holding Space stays one press that can become a long
    // click.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) return press();
    // The button's own key handling (a click on Enter, focus moves on arrows) stays off: this
    // button acts only through its press gesture.
    QWidget::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void LongClickButton::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) return release();
    QWidget::keyReleaseEvent(event);  // NOLINT(bugprone-parent-virtual-call): as keyPressEvent
}

// ---- PerformanceViewController

PerformanceViewController::PerformanceViewController(PerformanceManager& meter, QWidget* parent)
    : QWidget(parent), meter_(meter) {
    setWindowTitle(QStringLiteral("Load"));
    auto* form = new QFormLayout(this);
    auto makeBar = [this] {
        auto* bar = new QProgressBar(this);
        // Range 0..kScale keeps three decimals of the fraction: 0.4567 shows as 457.
        bar->setRange(0, kScale);
        bar->setTextVisible(false);
        return bar;
    };
    audio_ = makeBar();
    scp_ = makeBar();
    stream_ = makeBar();
    form->addRow(QStringLiteral("Audio"), audio_);
    form->addRow(QStringLiteral("Analysis"), scp_);
    form->addRow(QStringLiteral("Streams"), stream_);
    // The timer is made stopped and only runs between showEvent and hideEvent.
    updater_ = new QTimer(this);
    updater_->setInterval(kRefreshMs);
    connect(updater_, &QTimer::timeout, this, &PerformanceViewController::timerCallback);
}

bool PerformanceViewController::refreshing() const { return updater_->isActive(); }

void PerformanceViewController::timerCallback() {
    // A figure above 1 (work took longer than its period) shows a full bar.
    auto scaled = [](float v) { return v >= 0 ? int(std::lround(std::min(double(v), 1.0) * kScale)) : 0; };
    audio_->setValue(scaled(meter_.mix()));
    stream_->setValue(scaled(meter_.stream()));
    scp_->setValue(scaled(meter_.scpUI()));
}

void PerformanceViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first refresh comes one interval (500 ms) after showing, not at once.
    updater_->start();
}

void PerformanceViewController::hideEvent(QHideEvent* event) {
    // Stopping on hide means a hidden window never polls the meter.
    updater_->stop();
    QWidget::hideEvent(event);
}

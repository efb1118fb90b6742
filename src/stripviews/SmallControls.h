#pragma once

#include "core/SettingsSlices.h"
#include "stripviews/StripGestures.h"

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <memory>

// The overlay laid over a window in lock mode: a dark translucent veil over the widget it is
// made on (its parent) that stops the pointer and the keyboard for everything under it. While it
// covers, the widgets under it (the parent's descendants in the same window, whenever they were
// added) get no key, mnemonic, pointer, wheel, touch or context-menu event, and cannot keep the
// keyboard focus: the veil holds it (Tab does not move it out) and takes it back from any widget
// under it that gets it. The parent itself still hears the keys that reach it (a window's own
// function keys), and windows and dialogs opened from under the veil are not covered. Lifted, it
// gives the focus back where it was.
//
// How a window uses it: `auto* lock = new LockView(content);` on a widget that holds only what
// the lock stops (not a main window, whose menu bar must stay usable to unlock), then
// cover(locked); it follows the parent's size.
//
// Thread contract: main thread only.
class LockView : public QWidget {
    Q_OBJECT
public:
    explicit LockView(QWidget* window);
    ~LockView() override;
    static QColor veilColor() { return QColor(18, 18, 22, 200); }
    // Lays the veil over the whole of its parent, above the parent's other children, or takes it
    // away (hidden and collapsed to the parent's top edge).
    void cover(bool locked);
    bool isCovering() const { return covering_; }
    // True for a widget the covering veil stops: a descendant of its parent in the same window.
    bool covers(const QWidget* widget) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void takeFocus();

    bool covering_ = false;
    // Where the focus was when the veil took it.
    QPointer<QWidget> focusBefore_;
};

// A label that switches one trace of the history views: its tag selects the setting (12 audio
// level, 22 RF of antenna A, 32 RF of antenna B, 42 quality); a press flips " ON" and " OFF" in its
// text and stores the new value. A tag outside the table counts as on and stores nothing.
//
// How a window uses it: `new ClickableTextField(22, "RF A ON", parent, display)`.
//
// Thread contract: main thread only.
class ClickableTextField : public QLabel {
    Q_OBJECT
public:
    ClickableTextField(int tag, const QString& text, QWidget* parent, DisplaySettings display);
    int tag() const { return tag_; }
    // The press: switches the text and the setting.
    void toggle();

signals:
    void toggled(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int tag_;
    DisplaySettings settings_;
    bool settingOn() const;
    void storeSetting(bool on);
};

// The three-part tool picker of the main window's header: tool 0 solos a clicked strip, tool 1
// opens its player window, tool 2 does both. A press in the left third picks 0, in the right
// third 2, else 1 (exactly at a third is 1). An inactive selector (lock mode) ignores presses.
// The left and right arrow keys move the choice when it has focus.
//
// How a window uses it: `new ToolSelector(header, true, display)`; setIsActive(!locked).
//
// Thread contract: main thread only.
class ToolSelector : public QWidget {
    Q_OBJECT
public:
    // Made for a window's header the selector starts on tool 0; made bare (selectFirst NO) it shows
    // no tool until one is selected.
    ToolSelector(QWidget* parent, bool selectFirst, DisplaySettings display);
    // Stores the tool in the settings; 0..2 also change the picture.
    void selectTool(int tool);
    int shownTool() const { return shown_; }
    bool isActive() const { return active_; }
    void setIsActive(bool active) { active_ = active; }
    // The press at x (the selector's own coordinates).
    void pressAt(double x);

signals:
    void toolSelected(int tool);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DisplaySettings settings_;
    int shown_ = -1;
    bool active_ = true;
};

class LongClickButton;
// Told about clicks and long clicks of a LongClickButton.
class LongClickButtonDelegate {
public:
    virtual ~LongClickButtonDelegate() = default;
    virtual void LongClickButtonClicked(LongClickButton* button) = 0;
    virtual void LongClickButtonLongClicked(LongClickButton* button) = 0;
};

// A button that tells a click (released before 0.5 s) from a long click (held 0.5 s, reported
// then), never both: the main window's solo-clear button. While pressed it shows its alternate
// icon. A disabled button ignores presses and releases. Space on a focused button is a click.
//
// Thread contract: main thread only.
class LongClickButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr double kLongClickSeconds = 0.5;
    explicit LongClickButton(QWidget* parent = nullptr, std::shared_ptr<GestureClock> clock = GestureClock::system());
    LongClickButtonDelegate* delegate() const { return delegate_; }
    void setDelegate(LongClickButtonDelegate* delegate) { delegate_ = delegate; }
    void setAlternateIcon(const QIcon& icon) { alternate_ = icon; }
    bool longTimerExpired() const { return gesture_.longTimerExpired(); }

    void press();
    void release();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    LongPressGesture gesture_;
    LongClickButtonDelegate* delegate_ = nullptr;
    QIcon alternate_;
    void swapIcons();
};

class PerformanceManager;
class QProgressBar;
class QTimer;

// The load window: three bars with the raw load figures of the audio input processing, the
// signal-condition analysis and the client streams (0 to 1), refreshed twice a second while the
// window is shown.
//
// Thread contract: main thread only.
class PerformanceViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 500;
    // Bars run 0..kScale for load fractions 0..1.
    static constexpr int kScale = 1000;
    explicit PerformanceViewController(PerformanceManager& meter, QWidget* parent = nullptr);
    QProgressBar* audio() const { return audio_; }
    QProgressBar* scp() const { return scp_; }
    QProgressBar* stream() const { return stream_; }
    bool refreshing() const;
    void timerCallback();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PerformanceManager& meter_;
    QProgressBar* audio_;
    QProgressBar* scp_;
    QProgressBar* stream_;
    QTimer* updater_;
};

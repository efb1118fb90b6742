#pragma once
// Whether a lock veil holds as the operator meets it: by the keyboard (Tab, Backtab, Space,
// Return, Enter, the arrows) and by the pointer (a click where the control shows, and events that
// reach the control itself), with real key and mouse events through Qt's shortcut map and focus
// handling. And that the same controls act once the veil is lifted, so that a check that passes
// under the veil is not one that could not fail.

#include "TestSupport.h"
#include "stripviews/SmallControls.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelmora::test {

// A control under a veil and the key that makes it act while the window is not locked.
struct VeiledControl {
    const char* name;
    QWidget* widget;
    Qt::Key key = Qt::Key_Space;
};

inline std::string describe(const QWidget* w) {
    if (!w) return "nothing";
    return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
}

// Where a key typed into the window goes: its focus widget, else the window.
inline QWidget* keyTarget(QWidget& window) {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == &window ? focus : &window;
}

// The window shown and active, the one the keyboard goes to. The offscreen platform activates no
// window on request: there the application is told, as a window manager's focus change tells it.
inline ::testing::AssertionResult activated(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(&window);
        QT_WARNING_POP
    }
    if (!waitUntil([&] { return QApplication::activeWindow() == &window; }))
        return ::testing::AssertionFailure()
               << "the window is not active; " << describe(QApplication::activeWindow()) << " is";
    return ::testing::AssertionSuccess();
}

// Tab until `control` has the focus, at most `limit` times.
inline bool tabTo(QWidget& window, QWidget* control, int limit) {
    for (int i = 0; i < limit && QApplication::focusWidget() != control; ++i)
        QTest::keyClick(keyTarget(window), Qt::Key_Tab);
    return QApplication::focusWidget() == control;
}

// The widgets under the veil that Tab would visit if nothing stopped it.
inline int tabStopsUnder(QWidget& window, const LockView& veil) {
    int stops = 0;
    for (QWidget* w : window.findChildren<QWidget*>())
        if (veil.covers(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) ++stops;
    return stops;
}

// Under the covering veil: Tab and Backtab never put the focus under it; a click on each control
// where it shows (the pointer's way, through the window) or sent to the control itself, or a
// program's setFocus, leaves it no focus; Space, Return, Enter and the arrows, typed into the
// window and sent to each control itself, change nothing that `state` describes.
inline void expectVeilHolds(QWidget& window, const LockView& veil, const std::vector<VeiledControl>& controls,
                            const std::function<QString()>& state) {
    ASSERT_TRUE(veil.isCovering());
    ASSERT_TRUE(activated(window));
    const QString before = state();
    const int stops = tabStopsUnder(window, veil);
    EXPECT_GE(stops, int(controls.size()) / 2) << "the veil covers the window's controls";
    for (int i = 0; i < stops + 2; ++i) {
        QTest::keyClick(keyTarget(window), i % 3 == 2 ? Qt::Key_Backtab : Qt::Key_Tab);
        EXPECT_FALSE(veil.covers(QApplication::focusWidget()))
            << "Tab gave the focus to " << describe(QApplication::focusWidget());
    }
    const Qt::Key keys[] = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Left,
                            Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down};
    for (const VeiledControl& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.widget->isVisible());
        ASSERT_TRUE(veil.covers(c.widget));
        const QPoint where = c.widget->mapTo(&window, c.widget->rect().center());
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, where);
        QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, {}, where);
        EXPECT_FALSE(veil.covers(QApplication::focusWidget()))
            << "a click gave the focus to " << describe(QApplication::focusWidget());
        QTest::mouseClick(c.widget, Qt::LeftButton);
        EXPECT_FALSE(veil.covers(QApplication::focusWidget()))
            << "a click on the control gave the focus to " << describe(QApplication::focusWidget());
        c.widget->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(veil.covers(QApplication::focusWidget()))
            << "setFocus gave the focus to " << describe(QApplication::focusWidget());
        for (Qt::Key key : keys) {
            QTest::keyClick(keyTarget(window), key);
            QTest::keyClick(c.widget, key);
        }
        EXPECT_EQ(state(), before);
    }
}

// With the veil lifted: Tab reaches each control and its key makes it act (`state` changes);
// `undo` then puts back what the control changed.
inline void expectControlsAct(QWidget& window, const std::vector<VeiledControl>& controls,
                              const std::function<QString()>& state, int tabLimit,
                              const std::function<void(const VeiledControl&)>& undo = {}) {
    ASSERT_TRUE(activated(window));
    for (const VeiledControl& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tabTo(window, c.widget, tabLimit)) << "the focus is on " << describe(QApplication::focusWidget());
        const QString before = state();
        QTest::keyClick(c.widget, c.key);
        EXPECT_NE(state(), before);
        if (undo) undo(c);
    }
}

}  // namespace kelmora::test

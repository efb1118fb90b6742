/*
 * Resolves the keys of standard desktop commands, taking the platform's key scheme first and a
 * fixed set of Ctrl bindings only where the scheme binds none, and puts them on actions. It also
 * makes Escape click a Cancel button, and lets an action's keys work across the whole application.
 */
#include "app/shell/ui/StandardShortcuts.h"

#include <QAbstractButton>
#include <QAction>
#include <QShortcut>

namespace {

// Only the commands listed here have a fallback. Any other key yields an empty sequence, which
// standardShortcuts leaves out, so its list stays empty.
QKeySequence desktopDefault(QKeySequence::StandardKey key) {
    switch (key) {
        case QKeySequence::New: return QKeySequence(Qt::CTRL | Qt::Key_N);
        case QKeySequence::Open: return QKeySequence(Qt::CTRL | Qt::Key_O);
        case QKeySequence::Save: return QKeySequence(Qt::CTRL | Qt::Key_S);
        case QKeySequence::SaveAs: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
        case QKeySequence::Close: return QKeySequence(Qt::CTRL | Qt::Key_W);
        case QKeySequence::Quit: return QKeySequence(Qt::CTRL | Qt::Key_Q);
        case QKeySequence::Preferences: return QKeySequence(Qt::CTRL | Qt::Key_Comma);
        case QKeySequence::Undo: return QKeySequence(Qt::CTRL | Qt::Key_Z);
        case QKeySequence::Redo: return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
        default: return {};
    }
}

}  // namespace

QList<QKeySequence> standardShortcuts(QKeySequence::StandardKey key) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    // The fallback applies only when the platform binds nothing, so the platform's own keys are
    // never mixed with it.
    if (keys.isEmpty()) {
        const QKeySequence fallback = desktopDefault(key);
        if (!fallback.isEmpty()) keys.append(fallback);
    }
    return keys;
}

void setStandardShortcut(QAction& action, QKeySequence::StandardKey key) {
    action.setShortcuts(standardShortcuts(key));
}

void escapeClicks(QAbstractButton& cancel) {
    // The shortcut belongs to the button: it works in the button's window, and goes with it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &cancel);
    escape->setContext(Qt::WindowShortcut);
    // The check runs at each press, so a hidden or disabled Cancel ignores Escape instead of
    // clicking.
    QObject::connect(escape, &QShortcut::activated, &cancel, [button = &cancel] {
        if (button->isVisible() && button->isEnabled()) button->click();
    });
}

void setApplicationWide(QAction& action) { action.setShortcutContext(Qt::ApplicationShortcut); }

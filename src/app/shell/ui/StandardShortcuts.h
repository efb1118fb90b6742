#pragma once

#include <QKeySequence>
#include <QList>

class QAction;

// The keys of a standard desktop command (Open, Save As, Preferences, Quit...). The platform's
// key scheme decides first; where it binds none (the generic scheme has no Save As, Preferences
// or Quit), the keys the Linux desktops use: Ctrl+Shift+S, Ctrl+Comma, Ctrl+Q and so on.
QList<QKeySequence> standardShortcuts(QKeySequence::StandardKey key);

// Gives the menu item the keys of that standard command; the menu shows the first of them.
void setStandardShortcut(QAction& action, QKeySequence::StandardKey key);

class QAbstractButton;

// Escape clicks `cancel` while it is shown and enabled, as Escape cancels a dialog: for windows
// that are no QDialog (which gets this by itself) but have a Cancel button.
void escapeClicks(QAbstractButton& cancel);

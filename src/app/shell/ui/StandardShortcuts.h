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

// Lets the menu item's keys reach it from every window of the console that no modal dialog
// blocks, not only from the main window (and the tool windows floating over it): the
// application's own commands (Quit, Save, Preferences, opening its windows) answer their keys
// wherever the operator works, as a desktop application's do. A window's own shortcut on the same
// keys would silence both (two equal shortcuts fire neither), so such keys stay with the window.
void setApplicationWide(QAction& action);

/*
 * Owns the MIDI wiring, and builds the snapshot selector and the snapshot editor lazily from two
 * entries of a Snapshots menu on the main window. Both windows are held through QPointer, so a
 * window that Qt deletes (the editor on close) reads as null and is built afresh on the next open.
 * The recall's select-row callback is set when the selector is first built and cleared in the
 * destructor before the selector is deleted. lock hides the selector and remembers whether it was
 * visible, so unlocking shows it again.
 */
#include "app/snapshots/ui/SnapshotWindows.h"

#include "app/Console.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "app/snapshots/ui/SnapshotSelector.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "remote/ClientManager.h"
#include "platform/NotificationCenter.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

SnapshotWindows::SnapshotWindows(Console& console, ChatManager& chat, QMainWindow& window, Alerts& alerts,
                                 MidiWiring::Options midi)
    : console_(console), window_(window), alerts_(alerts),
      midi_(std::make_unique<MidiWiring>(console, chat, std::move(midi))) {
    KELMORA_ASSERT_MAIN_THREAD();
    menu_ = window_.menuBar()->addMenu(QStringLiteral("S&napshots"));
    QAction* selector = menu_->addAction(QStringLiteral("Snapshot Selector"), this, [this] { openSelector(); });
    selector->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    QAction* editor = menu_->addAction(QStringLiteral("Snapshot Editor..."), this, [this] { openEditor(); });
    editor->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    for (QAction* open : {selector, editor}) setApplicationWide(*open);
}

SnapshotWindows::~SnapshotWindows() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Cleared first, so that a MIDI recall can no longer call into the selector deleted just
    // below.
    midi_->recall().setSelectRow(nullptr);
    // Deleting the null pointer of a window never opened, or of an editor already closed, does
    // nothing.
    delete selector_.data();
    delete editor_.data();
}

void SnapshotWindows::openSelector() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!selector_) {
        selector_ = new SnapshotSelector(console_.scenes(), midi_->recall(), console_.settings().defaults(),
                                         console_.notifications(), &window_);
        // The selector keeps showing the snapshot a MIDI trigger recalls, also once closed.
        SnapshotSelector* s = selector_;
        midi_->recall().setSelectRow([s](int row) { s->selectRow(row); });
    }
    if (locked_) {
        // Opening while locked still builds the selector but leaves it hidden, marked so that the
        // next unlock shows it.
        selectorHiddenByLock_ = true;
        return;
    }
    selector_->show();
    selector_->raise();
}

void SnapshotWindows::openEditor() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!editor_) {
        SnapshotEditor::Collaborators c;
        c.scenes = &console_.scenes();
        c.strips = &console_.strips();
        c.settings = &console_.settings();
        c.defaults = &console_.settings().defaults();
        c.colors = &console_.colors();
        c.notifications = &console_.notifications();
        c.alerts = &alerts_;
        ClientManager& link = console_.link();
        c.sendToEveryone = [&link](const QVariantMap& message) { link.sendDictionaryToEveryone(message); };
        editor_ = new SnapshotEditor(std::move(c), &window_);
        // Closing deletes the editor; editor_ then reads null, and the next open builds a new
        // editor with fresh collaborators.
        editor_->setAttribute(Qt::WA_DeleteOnClose);
    }
    editor_->show();
    editor_->raise();
}

void SnapshotWindows::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    locked_ = locked;
    if (!selector_) return;
    if (locked) {
        // Remembers whether the selector was on screen, so unlocking shows it only if it had been
        // open.
        selectorHiddenByLock_ = selector_->isVisible();
        selector_->hide();
    } else if (selectorHiddenByLock_) {
        selectorHiddenByLock_ = false;
        selector_->show();
    }
}

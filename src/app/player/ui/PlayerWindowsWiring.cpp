/*
 * Puts a "Players..." action into the main window's Strips menu and opens the cast list from it.
 * If the menu bar has no Strips menu, one is created. The list controller is made on the first
 * open and reused after that. Its showPlayer callback opens a new editor on each call, parented to
 * the list when one exists. Editor saves reload the list, and both editor saves and list changes
 * go to the callback stored by setCastChanged. closeAll closes the list only when it is visible.
 */
#include "app/player/ui/PlayerWindowsWiring.h"

#include "app/player/ui/PlayerEditorView.h"
#include "app/player/ui/PlayerListWindow.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "platform/MainThread.h"
#include "scenes/PlayerManager.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

PlayerWindowsWiring::PlayerWindowsWiring(QMainWindow& window, PlayerManager& players, Alerts& alerts,
                                         FileChooser& files)
    : window_(window), players_(players), alerts_(alerts), files_(files) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Looks for an existing menu whose title matches exactly, ampersand included, so the entry
    // joins a Strips menu already on the menu bar instead of adding a second one.
    QMenu* strips = nullptr;
    for (QAction* action : window_.menuBar()->actions())
        if (action->menu() && action->menu()->title() == QStringLiteral("&Strips")) strips = action->menu();
    if (!strips) strips = window_.menuBar()->addMenu(QStringLiteral("&Strips"));
    QAction* open = strips->addAction(QStringLiteral("Players..."), this, &PlayerWindowsWiring::openPlayerList);
    open->setObjectName(QStringLiteral("playerList"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    setApplicationWide(*open);
}

// list_ is a QPointer, so if the main window already destroyed the list as its child, this deletes
// null, which does nothing.
PlayerWindowsWiring::~PlayerWindowsWiring() { delete list_; }

void PlayerWindowsWiring::setCastChanged(std::function<void()> castChanged) {
    KELMORA_ASSERT_MAIN_THREAD();
    castChanged_ = std::move(castChanged);
}

void PlayerWindowsWiring::openPlayerList() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The controller is created once and kept. reload() runs on every open, so a reused list shows
    // the current cast.
    if (!list_) {
        PlayerListViewController::Collaborators c;
        c.alerts = &alerts_;
        c.files = &files_;
        c.showPlayer = [this](int index) { showPlayer(index); };
        // The stored callback is wrapped, not copied in. A callback set later with setCastChanged
        // therefore still reaches the list, and an empty one is skipped.
        c.castChanged = [this] {
            if (castChanged_) castChanged_();
        };
        list_ = new PlayerListViewController(players_, std::move(c), &window_);
    }
    list_->reload();
    list_->show();
    list_->raise();
}

void PlayerWindowsWiring::showPlayer(int index) {
    KELMORA_ASSERT_MAIN_THREAD();
    PlayerEditorView::Collaborators c;
    c.alerts = &alerts_;
    // With a list open, editors are children of the list and are destroyed with it; otherwise they
    // are children of the main window.
    QWidget* parent = list_ ? static_cast<QWidget*>(list_) : &window_;
    c.choosePicture = [this] { return files_.openFile(FileKind::PlayerPicture); };
    // No pointer to the editor is kept here; its lifetime rests with its Qt parent and the editor
    // itself.
    auto* editor = new PlayerEditorView(players_, index, std::move(c), parent);
    connect(editor, &PlayerEditorView::playerUpdated, this, [this] {
        // The list may have been closed and destroyed since this editor opened; the QPointer test
        // covers that.
        if (list_) list_->reload();
        if (castChanged_) castChanged_();
    });
    editor->show();
}

PlayerListViewController* PlayerWindowsWiring::playerList() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return list_;
}

void PlayerWindowsWiring::closeAll() {
    KELMORA_ASSERT_MAIN_THREAD();
    // A list that was never opened, or one that is already hidden, is not closed again.
    if (list_ && list_->isVisible()) list_->close();
}

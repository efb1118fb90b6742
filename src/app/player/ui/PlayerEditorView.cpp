/*
 * A tool window that creates or edits one Player in PlayerManager's list. A playerIndex_ of -1
 * creates a new player; an index within the list edits that one. The constructor builds the form
 * and fills it from an existing player. Save checks the names, then appends a new player or edits
 * the existing one in place, emits playerUpdated and closes. The picture comes from the
 * DragDropImageView, by drop or through the choosePicture collaborator, and a file it refuses is
 * alerted.
 */
#include "app/player/ui/PlayerEditorView.h"

#include "app/player/ui/DragDropImageView.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "core/FileLogger.h"
#include "platform/MainThread.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <limits>

PlayerEditorView::PlayerEditorView(PlayerManager& players, int playerIndex, Collaborators collaborators,
                                   QWidget* parent)
    : QWidget(parent, Qt::Tool), players_(players), playerIndex_(playerIndex), c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Closing destroys the editor, so okClicked and cancelClicked end its life through close().
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("playerEditor"));
    // Any negative index gets the "New player" title, but only -1 creates a player in okClicked.
    setWindowTitle(playerIndex < 0 ? QStringLiteral("New player") : QStringLiteral("Edit player"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout();
    image_ = new DragDropImageView(this);
    image_->setFixedSize(160, 160);
    image_->setStyleSheet(QStringLiteral("border: 1px solid lightgray;"));
    left->addWidget(image_);
    // Only files refused before reading are alerted; a file that is no usable picture changes
    // nothing silently.
    connect(image_, &DragDropImageView::fileRefused, this, [this](const QString& why) {
        if (c_.alerts) c_.alerts->message(QStringLiteral("The picture could not be taken: %1").arg(why));
    });
    auto* browse = new QPushButton(QStringLiteral("Browse…"), this);
    left->addWidget(browse);
    left->addStretch(1);
    layout->addLayout(left);
    auto* right = new QVBoxLayout();
    auto* form = new QFormLayout();
    name_ = new QLineEdit(this);
    role_ = new QLineEdit(this);
    comments_ = new QPlainTextEdit(this);
    comments_->setTabChangesFocus(false);  // Tab goes into the text
    form->addRow(QStringLiteral("Real name"), name_);
    form->addRow(QStringLiteral("Role name"), role_);
    form->addRow(QStringLiteral("Comments"), comments_);
    right->addLayout(form, 1);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* save = new QPushButton(QStringLiteral("Save"), this);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    right->addLayout(buttons);
    layout->addLayout(right, 1);
    resize(560, 300);

    const auto& list = players_.players();
    // An index outside the list leaves every field empty.
    if (playerIndex_ >= 0 && size_t(playerIndex_) < list.size()) {
        const Player& p = *list[size_t(playerIndex_)];
        name_->setText(p.name());
        role_->setText(p.roleName());
        comments_->setPlainText(p.comments());
        // Keeping the stored bytes as well as showing them means Save writes back the existing
        // picture unchanged unless a new one was taken.
        image_->setImageData(p.image());
        image_->showImage(p.image());
    }
    connect(save, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(cancel, &QPushButton::clicked, this, &PlayerEditorView::cancelClicked);
    escapeClicks(*cancel);
    connect(browse, &QPushButton::clicked, this, &PlayerEditorView::browseClicked);
    // A dropped picture's URL, or "(no name)", becomes the window's title.
    connect(image_, &DragDropImageView::dropped, this, [this](const QString& title) { setWindowTitle(title); });
}

bool PlayerEditorView::okClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString n = name_->text(), r = role_->text();
    // An empty real name is refused and the editor stays open.
    if (n.isEmpty()) {
        if (c_.alerts) c_.alerts->message(QStringLiteral("Real name can't be empty"));
        return false;
    }
    auto& list = players_.players();
    bool duplicate = false;
    // A duplicate is a player with the same real name and role name, and every player is checked,
    // including the one being edited. Saving an edited player with its names unchanged matches
    // itself, which is why only creation is blocked.
    for (const auto& p : list) duplicate = duplicate || (p->name() == n && p->roleName() == r);
    if (duplicate && playerIndex_ == -1) {
        if (c_.alerts)
            c_.alerts->message(
                QStringLiteral("You already have %1 as %2. Either real name or role name must be different").arg(n, r));
        return false;
    }
    std::shared_ptr<Player> changed;
    // A new player gets a picture only when the well has bytes; it is appended before its
    // compressed and scaled flags are set.
    if (playerIndex_ == -1) {
        changed = std::make_shared<Player>();
        changed->setName(n);
        changed->setRoleName(r);
        changed->setComments(comments_->toPlainText());
        if (!image_->imageData().isEmpty()) changed->setImage(image_->imageData());
        list.push_back(changed);
        changed->setCompressed(true);
        changed->setScaled(false);
    } else if (playerIndex_ >= 0 && size_t(playerIndex_) < list.size()) {
        changed = list[size_t(playerIndex_)];
        changed->setName(n);
        changed->setComments(comments_->toPlainText());
        changed->setRoleName(r);
        changed->setImage(image_->imageData());
        // The version stops at qint32's maximum instead of overflowing.
        if (changed->version() < std::numeric_limits<qint32>::max()) changed->setVersion(changed->version() + 1);
    }
    // With an index that is neither -1 nor valid, nothing is changed or emitted, yet the editor
    // still closes and reports success.
    if (changed) emit playerUpdated(changed);
    close();
    return true;
}

void PlayerEditorView::cancelClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    close();
}

void PlayerEditorView::browseClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // With no chooser, or when the chooser returns an empty path, nothing happens.
    const QString path = c_.choosePicture ? c_.choosePicture() : QString();
    if (path.isEmpty()) return;
    FileLogger::writeToLogString(path);
    // The result is not checked here: a refused file is alerted through fileRefused, and an
    // unusable picture leaves the well as it was.
    image_->setWithURL(path);
}

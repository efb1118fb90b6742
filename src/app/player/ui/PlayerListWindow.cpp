/*
 * The cast list window: a sort choice, a list with multi-selection and a row of action buttons,
 * whose rows are always rebuilt from orderedPlayers, a stable sort of the manager's player vector.
 * Because rows follow the sorted order and not the cast order, edit and remove call orderedPlayers
 * again to turn a row back into a player pointer, then find or erase that pointer in the manager's
 * list. Changes made here go out through castChanged. Closing stores the cast through the store
 * callback, or else through the manager's user defaults.
 */
#include "app/player/ui/PlayerListWindow.h"
#include "app/shell/ui/WindowPlacement.h"

#include "core/FileLogger.h"
#include "platform/MainThread.h"
#include "scenes/PlayersFile.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

PlayerListViewController::PlayerListViewController(PlayerManager& players, Collaborators collaborators, QWidget* parent)
    : QWidget(parent, Qt::Window), players_(players), c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // No stored frame: the window keeps its place for the run.
    new FrameKeeper(*this, nullptr, {});
    setWindowTitle(QStringLiteral("Players"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    order_ = new QComboBox(this);
    order_->addItems({QStringLiteral("Sort by real name"), QStringLiteral("Sort by role name")});
    top->addWidget(order_);
    top->addStretch(1);
    layout->addLayout(top);
    table_ = new QListWidget(this);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(table_, 1);
    auto* buttons = new QHBoxLayout();
    // Each caption is tied to a member function, and the buttons appear in this order from left to
    // right.
    const QList<QPair<QString, void (PlayerListViewController::*)()>> actions{
        {QStringLiteral("Add…"), &PlayerListViewController::addClicked},
        {QStringLiteral("Edit…"), &PlayerListViewController::editClicked},
        {QStringLiteral("Remove"), &PlayerListViewController::removeClicked},
        {QStringLiteral("Reduce pictures…"), &PlayerListViewController::compress},
        {QStringLiteral("Save…"), &PlayerListViewController::saveAsClicked},
        {QStringLiteral("Load…"), &PlayerListViewController::loadClicked},
    };
    for (const auto& [title, action] : actions) {
        auto* button = new QPushButton(title, this);
        connect(button, &QPushButton::clicked, this, action);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    // A change of sort rebuilds the rows, so row numbers always match the current order.
    connect(order_, &QComboBox::currentIndexChanged, this, &PlayerListViewController::reload);
    connect(table_, &QListWidget::itemDoubleClicked, this, &PlayerListViewController::editClicked);
    resize(560, 420);
    reload();
}

std::vector<PlayerManager::PlayerPtr> PlayerListViewController::orderedPlayers() const {
    KELMORA_ASSERT_MAIN_THREAD();
    std::vector<PlayerManager::PlayerPtr> sorted = players_.players();
    // Index 0 sorts by real name; any other index sorts by role name.
    const bool byName = order_->currentIndex() == 0;
    // The stable sort keeps players with equal keys in cast order, so a row maps to the same
    // player on every call as long as the cast is unchanged.
    std::stable_sort(sorted.begin(), sorted.end(), [byName](const auto& a, const auto& b) {
        return byName ? a->name() < b->name() : a->roleName() < b->roleName();
    });
    return sorted;
}

void PlayerListViewController::setOrder(int order) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Any nonzero value picks the role name, so setOrder(5) sets index 1.
    order_->setCurrentIndex(order == 0 ? 0 : 1);
}

void PlayerListViewController::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Clearing drops the selection along with the rows.
    table_->clear();
    for (const auto& player : orderedPlayers()) table_->addItem(player->displayName());
}

void PlayerListViewController::alert(const QString& text) {
    if (c_.alerts) c_.alerts->message(text);
}

void PlayerListViewController::addClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (c_.showPlayer) c_.showPlayer(-1);
}

void PlayerListViewController::editClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto sorted = orderedPlayers();
    const int row = table_->currentRow();
    // A row can be current without being selected, for example after a Ctrl-click deselects it.
    // Such a row counts as no selection.
    if (row < 0 || size_t(row) >= sorted.size() || !table_->currentItem()->isSelected()) {
        alert(QStringLiteral("Please select a player first."));
        return;
    }
    const auto& list = players_.players();
    // This maps a row to its cast index. With the cast [Zoe, Adam] sorted by real name, row 0 is
    // Adam, found at cast index 1, so showPlayer(1) is called.
    const auto found = std::find(list.begin(), list.end(), sorted[size_t(row)]);
    if (found == list.end()) return;
    selectedPlayerIndex_ = int(found - list.begin());
    if (c_.showPlayer) c_.showPlayer(selectedPlayerIndex_);
}

void PlayerListViewController::removeClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto sorted = orderedPlayers();
    auto& list = players_.players();
    // The sorted snapshot was taken before any erase, so each selected row still names its player
    // while earlier ones are removed. std::remove also drops every copy of that pointer.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        if (index.row() < 0 || size_t(index.row()) >= sorted.size()) continue;
        list.erase(std::remove(list.begin(), list.end(), sorted[size_t(index.row())]), list.end());
    }
    reload();
    announceCastChanged();
}

void PlayerListViewController::announceCastChanged() {
    if (c_.castChanged) c_.castChanged();
}

void PlayerListViewController::compress() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without alerts there is no way to ask for confirmation, so nothing is reduced.
    if (!c_.alerts) return;
    const int answer = c_.alerts->ask(
        QStringLiteral("This will replace your current player images with smaller ones and improves the performance "
                       "of Kelmora. Please make sure you have saved your players first. This may take a while, but "
                       "only needs to be done once."),
        QString(), {QStringLiteral("Ok, compress"), QStringLiteral("Cancel")});
    // Only the first button, "Ok, compress", goes ahead.
    if (answer != 0) return;
    for (const auto& player : orderedPlayers()) player->compressImageIfNeeded();
    announceCastChanged();
    alert(QStringLiteral("Player images successfully compressed. Please reopen your showfile."));
}

void PlayerListViewController::saveAsClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without a file chooser the path stays empty and nothing is written.
    const QString path = c_.files ? c_.files->saveFile(FileKind::Cast, QString()) : QString();
    if (path.isEmpty()) return;
    QString error;
    if (!PlayersFile::write(path, players_.propertyArray(), &error))
        alert(QStringLiteral("The players could not be saved to %1: %2").arg(path, error));
}

void PlayerListViewController::loadClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString path = c_.files ? c_.files->openFile(FileKind::Cast) : QString();
    if (path.isEmpty()) return;
    FileLogger::writeToLogString(path);
    // Without alerts the answer is 1, which keeps the old players.
    const int answer = c_.alerts ? c_.alerts->ask(QStringLiteral("Do you want to delete the old set of players first?"),
                                                  QString(), {QStringLiteral("Yes, delete"), QStringLiteral("No")})
                                 : 1;
    // The file is read and checked before anything is deleted: a bad file, or a cast the stored
    // settings could not hold, leaves the cast as it was.
    const QString error = players_.takeCast(PlayersFile::readCast(path), answer == 0);
    if (!error.isEmpty()) {
        alert(QStringLiteral("The players could not be loaded from %1: %2").arg(path, error));
        return;
    }
    reload();
    announceCastChanged();
}

void PlayerListViewController::storePlayers() {
    KELMORA_ASSERT_MAIN_THREAD();
    QString error;
    if (c_.store) {
        error = c_.store();
    } else if (!players_.saveToUserDefaults(&error) && error.isEmpty()) {
        error = QStringLiteral("no settings store");
    }
    if (!error.isEmpty()) alert(QStringLiteral("The players could not be stored: %1").arg(error));
}

void PlayerListViewController::closeEvent(QCloseEvent* event) {
    // The cast is stored before the window closes, however it is closed.
    storePlayers();
    QWidget::closeEvent(event);
}

void PlayerListViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape goes through close(), so it also runs closeEvent and stores the cast.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

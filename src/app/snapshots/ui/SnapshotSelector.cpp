/*
 * Keeps a floating list of the snapshot manager's snapshots in step with the manager, and turns
 * what the operator picks into recalls. reload rebuilds both the list items and rows_, a matching
 * vector of weak pointers, then selects the manager's current snapshot. selectRow compares those
 * pointers, and chosen locks them, so a row whose snapshot has left the list reloads the list
 * instead of recalling. Selections made by the program set the list's programmatic_ flag around
 * each change, so the currentRowChanged handler does not turn them into recalls. pressing_ makes a
 * mouse press recall once, through rowChosen, not a second time through currentRowChanged.
 */
#include "app/snapshots/ui/SnapshotSelector.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/snapshots/SnapshotRecall.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "platform/UserDefaults.h"
#include "scenes/Snapshot.h"
#include "scenes/SnapshotManager.h"

#include <QMouseEvent>
#include <QVBoxLayout>

void SnapshotSelectorList::keyboardSearch(const QString& search) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A search text that starts with a space is dropped, so the space key never jumps the
    // selection to a row by its text.
    if (search.startsWith(QLatin1Char(' '))) return;
    QListWidget::keyboardSearch(search);
}

void SnapshotSelectorList::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Set around the base handler because a press that moves the current row fires
    // currentRowChanged inside it; the selector's handler skips that, and the one recall comes
    // from rowChosen below, also for a press on the row already current.
    pressing_ = true;
    QListWidget::mousePressEvent(event);
    pressing_ = false;
    // The row is taken before the base handler runs; only a left press on a row counts, and a
    // press on empty space recalls nothing.
    if (index.isValid() && event->button() == Qt::LeftButton) emit rowChosen(index.row());
}

SnapshotSelector::SnapshotSelector(SnapshotManager& scenes, SnapshotRecall& recall, UserDefaults& defaults,
                                   NotificationCenter& notifications, QWidget* parent)
    : QWidget(parent, Qt::Tool), scenes_(scenes), recall_(recall), defaults_(defaults), notifications_(notifications) {
    KELMORA_ASSERT_MAIN_THREAD();
    new FrameKeeper(*this, &defaults_, DefaultsKey::snapSelectorWindowFrame);
    setMinimumSize(100, 100);
    resize(220, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new SnapshotSelectorList(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    // The selected row is drawn emphasized also while the list has no keyboard focus.
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    list_->setPalette(palette);
    layout->addWidget(list_);
    connect(list_, &SnapshotSelectorList::rowChosen, this, &SnapshotSelector::chosen);
    // This is the path for the arrow keys; changes made by the program, mouse presses (handled
    // through rowChosen) and the -1 reported by an emptied list are ignored.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (list_->programmatic_ || list_->pressing_ || row < 0) return;
        chosen(row);
    });
    observer_ = notifications_.addObserver(Notifications::kSnapshotsUpdated, [this](const Notification&) { reload(); });
    reload();
}

SnapshotSelector::~SnapshotSelector() {
    KELMORA_ASSERT_MAIN_THREAD();
    notifications_.removeObserver(observer_);
}

void SnapshotSelector::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto& snapshots = scenes_.snapshots();
    // clear and addItem move the current row, and programmatic_ keeps those moves from recalling
    // anything.
    list_->programmatic_ = true;
    list_->clear();
    rows_.clear();
    for (size_t i = 0; i < snapshots.size(); ++i) {
        // Rows are numbered from 1: the third snapshot, titled Intro, reads "3: Intro".
        list_->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(snapshots[i]->title()));
        rows_.push_back(snapshots[i]);
    }
    list_->programmatic_ = false;
    selectCurrent();
    setWindowTitle(QStringLiteral("%1 snapshots").arg(snapshots.size()));
}

void SnapshotSelector::selectCurrent() {
    const int row = scenes_.indexOfSelectedSnapshot();
    if (row >= 0 && row < list_->count()) selectRow(row);
}

void SnapshotSelector::selectRow(int row) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto& snapshots = scenes_.snapshots();
    if (row < 0 || size_t(row) >= snapshots.size()) return;
    // A recall from elsewhere may come after the list changed under this window.
    if (rows_.size() != snapshots.size() || rows_[size_t(row)].lock() != snapshots[size_t(row)]) reload();
    list_->programmatic_ = true;
    list_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    list_->programmatic_ = false;
}

void SnapshotSelector::chosen(int row) {
    // A row past the end of rows_, or one whose snapshot has been destroyed, locks to null.
    const std::shared_ptr<Snapshot> snapshot = size_t(row) < rows_.size() ? rows_[size_t(row)].lock() : nullptr;
    if (!snapshot || !recall_.recall(snapshot)) {
        // The row outlived its snapshot: show the list as it is now.
        reload();
    }
}

void SnapshotSelector::showEvent(QShowEvent* event) {
    // Reloading before the show means a selector reopened after the list changed lists the
    // snapshots as they are now.
    reload();
    QWidget::showEvent(event);
}

void SnapshotSelector::hideEvent(QHideEvent* event) { QWidget::hideEvent(event); }

#pragma once

#include "platform/NotificationCenter.h"

#include <QListWidget>
#include <QWidget>

#include <memory>
#include <vector>

class Snapshot;
class SnapshotManager;
class SnapshotRecall;
class UserDefaults;

// The list of the snapshot selector: a press on a row recalls it (also the row already
// selected); the arrow keys recall the row they move to; typing selects rows by their text, a
// space excepted.
class SnapshotSelectorList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
    void keyboardSearch(const QString& search) override;

signals:
    // The operator chose this row (not a selection made by the program).
    void rowChosen(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    friend class SnapshotSelector;
    bool programmatic_ = false;
    bool pressing_ = false;
};

// The snapshot selector: a small floating window listing the snapshots ("<n>: <title>"), titled
// "<count> snapshots", in which a click recalls a snapshot during a show. It follows the list
// when the snapshot editor closes ("SnapshotsUpdated") and whenever it is shown, and keeps the
// current snapshot's row selected. Each row remembers its snapshot: a row whose snapshot left
// the list under an open selector recalls nothing (the list is reloaded instead).
//
// Thread contract: main thread only.
class SnapshotSelector : public QWidget {
    Q_OBJECT
public:
    SnapshotSelector(SnapshotManager& scenes, SnapshotRecall& recall, UserDefaults& defaults,
                     NotificationCenter& notifications, QWidget* parent = nullptr);
    ~SnapshotSelector() override;

    // Rebuilds the rows from the list, selects the current snapshot's row and sets the title.
    void reload();
    // Selects a row without recalling anything (a MIDI recall shows its snapshot here).
    void selectRow(int row);
    SnapshotSelectorList* list() const { return list_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void chosen(int row);
    void selectCurrent();

    SnapshotManager& scenes_;
    SnapshotRecall& recall_;
    UserDefaults& defaults_;
    NotificationCenter& notifications_;
    NotificationCenter::ObserverId observer_ = 0;
    SnapshotSelectorList* list_ = nullptr;
    std::vector<std::weak_ptr<Snapshot>> rows_;
};

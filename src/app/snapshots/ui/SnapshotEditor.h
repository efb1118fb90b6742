#pragma once

#include "app/snapshots/ui/SnapshotGridRow.h"
#include "core/ColorHelper.h"
#include "platform/NotificationCenter.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class Alerts;
class ChannelStripManager;
class Snapshot;
class SnapshotManager;
class UserDefaults;
class UserSettingsManager;

// The header over the grid columns: each strip's name standing upright over its column; the
// strip under the pointer of an expanded row is framed.
class SnapshotChannelHeader : public QWidget {
public:
    explicit SnapshotChannelHeader(const ChannelStripList& strips, QWidget* parent = nullptr);
    void setHighlighted(int position);
    int highlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ChannelStripList& strips_;
    int highlighted_ = -1;
};

// The snapshot editor: one row per snapshot (SnapshotGridRow) under a header of strip names,
// with an edit switch, add (optionally duplicating the memberships), delete, move up and down,
// collapse all, the group colours and close. It opens in view mode; while edit is on the console
// ignores MIDI for recall and the chat macros and a row may learn a trigger from the next MIDI
// message. Turning edit off, or the window going away, ends learning. Close stores the group
// colours, has the strips re-apply the current snapshot ("SnapshotsUpdated") and sends the
// colours, the current snapshot and the snapshot names to every client.
//
// Thread contract: main thread only.
class SnapshotEditor : public QWidget, private SnapshotGridRowDelegate {
    Q_OBJECT
public:
    static inline const QString kCantDeleteAll = QStringLiteral("Can't delete all snapshots!");

    struct Collaborators {
        SnapshotManager* scenes = nullptr;
        ChannelStripManager* strips = nullptr;
        UserSettingsManager* settings = nullptr;
        UserDefaults* defaults = nullptr;
        ColorHelper* colors = nullptr;
        NotificationCenter* notifications = nullptr;
        Alerts* alerts = nullptr;
        // Sends one message to every client.
        std::function<void(const QVariantMap&)> sendToEveryone;
    };

    explicit SnapshotEditor(Collaborators collaborators, QWidget* parent = nullptr);
    ~SnapshotEditor() override;

    // Actions.
    void setEditOn(bool on);
    void addClicked();
    void deleteClicked();
    void moveUpClicked();
    void moveDownClicked();
    void collapseAllClicked();
    void resetColorsClicked();
    void closeClicked();
    // Lays the rows out in snapshot order.
    void arrangeSnapshots();

    bool editOn() const override;
    const std::vector<SnapshotGridRow*>& rows() const { return rows_; }
    std::shared_ptr<Snapshot> learningSnapshot() const { return learning_; }
    QCheckBox* duplicateBox() const { return duplicate_; }
    QPushButton* editSwitch() const { return editSwitch_; }
    QPushButton* colorWell(int group) const { return wells_[size_t(group)]; }
    void setWellColor(int group, const RgbaColor& color);
    RgbaColor wellColor(int group) const { return wellColors_[size_t(group)]; }
    SnapshotChannelHeader* header() const { return header_; }
    QScrollArea* rowsArea() const { return rowsScroll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // SnapshotGridRowDelegate
    int indexOf(const Snapshot& snapshot) const override;
    void rowSelected(SnapshotGridRow* row) override;
    void rowUpdated(SnapshotGridRow* row) override;
    void nameEdited(SnapshotGridRow* row) override;
    void setLearn(const std::shared_ptr<Snapshot>& snapshot, bool on) override;
    void channelHighlighted(int position) override;

    void snapshotReceived(const QVariantMap& message);
    SnapshotGridRow* makeRow(const std::shared_ptr<Snapshot>& snapshot);
    SnapshotGridRow* selectedRow() const;
    void endLearning();
    void rebuildRows();

    Collaborators c_;
    std::vector<SnapshotGridRow*> rows_;
    std::shared_ptr<Snapshot> learning_;
    NotificationCenter::ObserverId observer_ = 0;
    QPushButton* editSwitch_ = nullptr;
    QCheckBox* duplicate_ = nullptr;
    std::array<QPushButton*, 9> wells_{};
    std::array<RgbaColor, 9> wellColors_{};
    QScrollArea* headerScroll_ = nullptr;
    SnapshotChannelHeader* header_ = nullptr;
    QScrollArea* rowsScroll_ = nullptr;
    QWidget* rowsContainer_ = nullptr;
};

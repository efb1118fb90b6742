#pragma once

#include "core/ChannelStripController.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>

#include <memory>

class Snapshot;
class SnapshotGridRow;

// What a grid row asks of the snapshot editor that holds it.
class SnapshotGridRowDelegate {
public:
    virtual ~SnapshotGridRowDelegate() = default;
    virtual bool editOn() const = 0;
    // Position of the snapshot in the list counted from 1; 0 when it is not listed.
    virtual int indexOf(const Snapshot& snapshot) const = 0;
    // The row was selected: every other row is unselected.
    virtual void rowSelected(SnapshotGridRow* row) = 0;
    // The row changed its size: lay the rows out again and show it.
    virtual void rowUpdated(SnapshotGridRow* row) = 0;
    // Return in the title field: the next row's title takes the focus.
    virtual void nameEdited(SnapshotGridRow* row) = 0;
    virtual void setLearn(const std::shared_ptr<Snapshot>& snapshot, bool on) = 0;
    // The strip under the pointer (-1: none), framed in the editor's header.
    virtual void channelHighlighted(int position) = 0;
};

// One row of the snapshot editor: a snapshot's index, title and MIDI trigger on one 20-point
// line, and when expanded a grid below it of one 15-point column per strip and one line per group
// (group 1 at the top, group 8 at the bottom), in which a press or a drag across cells puts strips
// into a group or takes them out (a strip's link group follows it). The group names stand left of
// their lines. The row reads and changes its snapshot directly; nothing is sent or applied to the
// strips until the editor closes or the snapshot is recalled.
//
// The grid is painted from a cached picture; a membership change repaints only its cells.
//
// Thread contract: main thread only.
class SnapshotGridRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedWidth = 740;
    static constexpr int kLineHeight = 20;
    static constexpr int kExpandedHeight = 140;
    static constexpr int kCell = 15;
    static constexpr int kGridLeft = 50;
    static constexpr int kGroups = 8;
    static inline const QString kLearn = QStringLiteral("MIDI Learn");
    static inline const QString kLearning = QStringLiteral("Learning...");
    static QColor selectionColor() { return QColor::fromRgbF(0.5, 0.5, 1.0, 1.0); }
    static QColor memberColor() { return QColor(211, 211, 211); }

    // Width of an expanded row for this many strips.
    static int requiredWidth(int strips) { return std::max(900, kCell * strips + 100); }

    SnapshotGridRow(std::shared_ptr<Snapshot> snapshot, const ChannelStripList& strips,
                    SnapshotGridRowDelegate& delegate, QWidget* parent = nullptr);

    const std::shared_ptr<Snapshot>& snapshot() const { return snapshot_; }
    bool isCollapsed() const { return collapsed_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    void collapse();
    void expand();
    void setEditable(bool editable);
    // The trigger fields from the snapshot, and the learn button back to "MIDI Learn".
    void updateTitle();
    void updateIndex();
    void focusToText();

    // Toggles the membership of the strip at `position` in `group` (1..8) and of its link group;
    // nothing when that is no cell.
    void toggleChannel(int position, int group);
    // The cell under a point of the row (strip position, group), or nothing.
    std::optional<std::pair<int, int>> cellAt(const QPoint& point) const;
    QRect cellRect(int position, int group) const;

    // Controls, for the editor and for tests.
    QPushButton* expandButton() const { return expandButton_; }
    QPushButton* indexButton() const { return indexButton_; }
    QPushButton* learnButton() const { return learnButton_; }
    QLineEdit* titleField() const { return titleField_; }
    // Byte1, Byte2, Comm, Chan.
    QLineEdit* midiField(int i) const { return midiFields_[i]; }
    const QList<QLineEdit*>& groupFields() const { return groupFields_; }
    QLabel* helper() const { return helper_; }

    // The cached grid picture (empty while collapsed).
    const QImage& gridPicture() const { return grid_; }
    // Repaints the cached cells of one strip in one group.
    void repaintCell(int position, int group);
    // Paints the row's background and the cached grid within `area` (what a paint event of that
    // area paints under the controls).
    void paintRegion(QPainter& painter, const QRect& area) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    void rebuild(bool expanded);
    void buildTopLine(int y, bool expanded);
    void learnClicked();
    void updateHelper(const QPoint& point);
    void hideHelper();
    bool isMember(qint64 csID, int group) const;
    int stripCount() const { return int(strips_.size()); }
    // Qt's y of a grid line (line 0 is the bottom line: group 8).
    int gridTop() const { return kLineHeight; }

    std::shared_ptr<Snapshot> snapshot_;
    const ChannelStripList& strips_;
    SnapshotGridRowDelegate& delegate_;
    bool collapsed_ = true;
    bool selected_ = false;
    bool editable_ = false;
    int rows_ = 9;
    int prevChannel_ = -1;
    int prevGroup_ = -1;
    QPushButton* expandButton_ = nullptr;
    QPushButton* indexButton_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QLineEdit* midiFields_[4] = {};
    QPushButton* learnButton_ = nullptr;
    QList<QLineEdit*> groupFields_;
    QLabel* helper_ = nullptr;
    QRect horHelper_, verHelper_;
    bool helperLines_ = false;
    QImage grid_;
};

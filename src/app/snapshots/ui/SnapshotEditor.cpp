/*
 * Builds the snapshot editor window and acts as the delegate of its SnapshotGridRow widgets. rows_
 * mirrors the manager's snapshot list; arrangeSnapshots keeps it in orderIndex order, stacks the
 * rows and renumbers them after every add, delete, move, collapse or resize. The edit switch
 * drives setEditOn, which sets rows and colour wells editable and mirrors the state into the
 * settings' editingSnapshots flag that the recall path reads. learning_ names at most one
 * snapshot; the next MIDI notification writes its four trigger values there and ends learning.
 * Close stores the group colours, posts the snapshots update and sends colours, current snapshot
 * and names to every client.
 */
#include "app/snapshots/ui/SnapshotEditor.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/shell/ShellInterfaces.h"
#include "core/ClientCommands.h"
#include "core/ChannelStripManager.h"
#include "core/MidiTrigger.h"
#include "core/NotificationNames.h"
#include "core/StoredKeys.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/UserDefaults.h"
#include "scenes/Snapshot.h"
#include "scenes/SnapshotManager.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Rows are stacked with this gap between them; the header keeps a fixed height above the rows.
constexpr int kRowGap = 10;
constexpr int kHeaderHeight = 80;

// Component-wise conversion between the floating-point RgbaColor and QColor, both ways, so colours
// round-trip through the colour dialog.
QColor qColorOf(const RgbaColor& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

RgbaColor rgbaOf(const QColor& c) { return RgbaColor{c.redF(), c.greenF(), c.blueF(), c.alphaF()}; }

// The shape of one message to clients: a command name and its value.
QVariantMap message(const QString& command, const QVariant& value) {
    return {{QStringLiteral("Command"), command}, {QStringLiteral("Value"), value}};
}

}  // namespace

// The strip list is held by reference and read at each paint rather than copied.
SnapshotChannelHeader::SnapshotChannelHeader(const ChannelStripList& strips, QWidget* parent)
    : QWidget(parent), strips_(strips) {
    KELMORA_ASSERT_MAIN_THREAD();
}

void SnapshotChannelHeader::setHighlighted(int position) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Repaints only when the highlighted column actually changes.
    if (highlighted_ == position) return;
    highlighted_ = position;
    update();
}

void SnapshotChannelHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font;
    font.setPixelSize(10);
    painter.setFont(font);
    for (size_t i = 0; i < strips_.size(); ++i) {
        // Upright over the strip's column of grid cells (x 50 + 15 i).
        const QRect column(SnapshotGridRow::kGridLeft + SnapshotGridRow::kCell * int(i), 0, SnapshotGridRow::kCell,
                           height());
        if (int(i) == highlighted_) {
            painter.setPen(SnapshotGridRow::selectionColor());
            painter.drawRect(column.adjusted(0, 0, -1, -1));
        }
        painter.save();
        // Rotating by -90 degrees about a point near the bottom of the column makes the name run
        // upwards; the text rectangle's width, height() - 4, becomes its length along the column.
        painter.translate(column.left() + 12, height() - 2);
        painter.rotate(-90);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, -12, height() - 4, 12), Qt::AlignLeft | Qt::AlignVCenter, strips_[i]->model().name());
        painter.restore();
    }
}

SnapshotEditor::SnapshotEditor(Collaborators collaborators, QWidget* parent)
    : QWidget(parent, Qt::Window), c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
    new FrameKeeper(*this, c_.defaults, DefaultsKey::snapWindowFrame);
    setWindowTitle(QStringLiteral("Snapshots"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(44, 46, 54));
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    resize(1000, 600);

    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    editSwitch_ = new QPushButton(QStringLiteral("Edit"), this);
    editSwitch_->setCheckable(true);
    // Clicking the switch and calling setEditOn both end in the same body of setEditOn.
    connect(editSwitch_, &QPushButton::toggled, this, [this](bool on) { setEditOn(on); });
    bar->addWidget(editSwitch_);
    // Creates a button, wires it to an editor action and adds it to the bar.
    auto button = [this, bar](const QString& text, void (SnapshotEditor::*action)()) {
        auto* b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, action);
        bar->addWidget(b);
        return b;
    };
    button(QStringLiteral("Add"), &SnapshotEditor::addClicked);
    duplicate_ = new QCheckBox(QStringLiteral("Duplicate"), this);
    duplicate_->setStyleSheet(QStringLiteral("color: white;"));
    bar->addWidget(duplicate_);
    button(QStringLiteral("Delete"), &SnapshotEditor::deleteClicked);
    button(QStringLiteral("Move Up"), &SnapshotEditor::moveUpClicked);
    button(QStringLiteral("Move Down"), &SnapshotEditor::moveDownClicked);
    button(QStringLiteral("Collapse All"), &SnapshotEditor::collapseAllClicked);
    bar->addStretch();
    // Nine wells, group 0 for no group and 1 to 8; a cancelled dialog gives an invalid colour,
    // which leaves the well unchanged.
    for (int g = 0; g <= 8; ++g) {
        auto* well = new QPushButton(this);
        well->setFixedSize(22, 22);
        well->setToolTip(g == 0 ? QStringLiteral("No group") : QStringLiteral("Group %1").arg(g));
        connect(well, &QPushButton::clicked, this, [this, g] {
            const QColor chosen = QColorDialog::getColor(qColorOf(wellColors_[size_t(g)]), this);
            if (chosen.isValid()) setWellColor(g, rgbaOf(chosen));
        });
        wells_[size_t(g)] = well;
        bar->addWidget(well);
    }
    button(QStringLiteral("Reset Colours"), &SnapshotEditor::resetColorsClicked);
    button(QStringLiteral("Close"), &SnapshotEditor::closeClicked);
    layout->addLayout(bar);

    headerScroll_ = new QScrollArea(this);
    headerScroll_->setFixedHeight(kHeaderHeight);
    headerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    headerScroll_->setFrameShape(QFrame::NoFrame);
    // The header is created without a parent; the scroll area takes ownership through setWidget.
    header_ = new SnapshotChannelHeader(c_.strips->list().channelStripControllers());
    headerScroll_->setWidget(header_);
    layout->addWidget(headerScroll_);

    rowsScroll_ = new QScrollArea(this);
    rowsScroll_->setFrameShape(QFrame::NoFrame);
    rowsContainer_ = new QWidget;
    rowsScroll_->setWidget(rowsContainer_);
    layout->addWidget(rowsScroll_, 1);
    // The header follows the grid columns sideways, and the other way round.
    connect(rowsScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, headerScroll_->horizontalScrollBar(),
            &QScrollBar::setValue);
    connect(headerScroll_->horizontalScrollBar(), &QScrollBar::valueChanged, rowsScroll_->horizontalScrollBar(),
            &QScrollBar::setValue);

    // Needed for learning triggers; the destructor removes it.
    observer_ = c_.notifications->addObserver(Notifications::kSnapshotReceived,
                                              [this](const Notification& n) { snapshotReceived(n.userInfo); });
    rebuildRows();
    // Wells start disabled, as the window opens in view mode; setEditOn enables them.
    for (int g = 0; g <= 8; ++g) {
        setWellColor(g, c_.colors->colorForGroup(g));
        wells_[size_t(g)]->setEnabled(false);
    }
}

SnapshotEditor::~SnapshotEditor() {
    KELMORA_ASSERT_MAIN_THREAD();
    c_.notifications->removeObserver(observer_);
    // Leaving edit mode when the editor goes away lets MIDI recall and the macros work again.
    if (c_.settings->editingSnapshots()) c_.settings->setEditingSnapshots(false);
}

void SnapshotEditor::rebuildRows() {
    // Rows are deleted and rebuilt from the manager's present list.
    for (SnapshotGridRow* row : rows_) delete row;
    rows_.clear();
    for (const auto& snapshot : c_.scenes->snapshots()) makeRow(snapshot);
    arrangeSnapshots();
}

SnapshotGridRow* SnapshotEditor::makeRow(const std::shared_ptr<Snapshot>& snapshot) {
    auto* row = new SnapshotGridRow(snapshot, c_.strips->list().channelStripControllers(), *this, rowsContainer_);
    // Shown explicitly, since a child added to an already visible parent stays hidden until shown.
    row->show();
    rows_.push_back(row);
    return row;
}

void SnapshotEditor::setWellColor(int group, const RgbaColor& color) {
    KELMORA_ASSERT_MAIN_THREAD();
    wellColors_[size_t(group)] = color;
    // The colour goes into the style sheet as #AARRGGBB, so its alpha is kept.
    wells_[size_t(group)]->setStyleSheet(
        QStringLiteral("background: %1; border: 1px solid #888;").arg(qColorOf(color).name(QColor::HexArgb)));
}

bool SnapshotEditor::editOn() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return editSwitch_->isChecked();
}

void SnapshotEditor::setEditOn(bool on) {
    KELMORA_ASSERT_MAIN_THREAD();
    // When the switch differs, checking it emits toggled, which calls back here with matching
    // state; the body then runs exactly once, from that inner call.
    if (editSwitch_->isChecked() != on) {
        editSwitch_->setChecked(on);  // comes back here through toggled
        return;
    }
    // Switching edit off ends learning first, restoring the learning row's fields.
    if (!on) endLearning();
    for (SnapshotGridRow* row : rows_) row->setEditable(on);
    for (QPushButton* well : wells_) well->setEnabled(on);
    // The settings flag is what SnapshotRecall checks, so MIDI neither recalls nor fires macros
    // while editing.
    c_.settings->setEditingSnapshots(on);
}

void SnapshotEditor::endLearning() {
    if (!learning_) return;
    for (SnapshotGridRow* row : rows_) {
        // updateTitle rewrites the row's trigger fields from the snapshot and sets its button back
        // to Learn.
        if (row->snapshot() == learning_) row->updateTitle();
    }
    learning_.reset();
}

SnapshotGridRow* SnapshotEditor::selectedRow() const {
    for (SnapshotGridRow* row : rows_) {
        if (row->isSelected()) return row;
    }
    return nullptr;
}

void SnapshotEditor::arrangeSnapshots() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The manager is reordered first; the rows are then stable-sorted by orderIndex so they match
    // it, and equal indices keep their present order.
    c_.scenes->reorder();
    std::stable_sort(rows_.begin(), rows_.end(), [](const SnapshotGridRow* a, const SnapshotGridRow* b) {
        return a->snapshot()->orderIndex() < b->snapshot()->orderIndex();
    });
    const int strips = int(c_.strips->list().channelStripControllers().size());
    const int width = SnapshotGridRow::requiredWidth(strips);
    int y = 0;
    for (SnapshotGridRow* row : rows_) {
        row->move(0, y);
        // Heights differ between collapsed and expanded rows, so y accumulates; two collapsed rows
        // of height h sit at 0 and h + 10.
        y += row->height() + kRowGap;
        // Renumbered after sorting, so the index buttons follow the new positions.
        row->updateIndex();
    }
    // At least 1 pixel high, so an empty list still gives the container a size.
    rowsContainer_->resize(width, std::max(y, 1));
    // The header takes the rows' width so its columns line up with the grid columns under the
    // shared scrolling.
    header_->resize(width, kHeaderHeight);
    header_->update();
}

void SnapshotEditor::addClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!editOn()) return;
    SnapshotGridRow* selected = selectedRow();
    std::shared_ptr<Snapshot> source;
    // The new snapshot's position: at the selected one's orderIndex; with no selection, one past
    // the last (last at 4 gives 5); with no snapshots at all, 0.
    qint32 after = 0;
    if (selected) {
        source = selected->snapshot();
        after = source->orderIndex();
    } else if (!c_.scenes->snapshots().empty()) {
        source = c_.scenes->snapshots().back();
        after = source->orderIndex() + 1;
    }
    const auto added = c_.scenes->addSnapshot(after);
    // Duplicate copies the memberships of the source: the selected snapshot, or else the last one.
    if (duplicate_->isChecked() && source) {
        for (const ChannelSettings& m : source->channelSettings()) added->addChannelSettings(m);
    }
    makeRow(added);
    arrangeSnapshots();
}

void SnapshotEditor::deleteClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!editOn()) return;
    std::vector<SnapshotGridRow*> selected;
    for (SnapshotGridRow* row : rows_) {
        if (row->isSelected()) selected.push_back(row);
    }
    // Deleting every row is refused with an alert; an empty selection deletes nothing but still
    // rearranges.
    if (!selected.empty() && selected.size() == rows_.size()) {
        if (c_.alerts) c_.alerts->message(kCantDeleteAll);
        return;
    }
    for (SnapshotGridRow* row : selected) {
        // A deleted snapshot cannot keep learning, so a later MIDI message does not write to it.
        if (learning_ == row->snapshot()) learning_.reset();
        c_.scenes->removeSnapshot(row->snapshot());
        // The row leaves rows_ before it is deleted, so rows_ never holds a deleted pointer.
        rows_.erase(std::find(rows_.begin(), rows_.end(), row));
        delete row;
    }
    arrangeSnapshots();
}

void SnapshotEditor::moveUpClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!editOn()) return;
    // With no selection find looks for nullptr, which rows_ never holds, so nothing moves.
    const auto it = std::find(rows_.begin(), rows_.end(), selectedRow());
    if (it != rows_.end() && it != rows_.begin()) {
        Snapshot& a = *(*it)->snapshot();
        Snapshot& b = *(*(it - 1))->snapshot();
        // The two neighbours swap orderIndex values (2 and 3 become 3 and 2); arrangeSnapshots
        // then re-sorts the rows.
        const qint32 order = a.orderIndex();
        a.setOrderIndex(b.orderIndex());
        b.setOrderIndex(order);
    }
    arrangeSnapshots();
}

void SnapshotEditor::moveDownClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!editOn()) return;
    const auto it = std::find(rows_.begin(), rows_.end(), selectedRow());
    // The last row has no neighbour below and stays put.
    if (it != rows_.end() && it + 1 != rows_.end()) {
        Snapshot& a = *(*it)->snapshot();
        Snapshot& b = *(*(it + 1))->snapshot();
        const qint32 order = a.orderIndex();
        a.setOrderIndex(b.orderIndex());
        b.setOrderIndex(order);
    }
    arrangeSnapshots();
}

void SnapshotEditor::collapseAllClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Collapsing shrinks rows, so they are stacked again.
    for (SnapshotGridRow* row : rows_) row->collapse();
    arrangeSnapshots();
}

void SnapshotEditor::resetColorsClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The stored colours are removed before colorForGroup is asked again, so the wells show what
    // it gives without them.
    c_.defaults->remove(DefaultsKey::groupColors);
    c_.defaults->synchronize();
    for (int g = 0; g <= 8; ++g) setWellColor(g, c_.colors->colorForGroup(g));
}

void SnapshotEditor::closeClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    learning_.reset();
    QVariantList colors;
    // Nine entries, group 0 first, matching the wells' order.
    for (int g = 0; g <= 8; ++g) colors << ColorHelper::dicForColor(wellColors_[size_t(g)]);
    c_.defaults->setValue(DefaultsKey::groupColors, colors);
    c_.defaults->synchronize();
    // A deleted current snapshot leaves the first one current, so the strips follow a snapshot
    // that exists.
    if (!c_.scenes->currentSnapshot() && !c_.scenes->snapshots().empty()) {
        c_.scenes->setCurrentSnapshot(c_.scenes->snapshots().front());
    }
    // Posted before the window closes; close() hides the window, which runs hideEvent.
    c_.notifications->post(Notifications::kSnapshotsUpdated);
    close();
    // Without a sender, the colours are stored but nothing goes to clients.
    if (!c_.sendToEveryone) return;
    c_.sendToEveryone(message(QStringLiteral("GroupColors"), colors));
    // The snapshot and its names are sent only when a current snapshot exists.
    if (const auto current = c_.scenes->currentSnapshot()) {
        c_.sendToEveryone(message(QStringLiteral("Snapshot"), current->property()));
        c_.sendToEveryone(message(QStringLiteral("SnapshotNames"), c_.scenes->snapshotNames()));
    }
}

int SnapshotEditor::indexOf(const Snapshot& snapshot) const {
    const auto& list = c_.scenes->snapshots();
    for (size_t i = 0; i < list.size(); ++i) {
        // Numbers are 1-based, the third snapshot showing 3; 0 means it is not in the list.
        if (list[i].get() == &snapshot) return int(i) + 1;
    }
    return 0;
}

void SnapshotEditor::rowSelected(SnapshotGridRow* row) {
    for (SnapshotGridRow* other : rows_) {
        // Keeps at most one row selected after a row selects itself.
        if (other != row) other->setSelected(false);
    }
}

void SnapshotEditor::rowUpdated(SnapshotGridRow* row) {
    arrangeSnapshots();
    // Scrolls to the row's top edge and keeps the horizontal position.
    rowsScroll_->ensureVisible(rowsScroll_->horizontalScrollBar()->value(), row->y(), 0, 0);
    rowsScroll_->verticalScrollBar()->setValue(row->y());
}

void SnapshotEditor::nameEdited(SnapshotGridRow* row) {
    const auto it = std::find(rows_.begin(), rows_.end(), row);
    // Return in a title moves focus to the next row's title; on the last row it stays.
    if (it != rows_.end() && it + 1 != rows_.end()) (*(it + 1))->focusToText();
}

void SnapshotEditor::setLearn(const std::shared_ptr<Snapshot>& snapshot, bool on) {
    // Turning learning off only clears learning_; turning it on resets every other row's fields
    // and button, so one row at most shows Learning.
    if (!on) {
        learning_.reset();
        return;
    }
    for (SnapshotGridRow* row : rows_) {
        if (row->snapshot() != snapshot) row->updateTitle();
    }
    learning_ = snapshot;
}

void SnapshotEditor::channelHighlighted(int position) { header_->setHighlighted(position); }

void SnapshotEditor::snapshotReceived(const QVariantMap& info) {
    if (!learning_) return;
    // Missing keys read as 0; the values are stored as received, without a range check.
    learning_->setMidiChannel(info.value(NotificationKey::kChannel).toInt());
    learning_->setMidiCommand(info.value(NotificationKey::kCommand).toInt());
    learning_->setMidiB1(info.value(NotificationKey::kByte1).toInt());
    learning_->setMidiB2(info.value(NotificationKey::kByte2).toInt());
    for (SnapshotGridRow* row : rows_) {
        if (row->snapshot() == learning_) row->updateTitle();
    }
    // Learning ends after one message; SnapshotRecall, seeing edit mode on, does not recall from
    // that same message.
    learning_.reset();
}

void SnapshotEditor::showEvent(QShowEvent* event) { QWidget::showEvent(event); }

void SnapshotEditor::hideEvent(QHideEvent* event) {
    // However the window goes: learning ends, edit mode ends, the frame is kept.
    setEditOn(false);
    learning_.reset();
    c_.settings->setEditingSnapshots(false);
    QWidget::hideEvent(event);
}

void SnapshotEditor::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize stacks the rows and sizes the header again.
    arrangeSnapshots();
}

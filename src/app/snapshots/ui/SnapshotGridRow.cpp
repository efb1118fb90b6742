/*
 * Draws and edits one snapshot as a row of the editor. Collapsed, the row has only a top line of
 * expand button, index button, title, four trigger fields and a Learn button; expanded, it adds
 * group-name fields and a cached image of membership cells, one column per strip and one line per
 * group. rebuild deletes every child and creates them again for the chosen state, so the widget
 * pointers are valid only until the next rebuild. Mouse presses and drags toggle memberships of a
 * strip and its linked strips and repaint just those cells; hovering shows a helper label and
 * crosshair frames. Selection, numbering, learning and layout go through the delegate.
 */
#include "app/snapshots/ui/SnapshotGridRow.h"

#include "core/ChannelStripManager.h"
#include "core/SoloRules.h"
#include "platform/MainThread.h"
#include "scenes/Snapshot.h"

#include <QEnterEvent>
#include <QFont>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

// The value of a trigger field: its leading integer (after blanks, with a sign), 0 when the text
// does not begin with a number.
qint32 leadingInteger(const QString& text) {
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+'))) ++end;
    // digits marks where the digits start; at most 9 are taken, keeping the value in qint32 range:
    // " -12ab" yields -12, "12345678901" yields 123456789.
    const int digits = end;
    while (end < t.size() && t[end].isDigit() && end - digits < 9) ++end;
    // No digits, as in "", "abc" or "-", yields 0.
    if (end == digits) return 0;
    return t.left(end).toInt();
}

QFont labelFont() {
    QFont f;
    f.setBold(true);
    f.setPixelSize(12);
    return f;
}

// Rounds toward negative infinity, so -3 divided by 15 gives -1 where integer division gives 0,
// and a point just left of the grid falls outside column 0.
int floorDiv(int a, int b) { return int(std::floor(double(a) / double(b))); }

}  // namespace

SnapshotGridRow::SnapshotGridRow(std::shared_ptr<Snapshot> snapshot, const ChannelStripList& strips,
                                 SnapshotGridRowDelegate& delegate, QWidget* parent)
    : QWidget(parent), snapshot_(std::move(snapshot)), strips_(strips), delegate_(delegate) {
    KELMORA_ASSERT_MAIN_THREAD();
    setAttribute(Qt::WA_Hover);
    // Every row starts collapsed; collapse creates its children.
    collapse();
}

void SnapshotGridRow::setSelected(bool selected) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void SnapshotGridRow::collapse() {
    KELMORA_ASSERT_MAIN_THREAD();
    rebuild(false);
}
void SnapshotGridRow::expand() {
    KELMORA_ASSERT_MAIN_THREAD();
    rebuild(true);
}

void SnapshotGridRow::rebuild(bool expanded) {
    // Deleting the direct children removes every field and the helper; the cached pointers are
    // cleared or reassigned below so none points at a deleted widget.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    groupFields_.clear();
    helper_ = nullptr;
    helperLines_ = false;
    grid_ = QImage();
    collapsed_ = !expanded;
    // Tracking only when expanded, so move events without a button drive the helper.
    setMouseTracking(expanded);
    if (!expanded) {
        resize(kCollapsedWidth, kLineHeight);
        buildTopLine(0, false);
    } else {
        rows_ = int(snapshot_->groupNames().size());
        resize(requiredWidth(stripCount()), kExpandedHeight);
        buildTopLine(0, true);
        // Group-name fields, groups 1 (top) to 8; a group named "None" has none.
        QFont small;
        small.setPixelSize(10);
        for (int g = 1; g <= kGroups; ++g) {
            const QString name = snapshot_->groupName(g);
            // A group named "None" gets no field, so groupFields_ can hold fewer than eight and
            // the Return chain skips it.
            if (name == QLatin1String("None")) continue;
            auto* field = new QLineEdit(name, this);
            // Each field sits on the same line as its group's cells, y = 5 + kCell * g, as in
            // cellRect.
            field->setGeometry(0, 5 + kCell * g, kGridLeft, kCell);
            field->setFont(small);
            field->setToolTip(QStringLiteral("Set group name"));
            field->setMaxLength(6);
            field->setProperty("group", g);
            field->setFrame(false);
            // Names are stored only in edit mode.
            connect(field, &QLineEdit::editingFinished, this, [this, field, g] {
                if (!delegate_.editOn()) return;
                snapshot_->setGroupName(g, field->text());
            });
            connect(field, &QLineEdit::returnPressed, this, [this, field] {
                const qsizetype i = groupFields_.indexOf(field);
                if (i >= 0 && i + 1 < groupFields_.size()) {
                    QLineEdit* next = groupFields_[i + 1];
                    // Focus moves on the next event-loop turn, after the Return handling is done.
                    QTimer::singleShot(0, next, [next] { next->setFocus(); });
                }
            });
            field->show();
            groupFields_ << field;
        }
        // The grid picture: every cell of every strip in every group line.
        grid_ = QImage(std::max(1, kCell * stripCount()), kCell * kGroups, QImage::Format_ARGB32_Premultiplied);
        grid_.fill(Qt::transparent);
        for (int p = 0; p < stripCount(); ++p) {
            for (int g = 1; g <= kGroups; ++g) repaintCell(p, g);
        }
        helper_ = new QLabel(this);
        helper_->setTextFormat(Qt::PlainText);
        helper_->setGeometry(0, 0, 130, kLineHeight);
        helper_->setStyleSheet(QStringLiteral("background: rgba(30,30,40,220); color: white;"));
        helper_->hide();
    }
    // A rebuilt row takes the editor's present edit state.
    setEditable(delegate_.editOn());
    update();
}

void SnapshotGridRow::buildTopLine(int y, bool expanded) {
    expandButton_ = new QPushButton(expanded ? QStringLiteral("-") : QStringLiteral("+"), this);
    expandButton_->setGeometry(0, y, 50, kLineHeight);
    connect(expandButton_, &QPushButton::clicked, this, [this] {
        // The button's text tells the state; after the rebuild the delegate relays the rows, as
        // the height changed.
        if (expandButton_->text() == QLatin1String("+")) {
            expand();
        } else {
            collapse();
        }
        delegate_.rowUpdated(this);
    });
    indexButton_ = new QPushButton(this);
    indexButton_->setGeometry(50, y, 40, kLineHeight);
    connect(indexButton_, &QPushButton::clicked, this, [this] {
        // Selecting tells the delegate so the other rows deselect; deselecting tells it nothing.
        if (selected_) {
            setSelected(false);
        } else {
            setSelected(true);
            delegate_.rowSelected(this);
        }
    });
    updateIndex();
    titleField_ = new QLineEdit(snapshot_->title(), this);
    titleField_->setGeometry(90, y, 200, kLineHeight);
    connect(titleField_, &QLineEdit::editingFinished, this, [this] {
        if (delegate_.editOn()) snapshot_->setTitle(titleField_->text());
    });
    connect(titleField_, &QLineEdit::returnPressed, this, [this] { delegate_.nameEdited(this); });

    // Fields are ordered byte1, byte2, command, channel and tagged 123 to 126; the channel field
    // is narrower in a collapsed row.
    const char* labels[4] = {"Byte1:", "Byte2:", "Comm:", "Chan:"};
    const int labelX[4] = {290, 385, 480, 575};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
        label->setGeometry(labelX[i], y, 55, kLineHeight);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFont(labelFont());
        label->setStyleSheet(QStringLiteral("color: white;"));
        auto* field = new QLineEdit(this);
        field->setGeometry(labelX[i] + 55, y, (i == 3 && !expanded) ? 30 : 40, kLineHeight);
        field->setProperty("tag", 123 + i);
        connect(field, &QLineEdit::editingFinished, this, [this, field, i] {
            if (!delegate_.editOn()) return;
            // The field keeps what was typed; updateTitle later shows the parsed number.
            const qint32 v = leadingInteger(field->text());
            switch (i) {
                case 0: snapshot_->setMidiB1(v); break;
                case 1: snapshot_->setMidiB2(v); break;
                case 2: snapshot_->setMidiCommand(v); break;
                default: snapshot_->setMidiChannel(v); break;
            }
        });
        midiFields_[i] = field;
    }
    learnButton_ = new QPushButton(kLearn, this);
    learnButton_->setGeometry(expanded ? 670 : 660, y, 82, kLineHeight);
    connect(learnButton_, &QPushButton::clicked, this, &SnapshotGridRow::learnClicked);
    updateTitle();
    // Children are shown explicitly, since the row may already be visible when they are created.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->show();
}

void SnapshotGridRow::learnClicked() {
    if (!delegate_.editOn()) return;
    // The button's text holds the learning state; the editor's setLearn sets the other rows back
    // to Learn.
    if (learnButton_->text() == kLearn) {
        learnButton_->setText(kLearning);
        delegate_.setLearn(snapshot_, true);
    } else {
        learnButton_->setText(kLearn);
        delegate_.setLearn(snapshot_, false);
    }
}

void SnapshotGridRow::setEditable(bool editable) {
    KELMORA_ASSERT_MAIN_THREAD();
    editable_ = editable;
    titleField_->setReadOnly(!editable);
    // Fields become read-only rather than disabled; the Learn button is disabled.
    for (QLineEdit* f : midiFields_) f->setReadOnly(!editable);
    learnButton_->setEnabled(editable);
    for (QLineEdit* f : groupFields_) f->setReadOnly(!editable);
}

void SnapshotGridRow::updateTitle() {
    KELMORA_ASSERT_MAIN_THREAD();
    const qint32 values[4] = {snapshot_->midiB1(), snapshot_->midiB2(), snapshot_->midiCommand(),
                              snapshot_->midiChannel()};
    // Shows the stored values and resets the button, which also marks learning as over for this
    // row.
    for (int i = 0; i < 4; ++i) midiFields_[i]->setText(QString::number(values[i]));
    learnButton_->setText(kLearn);
}

void SnapshotGridRow::updateIndex() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The delegate gives a 1-based number, 0 when the snapshot is not in its list.
    indexButton_->setText(QString::number(delegate_.indexOf(*snapshot_)));
}

void SnapshotGridRow::focusToText() {
    KELMORA_ASSERT_MAIN_THREAD();
    QLineEdit* field = titleField_;
    // Deferred to the next event-loop turn, like the group fields.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

bool SnapshotGridRow::isMember(qint64 csID, int group) const {
    for (const ChannelSettings& m : snapshot_->channelSettings()) {
        // A membership is a (csID, group) pair, so one strip can belong to several groups.
        if (m.csID() == csID && m.groupIndex() == group) return true;
    }
    return false;
}

QRect SnapshotGridRow::cellRect(int position, int group) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return QRect(kGridLeft + kCell * position, 5 + kCell * group, kCell, kCell);
}

std::optional<std::pair<int, int>> SnapshotGridRow::cellAt(const QPoint& point) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (collapsed_) return std::nullopt;
    const int p = floorDiv(point.x() - kGridLeft, kCell);
    const int g = floorDiv(point.y() - 5, kCell);
    // The top line and anything below the grid are not cells.
    if (point.y() < kLineHeight || point.y() >= kExpandedHeight) return std::nullopt;
    // Outside the strip columns or groups 1 to 8 gives no cell.
    if (p < 0 || p >= stripCount() || g < 1 || g > kGroups) return std::nullopt;
    return std::make_pair(p, g);
}

void SnapshotGridRow::repaintCell(int position, int group) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A collapsed row has a null image, so nothing is painted.
    if (grid_.isNull() || position < 0 || position >= stripCount() || group < 1 || group > kGroups) return;
    const bool member = isMember(strips_[size_t(position)]->model().csID(), group);
    const QRgb border = qRgba(0, 0, 0, 255);
    const QRgb fill = member ? memberColor().rgba() : qRgba(0, 0, 0, 0);
    const int x0 = kCell * position;
    const int y0 = kCell * (group - 1);
    for (int y = 0; y < kCell; ++y) {
        // The image is 32 bits per pixel, so each scan line is read as QRgb values, starting at
        // the cell's column.
        auto* line = reinterpret_cast<QRgb*>(grid_.scanLine(y0 + y)) + x0;
        const bool edgeLine = y == 0 || y == kCell - 1;
        // A 1-pixel black border around a filled or transparent inside.
        for (int x = 0; x < kCell; ++x) line[x] = (edgeLine || x == 0 || x == kCell - 1) ? border : fill;
    }
}

void SnapshotGridRow::toggleChannel(int position, int group) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (collapsed_ || position < 0 || position >= stripCount() || group < 1 || group > kGroups) return;
    const auto& strip = strips_[size_t(position)];
    const qint64 csID = strip->model().csID();
    // Linked strips change together with the clicked one.
    const ChannelStripList linked = SoloRules::findLinkedControllers(*strip, strips_);
    // The snapshot's list is changed in place: a click allocates nothing once the list has room.
    if (!isMember(csID, group)) {
        // Adds the strip, then each linked strip not already a member of that group.
        snapshot_->addChannelSettings(ChannelSettings(csID, group));
        for (const auto& other : linked) {
            const qint64 id = other->model().csID();
            if (!isMember(id, group)) snapshot_->addChannelSettings(ChannelSettings(id, group));
        }
    } else {
        const auto& members = snapshot_->channelSettings();
        // For the clicked strip only the last matching entry goes; for linked strips every match
        // goes, counted backwards so removal does not shift the entries still to be checked.
        for (qsizetype i = members.size() - 1; i >= 0; --i) {
            if (members[i].csID() == csID && members[i].groupIndex() == group) {
                snapshot_->removeChannelSettingsAt(i);
                break;
            }
        }
        for (const auto& other : linked) {
            const qint64 id = other->model().csID();
            for (qsizetype i = snapshot_->channelSettings().size() - 1; i >= 0; --i) {
                const ChannelSettings& m = snapshot_->channelSettings()[i];
                if (m.csID() == id && m.groupIndex() == group) snapshot_->removeChannelSettingsAt(i);
            }
        }
    }
    repaintCell(position, group);
    update(cellRect(position, group));
    // The linked strips' cells are found by position and repainted too.
    for (const auto& other : linked) {
        for (int p = 0; p < stripCount(); ++p) {
            if (strips_[size_t(p)] != other) continue;
            repaintCell(p, group);
            update(cellRect(p, group));
        }
    }
}

void SnapshotGridRow::paintRegion(QPainter& painter, const QRect& area) const {
    KELMORA_ASSERT_MAIN_THREAD();
    painter.fillRect(area, QColor(58, 60, 70));
    if (!grid_.isNull()) {
        // The dirty area is clipped to the image placed at (kGridLeft, kLineHeight), and the same
        // rectangle shifted back reads the image: a dirty rect starting 30 pixels right of
        // kGridLeft reads image column 30.
        const QRect target = area & QRect(kGridLeft, kLineHeight, grid_.width(), grid_.height());
        if (!target.isEmpty()) painter.drawImage(target, grid_, target.translated(-kGridLeft, -kLineHeight));
    }
}

void SnapshotGridRow::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setClipRegion(event->region());
    paintRegion(painter, event->rect());
    if (helperLines_) {
        painter.setPen(selectionColor());
        painter.setBrush(Qt::NoBrush);
        // Crosshair frames from the edges to the hovered cell.
        painter.drawRect(horHelper_.adjusted(0, 0, -1, -1));
        painter.drawRect(verHelper_.adjusted(0, 0, -1, -1));
    }
    if (selected_) {
        painter.setPen(QPen(selectionColor(), 3));
        // A 3-pixel selection frame inset from the row's edge.
        painter.drawRect(rect().adjusted(1, 1, -2, -2));
    }
}

void SnapshotGridRow::mousePressEvent(QMouseEvent* event) {
    // Only in edit mode, on an expanded row, with the left button; a press outside the grid clears
    // the previous cell so the next cell a drag reaches toggles.
    if (!delegate_.editOn() || collapsed_ || event->button() != Qt::LeftButton) return;
    const auto cell = cellAt(event->position().toPoint());
    if (!cell) {
        prevChannel_ = prevGroup_ = -1;
        return;
    }
    toggleChannel(cell->first, cell->second);
    prevChannel_ = cell->first;
    prevGroup_ = cell->second;
}

void SnapshotGridRow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // The helper follows the pointer whether or not a button is held.
    updateHelper(point);
    if (!(event->buttons() & Qt::LeftButton) || !delegate_.editOn() || collapsed_) return;
    const auto cell = cellAt(point);
    // A drag toggles each cell it enters once; moving A, B, A toggles A again, since the previous
    // cell is then B.
    if (!cell || (cell->first == prevChannel_ && cell->second == prevGroup_)) return;
    toggleChannel(cell->first, cell->second);
    prevChannel_ = cell->first;
    prevGroup_ = cell->second;
}

void SnapshotGridRow::updateHelper(const QPoint& point) {
    // A collapsed row, or one without a helper, only hides it.
    if (collapsed_ || !helper_) return hideHelper();
    const auto cell = cellAt(point);
    if (!cell) {
        hideHelper();
        delegate_.channelHighlighted(-1);
        return;
    }
    const auto [p, g] = *cell;
    delegate_.channelHighlighted(p);
    const QRect old = horHelper_ | verHelper_;
    // The horizontal band runs from the row's left edge to the hovered cell, the vertical one from
    // the grid's top down to it.
    horHelper_ = QRect(0, 5 + kCell * g, kCell * p + 65, kCell);
    verHelper_ = QRect(kGridLeft + kCell * p, kLineHeight, kCell, 5 + kCell * g + kCell - kLineHeight);
    helperLines_ = true;
    // The old and new frames are both repainted, so the previous crosshair is erased.
    update(old | horHelper_ | verHelper_);
    helper_->setText(QStringLiteral("%1 - %2").arg(snapshot_->groupName(g), strips_[size_t(p)]->model().name()));
    // Above the pointer on the lower lines, below it on the upper ones, so it never hides the cell.
    const int dy = g >= 5 ? -40 : 25;
    // std::max(0, ...) keeps the upper bound from falling below the lower one on a row narrower
    // than the label.
    helper_->move(std::clamp(point.x() - 80, 0, std::max(0, width() - helper_->width())),
                  std::clamp(point.y() + dy, 0, height() - helper_->height()));
    helper_->show();
    helper_->raise();
}

void SnapshotGridRow::hideHelper() {
    if (helper_) helper_->hide();
    // Repaints where the frames were, so they disappear.
    if (helperLines_) update(horHelper_ | verHelper_);
    helperLines_ = false;
}

void SnapshotGridRow::enterEvent(QEnterEvent* event) { QWidget::enterEvent(event); }

void SnapshotGridRow::leaveEvent(QEvent* event) {
    hideHelper();
    // Leaving the row clears the header's highlight.
    delegate_.channelHighlighted(-1);
    QWidget::leaveEvent(event);
}

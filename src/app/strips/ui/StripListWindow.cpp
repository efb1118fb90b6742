/*
 * The channel strip editor window: a top bar of five segment buttons, an output pair menu and a
 * client name field, then the strip table, then a bottom bar of action buttons, a gain field and
 * the memory estimate, all over a StripListModel the window owns. Add, remove, patch, unpatch,
 * copy layout and close only emit signals; their handler works through reloadTable,
 * setSelectedRows, askText, setDropHandler and closeWindow. Clicks and key presses on the table
 * pass through eventFilter, so a switch changes every selected row. Showing the window tells every
 * station that editing opened, and hiding it tells them that editing closed.
 */
#include "app/strips/ui/StripListWindow.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/strips/ui/StripListDelegate.h"
#include "core/ClientCommands.h"
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The drag's data type: the dragged rows, for drops inside this table only.
const QString kDragType = QStringLiteral("MyDataType");

// The payload holds the sorted dragged rows. dropEvent takes the rows from sourceRows_, so the
// payload mostly lets the drag be recognised by its format.
QByteArray encodeRows(const QList<int>& rows) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << rows;
    return bytes;
}

}  // namespace

// Whole rows are selected, with Shift and Ctrl extending the selection. Copy is the default and
// only drag action, so the base view never removes the dragged rows; the drop handler moves them
// instead. With overwrite mode off, the drop line falls between rows. Any key pressed on a cell
// starts editing it.
StripTableView::StripTableView(QWidget* parent) : QTableView(parent) {
    KELMORA_ASSERT_MAIN_THREAD();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    setDragDropOverwriteMode(false);
    setDropIndicatorShown(true);
    setTabKeyNavigation(true);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
}

// Gives the insertion row. A point above a row's vertical centre gives that row, and a point below
// it gives the next row. A point outside every cell, such as below the last row, gives the row
// count, which appends. Example: row 3 spans y 66 to 88 with centre 77, so y 70 gives 3 and y 80
// gives 4.
int StripTableView::dropRowAt(const QPoint& point) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return model() ? model()->rowCount() : 0;
    const QRect rect = visualRect(index);
    return point.y() < rect.center().y() ? index.row() : index.row() + 1;
}

// False when no handler is set or no rows are dragged; otherwise the handler alone decides whether
// the drop is taken.
bool StripTableView::dropRows(const QList<int>& rows, int dropRow) {
    KELMORA_ASSERT_MAIN_THREAD();
    return dropHandler_ && !rows.isEmpty() && dropHandler_(rows, dropRow);
}

// exec blocks until the drag ends, so sourceRows_ holds the sorted selection only while dropEvent
// can need it. It is cleared afterwards. Only the copy action is offered, so the base view's move
// handling never deletes rows itself.
void StripTableView::startDrag(Qt::DropActions) {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty()) return;
    sourceRows_ = rows;
    auto* data = new QMimeData;
    data->setData(kDragType, encodeRows(rows));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    sourceRows_.clear();
}

// Only a drag started by this table, carrying its data type, may enter; any other drag is refused.
void StripTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this && event->mimeData()->hasFormat(kDragType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void StripTableView::dragMoveEvent(QDragMoveEvent* event) {
    // Between rows only, with the copy operation: the base draws the line where the rows go.
    QTableView::dragMoveEvent(event);
    // The base has already placed the drop indicator; this decision overrides whatever it accepted
    // or ignored.
    if (event->source() == this && event->mimeData()->hasFormat(kDragType)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The base's dropEvent is not called, so the model receives no dropped data; the drop handler does
// all the work. Resetting the state and repainting the viewport removes the drop line the base
// drew during the drag.
void StripTableView::dropEvent(QDropEvent* event) {
    const bool ours = event->source() == this && event->mimeData()->hasFormat(kDragType);
    const int row = dropRowAt(event->position().toPoint());
    const bool taken = ours && dropRows(sourceRows_, row);
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    setState(QAbstractItemView::NoState);
    viewport()->update();
}

ChannelStripViewController::ChannelStripViewController(StripListSources sources, Collaborators collaborators,
                                                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint),
      c_(std::move(collaborators)) {
    KELMORA_ASSERT_MAIN_THREAD();
    new FrameKeeper(*this, c_.defaults, DefaultsKey::channelWindowFrame);
    setWindowTitle(QStringLiteral("Channel Strips"));
    setObjectName(QStringLiteral("channelStrips"));
    // The model is parented to this window, so it lives exactly as long as the window does.
    model_ = new StripListModel(std::move(sources), this);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    // The group's button ids 0 to 4 are the segment numbers, so idClicked passes a segment
    // straight to segmentedChanged. updateClientNames fills in the labels later.
    for (int k = 0; k < StripListModel::kSegmentCount; ++k) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setObjectName(QStringLiteral("segment%1").arg(k));
        segments_->addButton(button, k);
        top->addWidget(button);
    }
    // This matches the model, which starts on segment 0, the console's own layout.
    segments_->button(0)->setChecked(true);
    top->addSpacing(16);
    auto* outputLabel = new QLabel(QStringLiteral("&Output:"), this);
    output_ = new QComboBox(this);
    output_->setObjectName(QStringLiteral("outputControl"));
    outputLabel->setBuddy(output_);
    top->addWidget(outputLabel);
    top->addWidget(output_);
    top->addSpacing(16);
    clientNameLabel_ = new QLabel(QStringLiteral("Client &name:"), this);
    clientNameField_ = new QLineEdit(this);
    clientNameField_->setObjectName(QStringLiteral("clientNameField"));
    // The field refuses input past the same 16 characters that setClientName keeps.
    clientNameField_->setMaxLength(StripListModel::kClientNameLength);
    clientNameLabel_->setBuddy(clientNameField_);
    top->addWidget(clientNameLabel_);
    top->addWidget(clientNameField_);
    top->addStretch(1);
    layout->addLayout(top);

    table_ = new StripTableView(this);
    table_->setModel(model_);
    delegate_ = new StripListDelegate(*model_, this);
    // The delegate asks the window for the selection and reports when a text edit has finished.
    delegate_->setSelectedRows([this] { return selectedRows(); });
    delegate_->setAfterTextEdit([this](int row) { afterTextEdit(row); });
    table_->setItemDelegate(delegate_);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // There is one width per column, in column order; the array is sized by the model's column
    // count.
    const int widths[StripListModel::kColumnCount] = {150, 40, 170, 70, 170, 40, 40, 70, 60, 70, 50, 50, 50};
    for (int column = 0; column < StripListModel::kColumnCount; ++column)
        table_->setColumnWidth(column, widths[column]);
    // Mouse presses arrive through the viewport and key presses through the table itself;
    // eventFilter tells them apart by the watched object.
    table_->viewport()->installEventFilter(this);
    table_->installEventFilter(this);
    layout->addWidget(table_, 1);

    auto* bottom = new QHBoxLayout();
    // Makes a named button in the bottom bar whose click emits the given signal of this window.
    auto button = [this, bottom](const QString& title, const QString& name,
                                 void (ChannelStripViewController::*signal)()) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, signal);
        bottom->addWidget(b);
        return b;
    };
    add_ = button(QStringLiteral("&Add"), QStringLiteral("addButton"), &ChannelStripViewController::addRequested);
    addMany_ =
        button(QStringLiteral("Add &Many…"), QStringLiteral("addMany"), &ChannelStripViewController::addManyRequested);
    remove_ =
        button(QStringLiteral("&Remove"), QStringLiteral("removeButton"), &ChannelStripViewController::removeRequested);
    patch_ =
        button(QStringLiteral("&Patch…"), QStringLiteral("patchButton"), &ChannelStripViewController::patchRequested);
    unpatch_ = button(QStringLiteral("&Unpatch…"), QStringLiteral("unpatchButton"),
                      &ChannelStripViewController::unpatchRequested);
    layout_ = button(QStringLiteral("Copy &Layout…"), QStringLiteral("layoutButton"),
                     &ChannelStripViewController::copyLayoutRequested);
    bottom->addSpacing(16);
    auto* gainLabel = new QLabel(QStringLiteral("&Gain:"), this);
    gainField_ = new QLineEdit(this);
    gainField_->setObjectName(QStringLiteral("gainField"));
    gainField_->setFixedWidth(60);
    gainLabel->setBuddy(gainField_);
    bottom->addWidget(gainLabel);
    bottom->addWidget(gainField_);
    auto* setGain = new QPushButton(QStringLiteral("&Set Gain"), this);
    setGain->setObjectName(QStringLiteral("setGain"));
    bottom->addWidget(setGain);
    bottom->addSpacing(16);
    memoryLabel_ = new QLabel(this);
    memoryLabel_->setTextFormat(Qt::PlainText);
    memoryLabel_->setObjectName(QStringLiteral("memoryLabel"));
    bottom->addWidget(memoryLabel_);
    bottom->addStretch(1);
    close_ =
        button(QStringLiteral("&Close"), QStringLiteral("closeButton"), &ChannelStripViewController::closeRequested);
    close_->setDefault(false);
    close_->setAutoDefault(false);
    layout->addLayout(bottom);

    connect(segments_, &QButtonGroup::idClicked, this, &ChannelStripViewController::segmentedChanged);
    // activated fires only on the user's choice. A programmatic setCurrentIndex, as in showOutput
    // or a refused change, does not fire it.
    connect(output_, &QComboBox::activated, this, &ChannelStripViewController::outputChanged);
    connect(gainField_, &QLineEdit::returnPressed, this, &ChannelStripViewController::setGains);
    connect(setGain, &QPushButton::clicked, this, &ChannelStripViewController::setGains);
    // editingFinished fires on Return and on loss of focus, so leaving the field also renames the
    // slot.
    connect(clientNameField_, &QLineEdit::editingFinished, this, &ChannelStripViewController::clientNameEdited);
    connect(model_, &StripListModel::segmentLabelsChanged, this, &ChannelStripViewController::updateClientNames);
    connect(model_, &StripListModel::memoryChanged, this, &ChannelStripViewController::updateMemoryLabel);

    // The table as loaded: the console's layout, its output pair, the segment labels.
    showOutput();
    showColumns();
    updateClientNames();
    updateMemoryLabel();
    resize(1120, 640);
}

ChannelStripViewController::~ChannelStripViewController() = default;

// Sends {Command: command, Value: true} to every station; does nothing when no sender was given.
void ChannelStripViewController::send(const QString& command) {
    if (c_.sendToEveryone) c_.sendToEveryone({{ClientCommand::kCommand, command}, {ClientCommand::kValue, true}});
}

// shown_ makes "opened editing" go out once per show. Reapplying the model's segment refreshes the
// buttons, the output pair, the columns and the client name in case slots changed while the window
// was hidden.
void ChannelStripViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    send(ClientCommand::kOpenedEditing);
    segmentedChanged(model_->segment());
    updateMemoryLabel();
    table_->setFocus();
}

// A spontaneous hide, which the window system caused, is not a close. Only a hide after a show
// sends "closed editing" and clears shown_, so the next show announces the editor again.
void ChannelStripViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!shown_ || event->spontaneous()) return;
    shown_ = false;
    send(ClientCommand::kClosedEditing);
}

void ChannelStripViewController::closeEvent(QCloseEvent* event) {
    // Only the Close action closes the window: the edits reach the console through it. The window
    // has no close button of its own; a window manager that offers one anyway (or its close key)
    // gets what Close does.
    if (closing_) {
        event->accept();
        return;
    }
    // Any close not made through closeWindow is refused.
    event->ignore();
    // After this event: the Close action closes the window, which it cannot do from inside here.
    if (event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { emit closeRequested(); }, Qt::QueuedConnection);
}

// closing_ is true only for the duration of close(), so closeEvent accepts exactly this close. The
// closeRequested handler is expected to end here.
void ChannelStripViewController::closeWindow() {
    KELMORA_ASSERT_MAIN_THREAD();
    closing_ = true;
    close();
    closing_ = false;
}

// The selection is kept by row number across the reload; setSelectedRows drops any rows past the
// new row count.
void ChannelStripViewController::reloadTable() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QList<int> rows = selectedRows();
    model_->reload();
    setSelectedRows(rows);
}

// The model indexes of column 0 are returned sorted ascending, one per fully selected row.
QList<int> ChannelStripViewController::selectedRows() const {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The new selection replaces the old one, and rows outside the list are skipped. The current index
// moves to the first row given, keeping the current column, or 0 when there is none. NoUpdate
// stops that move from altering the selection just made. Example: rows {2, 5} with current column
// 4 select both rows and make (2, 4) current.
void ChannelStripViewController::setSelectedRows(const QList<int>& rows) {
    KELMORA_ASSERT_MAIN_THREAD();
    QItemSelection selection;
    const int last = model_->columnCount() - 1;
    for (int row : rows)
        if (row >= 0 && row < model_->rowCount()) selection.select(model_->index(row, 0), model_->index(row, last));
    table_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.isEmpty() && rows.first() >= 0 && rows.first() < model_->rowCount())
        table_->selectionModel()->setCurrentIndex(
            model_->index(rows.first(), table_->currentIndex().column() < 0 ? 0 : table_->currentIndex().column()),
            QItemSelectionModel::NoUpdate);
}

int ChannelStripViewController::segment() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return model_->segment();
}

// The question is asked in a modal dialog. Cancel or closing the dialog gives nullopt; Ok gives
// the typed text, which may be empty.
std::optional<QString> ChannelStripViewController::askText(const QString& question) {
    KELMORA_ASSERT_MAIN_THREAD();
    QDialog dialog(this);
    dialog.setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(question, &dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("promptField"));
    field->setFixedSize(200, 24);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(&dialog);
    QPushButton* ok = box->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    box->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

void ChannelStripViewController::setDropHandler(std::function<bool(const QList<int>&, int)> handler) {
    KELMORA_ASSERT_MAIN_THREAD();
    table_->setDropHandler(std::move(handler));
}

// The model decides each column's visibility for the segment. Adding and removing strips are
// offered only on the console's layout; copying a layout and naming the client only on a client
// slot's.
void ChannelStripViewController::showColumns() {
    const int k = model_->segment();
    for (int column = 0; column < StripListModel::kColumnCount; ++column)
        table_->setColumnHidden(column, !StripListModel::columnShown(column, k));
    const bool master = k == 0;
    add_->setVisible(master);
    addMany_->setVisible(master);
    remove_->setVisible(master);
    layout_->setVisible(!master);
    clientNameField_->setVisible(!master);
    clientNameLabel_->setVisible(!master);
}

// The signals are blocked, so clearing and refilling the menu emits nothing back to the window.
void ChannelStripViewController::showOutput() {
    const QSignalBlocker block(output_);
    output_->clear();
    output_->addItems(model_->outputItems());
    output_->setCurrentIndex(model_->outputItem());
}

// The model ignores a segment it cannot show, such as one without a slot. Checking the button of
// the segment actually shown snaps the exclusive group back in that case.
void ChannelStripViewController::segmentedChanged(int k) {
    KELMORA_ASSERT_MAIN_THREAD();
    model_->setSegment(k);
    if (QAbstractButton* button = segments_->button(model_->segment())) button->setChecked(true);
    showOutput();
    showColumns();
    if (model_->segment() > 0) clientNameField_->setText(model_->clientName());
}

// On refusal, the menu is put back to the model's current item without emitting signals.
bool ChannelStripViewController::outputChanged(int item) {
    KELMORA_ASSERT_MAIN_THREAD();
    const bool done = model_->outputChanged(item);
    if (!done) {
        const QSignalBlocker block(output_);
        output_->setCurrentIndex(model_->outputItem());
    }
    return done;
}

// The gain text goes to every selected row, and the same rows are selected again afterwards.
void ChannelStripViewController::setGains() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QList<int> rows = selectedRows();
    model_->setGains(rows, gainField_->text());
    setSelectedRows(rows);
}

// On the console's layout the field is hidden and there is no slot to rename.
void ChannelStripViewController::clientNameEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (model_->segment() == 0) return;
    model_->setClientName(clientNameField_->text());
}

void ChannelStripViewController::updateClientNames() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QStringList labels = model_->segmentLabels();
    for (int k = 0; k < labels.size(); ++k)
        if (QAbstractButton* button = segments_->button(k)) {
            // "&" in a station's name is text, not a mnemonic.
            QString text = labels[k];
            button->setText(text.replace(u'&', QStringLiteral("&&")));
            // Setting the text drops the key: Ctrl+0 .. Ctrl+4 choose the segments.
            button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + k)));
            button->setToolTip(QStringLiteral("%1 (Ctrl+%2)").arg(labels[k]).arg(k));
        }
}

// The text turns red when the estimate exceeds half of the machine's memory.
void ChannelStripViewController::updateMemoryLabel() {
    KELMORA_ASSERT_MAIN_THREAD();
    memoryLabel_->setText(model_->memoryText());
    memoryLabel_->setStyleSheet(model_->memoryRed() ? QStringLiteral("color: red;") : QString());
}

// A click on a row outside the selection first makes that row the only selection; otherwise every
// selected row takes the clicked row's negated value. Example: with rows 1, 2 and 4 selected, a
// click on row 2 changes all three.
void ChannelStripViewController::checkClicked(int row, int column) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!StripListModel::isCheckColumn(column) || row < 0 || row >= model_->rowCount()) return;
    QList<int> rows = selectedRows();
    if (!rows.contains(row)) {
        rows = {row};
        setSelectedRows(rows);
    }
    model_->toggle(column, row, rows);
    setSelectedRows(rows);
}

// Nothing happens on the last row. Otherwise the selection moves to the next row after the editor
// has closed and committed; the step is queued for that reason. The row count is checked again
// when the step runs, because the list may have shrunk in between.
void ChannelStripViewController::afterTextEdit(int row) {
    if (row + 1 >= model_->rowCount()) return;
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            if (row + 1 >= model_->rowCount()) return;
            setSelectedRows({row + 1});
            table_->setFocus();
        },
        Qt::QueuedConnection);
}

// A left press on a switch is consumed, so the base view neither changes the selection nor starts
// an edit. When no editor is open, Return or Enter edits the current cell and Space toggles a
// current switch cell. Delete or Backspace asks for removal, but only on the console's layout,
// where the Remove button is shown.
bool ChannelStripViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = table_->indexAt(press->position().toPoint());
        if (press->button() == Qt::LeftButton && index.isValid() && StripListModel::isCheckColumn(index.column())) {
            // A click on a switch keeps the selection and changes every selected row.
            checkClicked(index.row(), index.column());
            return true;
        }
    }
    if (watched == table_ && event->type() == QEvent::KeyPress && !table_->isEditing()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = table_->currentIndex();
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            table_->edit(current);
            return true;
        }
        if (key->key() == Qt::Key_Space && current.isValid() && StripListModel::isCheckColumn(current.column())) {
            checkClicked(current.row(), current.column());
            return true;
        }
        if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && model_->segment() == 0) {
            emit removeRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

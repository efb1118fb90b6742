/*
 * Provides the widgets over the two table models: a delegate that turns a one-strip editor
 * column's choices into a combo box, the one-strip editor dialog, and the mic-check list window
 * with its table and tick-box painting. The widgets hold no data of their own. The delegate writes
 * a choice's identity back through setData. The editor dialog leads Save, Escape and the window's
 * close into one save that calls saveAndClose once. The mic-check window forwards its buttons and
 * tick presses to the controller with the selected rows, and ties the controller's observations to
 * its own show and hide.
 */
#include "app/strips/ui/StripEditorWindows.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/strips/ui/StripListModel.h"
#include "core/ColorHelper.h"
#include "core/StoredKeys.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

// ------------------------------------------------------------------ pop-up cells

QWidget* StripChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Any other model, or a column with no choices such as a text column, gets the default editor.
    const auto* model = dynamic_cast<const EditChanneStripViewController*>(index.model());
    if (!model || model->choices(index.column()).isEmpty())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    auto* items = new QStandardItemModel(box);
    for (const auto& choice : model->choices(index.column())) {
        auto* item = new QStandardItem(choice.title);
        // The item keeps the choice's identity in UserRole, so what is written back is what the
        // choice stands for, not its row in the list.
        item->setData(choice.identity, Qt::UserRole);
        // Choices marked not enabled stay listed but cannot be picked.
        if (!choice.enabled) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        if (index.column() == EditChanneStripViewController::kLink) {
            // Link items are painted in their group's colour, with a text colour chosen for
            // contrast against it.
            const RgbaColor c = ColorHelper::colorForLinkGroup(choice.identity.toInt());
            const QColor swatch = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
            item->setBackground(swatch);
            item->setForeground(StripListModel::textColorOn(swatch));
        }
        items->appendRow(item);
    }
    box->setModel(items);
    // A choice is applied as soon as it is made, as a pop-up menu does.
    connect(box, qOverload<int>(&QComboBox::activated), this, [this, box] {
        auto* self = const_cast<StripChoiceDelegate*>(this);
        emit self->commitData(box);
        emit self->closeEditor(box);
    });
    return box;
}

void StripChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setEditorData(editor, index);
    // Preselects the item whose title matches the cell's displayed text. With no match, findText
    // gives -1 and the first item is shown.
    box->setCurrentIndex(std::max(0, box->findText(index.data(Qt::DisplayRole).toString())));
}

void StripChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) return QStyledItemDelegate::setModelData(editor, model, index);
    // With no item selected, nothing is written.
    if (box->currentIndex() < 0) return;
    model->setData(index, box->currentData(Qt::UserRole), Qt::EditRole);
}

// ------------------------------------------------------------------ one-strip editor

OneStripEditorWindow::OneStripEditorWindow(EditChanneStripViewController& controller, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      controller_(controller) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Edit Channel Strip"));
    // The dialog is deleted on close, which nulls the wiring's QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableView(this);
    table_->setModel(&controller_);
    table_->setItemDelegate(new StripChoiceDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table_->verticalHeader()->hide();
    // The enable switch column is not shown in this dialog.
    table_->setColumnHidden(EditChanneStripViewController::kChannelEnabled, true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(EditChanneStripViewController::kName, QHeaderView::Stretch);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(table_);

    save_ = new QPushButton(QStringLiteral("&Save"), this);
    save_->setDefault(true);
    save_->setShortcut(QKeySequence::Save);
    save_->setToolTip(QStringLiteral("Apply the edits and close (Ctrl+S)"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    resize(980, 130);
}

void OneStripEditorWindow::editColumn(int column) {
    KELMORA_ASSERT_MAIN_THREAD();
    const QModelIndex cell = controller_.index(0, column);
    // Making the cell current first lets edit() open the editor on that cell.
    table_->setCurrentIndex(cell);
    table_->edit(cell);
}

void OneStripEditorWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The controller is told on each show; the name cell then gets focus and becomes current.
    controller_.viewDidAppear();
    table_->setFocus();
    table_->setCurrentIndex(controller_.index(0, EditChanneStripViewController::kName));
}

void OneStripEditorWindow::save() {
    KELMORA_ASSERT_MAIN_THREAD();
    // saved_ makes saveAndClose run once however Save, Escape and closing combine. It is set
    // before saveAndClose because that ends in dismiss, which closes this window, and closeEvent
    // must then see saved_ and let the close through instead of queueing another save.
    if (saved_) return;
    // Any open cell editor hands its text over first.
    table_->setCurrentIndex(QModelIndex());
    saved_ = true;
    controller_.saveAndClose();
}

void OneStripEditorWindow::reject() {
    // Escape: the edits are on the strip already; closing brings the rest up to date as Save does.
    save();
}

void OneStripEditorWindow::closeEvent(QCloseEvent* event) {
    if (!saved_) {
        // The window manager's close: the window closes the way Save closes it (Save dismisses
        // the window itself, once this close has returned), so no edit skips Save's updates.
        event->ignore();
        // Queued, so that save runs after this ignored close has returned.
        QMetaObject::invokeMethod(
            this, [this] { save(); }, Qt::QueuedConnection);
        return;
    }
    // After a save, the close goes ahead with the dialog's result set to accepted.
    QDialog::accept();
    event->accept();
}

// ------------------------------------------------------------------ mic-check list

namespace {

// The tick boxes of the mic-check list: the style's own check box in its standard (light)
// colours, so that a box reads as a box with or without its tick on the black table, selected
// or not. The rest of the cell is drawn as usual.
class MicCheckBoxDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Draws the cell once without its indicator, then the indicator alone in the standard palette.
    // The box state keeps only enabled and on or off, dropping selected and hover, so the box
    // colours never follow the selection.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // Cells with no check indicator draw as usual; in the mic-check model that is every column
        // except Checked and Needs Checking.
        if (!(cell.features & QStyleOptionViewItem::HasCheckIndicator)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        QStyleOptionViewItem box = cell;
        box.rect = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, widget);
        box.palette = style->standardPalette();
        box.state = (cell.state & QStyle::State_Enabled) |
                    (cell.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }
};

}  // namespace

// Returns the fully selected rows, sorted ascending, or an empty list when there is no selection
// model.
QList<int> MicCheckTable::selectedRows() const {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MicCheckTable::mousePressEvent(QMouseEvent* event) {
    const QModelIndex cell = indexAt(event->position().toPoint());
    const bool checkColumn = cell.isValid() && (cell.column() == MicCheckViewController::kChecked ||
                                                cell.column() == MicCheckViewController::kNeedsChecking);
    // Other columns and buttons keep the table's own handling, including selection and editing.
    if (!checkColumn || event->button() != Qt::LeftButton) return QTableView::mousePressEvent(event);
    // A left press in a toggle column bypasses the table, so the selection stays. Inside the
    // selection it toggles every selected row: with rows 2 and 5 selected, a press on row 5
    // toggles both. Outside the selection, only the pressed row is selected and toggled.
    QList<int> rows = selectedRows();
    if (!rows.contains(cell.row())) {
        selectRow(cell.row());
        rows = {cell.row()};
    }
    emit toggleRequested(cell.column(), rows);
    event->accept();
}

MicCheckWindow::MicCheckWindow(MicCheckViewController& controller, UserDefaults* defaults, QWidget* parent)
    : QWidget(parent, Qt::Tool), controller_(controller), defaults_(defaults) {
    KELMORA_ASSERT_MAIN_THREAD();
    new FrameKeeper(*this, defaults_, DefaultsKey::micCheckWindowFrame);
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    // The window and the table get black backgrounds with white text; the table is given the same
    // palette explicitly.
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::AlternateBase, QColor(24, 24, 24));
    p.setColor(QPalette::Text, Qt::white);
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    actLabel_ = new QLabel(this);
    actLabel_->setTextFormat(Qt::PlainText);
    QFont big = actLabel_->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    actLabel_->setFont(big);
    layout->addWidget(actLabel_);

    table_ = new MicCheckTable(this);
    table_->setModel(&controller_);
    table_->setPalette(p);
    table_->setItemDelegate(new MicCheckBoxDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // There is no single-click or typing trigger, so presses select rows and only a double click
    // or the edit key opens the note editor.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(MicCheckViewController::kName, 130);
    table_->setColumnWidth(MicCheckViewController::kUser, 90);
    table_->setColumnWidth(MicCheckViewController::kTime, 150);
    table_->setColumnWidth(MicCheckViewController::kChecked, 70);
    table_->setColumnWidth(MicCheckViewController::kNeedsChecking, 110);
    layout->addWidget(table_, 1);
    // Tick presses go to the same controller actions as the toggle buttons.
    connect(table_, &MicCheckTable::toggleRequested, this, [this](int column, const QList<int>& rows) {
        if (column == MicCheckViewController::kChecked)
            controller_.checkedClicked(rows);
        else
            controller_.needsCheckingClicked(rows);
    });

    auto* buttons = new QHBoxLayout;
    auto addButton = [&](const QString& text, const QKeySequence& key, auto action) {
        auto* b = new QPushButton(text, this);
        if (!key.isEmpty()) b->setShortcut(key);
        // autoDefault is off so that Return in the window presses no button.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    addButton(QStringLiteral("Toggle &Checked"), QKeySequence(Qt::CTRL | Qt::Key_K),
              [this] { controller_.checkedClicked(table_->selectedRows()); });
    addButton(QStringLiteral("Toggle N&eeds Checking"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K),
              [this] { controller_.needsCheckingClicked(table_->selectedRows()); });
    addButton(QStringLiteral("Add &Note..."), QKeySequence(Qt::CTRL | Qt::Key_N),
              [this] { controller_.addNote(table_->selectedRows()); });
    buttons->addStretch();
    addButton(QStringLiteral("C&lose"), QKeySequence(QKeySequence::Close), [this] { close(); });
    layout->addLayout(buttons);

    // The title goes to both the window title and the large label.
    connect(&controller_, &MicCheckViewController::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title);
        actLabel_->setText(title);
    });
    // While the console is locked only the table hides; the label and the buttons stay.
    connect(&controller_, &MicCheckViewController::lockChanged, this,
            [this](bool hidden) { table_->setVisible(!hidden); });
    resize(720, 520);
}

MicCheckWindow::~MicCheckWindow() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Also ends the controller's observations when the window is deleted without being hidden
    // first; a repeated call finds no observers.
    controller_.viewWillDisappear();
}

std::optional<QString> MicCheckWindow::askNote() {
    KELMORA_ASSERT_MAIN_THREAD();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Note"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Enter note:"), &dialog));
    auto* field = new QLineEdit(&dialog);
    field->setFixedSize(200, 24);
    layout->addWidget(field);
    auto* box = new QDialogButtonBox(&dialog);
    QPushButton* ok = box->addButton(QStringLiteral("&Ok"), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(box);
    field->setFocus();
    // Only Ok accepts; Escape or closing rejects and gives no note. Ok with an empty field returns
    // an empty string, which addNote ignores.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

void MicCheckWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The controller observes only while the window is shown, and each show re-reads the lock and
    // refreshes the table.
    controller_.viewDidAppear();
}

void MicCheckWindow::hideEvent(QHideEvent* event) {
    controller_.viewWillDisappear();
    QWidget::hideEvent(event);
}

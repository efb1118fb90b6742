/*
 * Builds the IP list window around a WirelessListController. The table shows the controller's
 * model, with a family pop-up delegate in the type column; the buttons forward to the controller,
 * and the text that a file command or a refused close returns is shown in the status label. Show
 * and hide events are passed on to the controller. File paths come from replaceable chooser
 * functions that fall back to the platform file dialogs. openWirelessListWindow keeps a single
 * window alive and brings it forward.
 */
#include "WirelessListWindow.h"

#include "receivers/WirelessManager.h"
#include "receivers/ui/IPListTypeDelegate.h"
#include "platform/FileKinds.h"
#include "platform/ui/FileDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Fallback choosers, in field order: save a receiver list, open one, open a CSV. Only the save
// chooser passes true as the last argument.
WirelessListWindow::FileChoosers standardChoosers() {
    return {
        [](QWidget* parent) { return FileDialog::run(parent, FileKinds::save(FileKind::ReceiverList), true); },
        [](QWidget* parent) { return FileDialog::run(parent, FileKinds::open(FileKind::ReceiverList), false); },
        [](QWidget* parent) { return FileDialog::run(parent, FileKinds::open(FileKind::ReceiverCsv), false); },
    };
}

}  // namespace

WirelessListWindow::WirelessListWindow(WirelessManager& registry, UserDefaults* defaults,
                                       WirelessListController::Pinger pinger, FileChoosers choosers, QWidget* parent)
    : QWidget(parent, Qt::Window), controller_(registry, defaults, std::move(pinger)), choosers_(std::move(choosers)) {
    // Each empty chooser is filled on its own, so a caller can replace just some of them.
    const FileChoosers standard = standardChoosers();
    if (!choosers_.saveList) choosers_.saveList = standard.saveList;
    if (!choosers_.openList) choosers_.openList = standard.openList;
    if (!choosers_.openCsv) choosers_.openCsv = standard.openCsv;

    setWindowTitle(QStringLiteral("Receiver IP List"));
    table_ = new QTableView(this);
    table_->setModel(&controller_.model());
    // The table is the delegate's parent and so deletes it; setting a delegate on a view does not
    // hand the view ownership.
    table_->setItemDelegateForColumn(IPListModel::TypeColumn, new IPListTypeDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A single click only selects rows, for Remove; editing starts on a double click, a click on
    // an already selected cell, or the edit key.
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed);
    table_->horizontalHeader()->setSectionResizeMode(IPListModel::TypeColumn, QHeaderView::Stretch);
    table_->verticalHeader()->hide();

    status_ = new QLabel(this);
    // Plain text, so a message that holds markup characters, such as one naming a file path, is
    // shown as written.
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    // The lambda holds the layout by reference; that is fine because it is only called inside this
    // constructor.
    const auto button = [&](const QString& title, void (WirelessListWindow::*action)()) {
        auto* b = new QPushButton(title, this);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        return b;
    };
    button(QStringLiteral("Add"), &WirelessListWindow::addClicked);
    button(QStringLiteral("Remove"), &WirelessListWindow::removeClicked);
    buttons->addStretch();
    button(QStringLiteral("Load…"), &WirelessListWindow::loadClicked);
    button(QStringLiteral("Save As…"), &WirelessListWindow::saveAsClicked);
    button(QStringLiteral("Import CSV…"), &WirelessListWindow::importFromCsvClicked);
    button(QStringLiteral("Close"), &WirelessListWindow::closeClicked)->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    resize(560, 420);
}

WirelessListWindow::~WirelessListWindow() = default;

QString WirelessListWindow::statusLine() const { return status_->text(); }

void WirelessListWindow::report(const QString& line) { status_->setText(line); }

void WirelessListWindow::showEvent(QShowEvent* event) {
    // The controller hears of every show, including re-showing through openWirelessListWindow, and
    // of every hide below.
    QWidget::showEvent(event);
    controller_.shown();
}

void WirelessListWindow::hideEvent(QHideEvent* event) {
    controller_.hidden();
    QWidget::hideEvent(event);
}

void WirelessListWindow::addClicked() { controller_.addClicked(); }

void WirelessListWindow::removeClicked() {
    QList<int> rows;
    // Only fully selected rows count; their numbers go to the controller in selection order,
    // unsorted.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows.append(index.row());
    controller_.removeRows(rows);
}

void WirelessListWindow::closeClicked() {
    // An empty text means the controller accepted the close. Any other text is shown, and the
    // window stays open.
    const QString error = controller_.closeClicked();
    if (!error.isEmpty()) {
        report(error);
        return;
    }
    close();
}

void WirelessListWindow::saveAsClicked() {
    const QString path = choosers_.saveList(this);
    // An empty path means the chooser was cancelled, so nothing runs and the status line keeps its
    // text; the same holds for load and import.
    if (!path.isEmpty()) report(controller_.saveAs(path));
}

void WirelessListWindow::loadClicked() {
    const QString path = choosers_.openList(this);
    if (!path.isEmpty()) report(controller_.load(path));
}

void WirelessListWindow::importFromCsvClicked() {
    const QString path = choosers_.openCsv(this);
    if (!path.isEmpty()) report(controller_.importCsv(path));
}

void openWirelessListWindow(QWidget* parent) {
    // The QPointer turns null when the window is deleted, which WA_DeleteOnClose does on close, so
    // the next call builds a new window instead of using a deleted one.
    static QPointer<WirelessListWindow> open;
    if (!open) {
        // The standard file choosers apply because none are passed; `parent` only counts when the
        // window is first built, and later calls' parents are ignored.
        open = new WirelessListWindow(WirelessManager::sharedInstance(), nullptr, {}, {}, parent);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    open->show();
    open->raise();
    open->activateWindow();
}

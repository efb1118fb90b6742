#pragma once

#include "app/strips/ui/EditChannelStrip.h"
#include "app/strips/ui/MicCheckList.h"

#include <QDialog>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

class QLabel;
class QPushButton;
class UserDefaults;

// Pop-up cells of the one-strip editor: a combo box of the column's choices, each item holding
// what it stands for (Qt::UserRole); receivers bound to a strip are shown disabled. The chosen
// item's identity goes to the model.
class StripChoiceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The one-strip editor's window: the one-row table and Save, which applies the edits and closes
// the window. Every edit acts on the strip at once, so there is nothing to cancel: the window
// manager's close button and Escape close the window as Save does, and no edit skips the updates
// Save makes.
class OneStripEditorWindow : public QDialog {
    Q_OBJECT
public:
    OneStripEditorWindow(EditChanneStripViewController& controller, QWidget* parent = nullptr);

    QTableView* table() const { return table_; }
    QPushButton* saveButton() const { return save_; }
    // Opens the pop-up or text editor of a column (keyboard and tests).
    void editColumn(int column);

    // Escape: as Save.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void save();

    EditChanneStripViewController& controller_;
    QTableView* table_ = nullptr;
    QPushButton* save_ = nullptr;
    bool saved_ = false;
};

// The mic-check table: a click in a check-box column toggles that column for all selected rows
// (the clicked row alone when it is not among them) instead of moving the selection.
class MicCheckTable : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    QList<int> selectedRows() const;

signals:
    void toggleRequested(int column, const QList<int>& rows);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The mic-check list window of the current act: the act label, the table and the buttons. Its
// frame is kept under "micCheckWindowAutoSave2" in `defaults` (null: for the run only); the table
// hides while the console is locked.
class MicCheckWindow : public QWidget {
    Q_OBJECT
public:
    MicCheckWindow(MicCheckViewController& controller, UserDefaults* defaults, QWidget* parent = nullptr);
    ~MicCheckWindow() override;

    MicCheckTable* table() const { return table_; }
    QLabel* actLabel() const { return actLabel_; }
    // The "Enter note:" question: the typed text on "Ok", none otherwise.
    std::optional<QString> askNote();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    MicCheckViewController& controller_;
    UserDefaults* defaults_ = nullptr;
    MicCheckTable* table_ = nullptr;
    QLabel* actLabel_ = nullptr;
};

#pragma once

#include <QList>
#include <QStyledItemDelegate>

#include <functional>

class QComboBox;
class StripListModel;

// Editors of the strip list table: a pop-up for the receiver, player, input, link and page
// columns, a line edit for name, pan and gain. Every pop-up item carries what it stands for (the
// receiver's name, the player object, the input, the link group, the page), so a choice never
// depends on where the item stood in a list that changed since.
//
// Thread contract: main thread only.
class StripListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    StripListDelegate(StripListModel& model, QObject* parent = nullptr);

    // The rows a page choice applies to (the chosen row alone when unset).
    void setSelectedRows(std::function<QList<int>()> rows) { selectedRows_ = std::move(rows); }
    // Runs after a name, pan or gain edit of a row was committed.
    void setAfterTextEdit(std::function<void(int row)> after) { afterTextEdit_ = std::move(after); }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

    // Fills a pop-up with the column's menu and selects the item of the row's value.
    void fillPopUp(QComboBox& popUp, const QModelIndex& index) const;
    // Applies the pop-up's current item to the row (what choosing it in the table does).
    bool choose(const QComboBox& popUp, const QModelIndex& index) const;

private:
    StripListModel& model_;
    std::function<QList<int>()> selectedRows_;
    std::function<void(int)> afterTextEdit_;
};

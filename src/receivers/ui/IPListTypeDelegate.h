#pragma once

#include <QStyledItemDelegate>

// The receiver family pop-up of the IP list's type column: one item per network family (the
// item's data is the family code). The choice is written to the row whose pop-up it is, never to
// whatever row happens to be selected.
class IPListTypeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

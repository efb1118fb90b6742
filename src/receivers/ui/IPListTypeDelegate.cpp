/*
 * Gives the type column a pop-up whose items carry the family codes. The current value is
 * preselected by matching its code, a choice is written and the pop-up closed at once, and nothing
 * is written while no item is chosen.
 */
#include "IPListTypeDelegate.h"

#include "receivers/IPListModel.h"

#include <QComboBox>

QWidget* IPListTypeDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* popup = new QComboBox(parent);
    for (quint64 type : IPListModel::networkFamilies()) popup->addItem(IPListModel::familyTitle(type), type);
    // A choice is taken at once, like a pop-up button's.
    connect(popup, &QComboBox::activated, this, [this, popup] {
        // The choice is committed before the editor is closed, so the view writes it through
        // setModelData while the pop-up still exists; the const_cast is needed because
        // createEditor is const but emitting signals is not.
        emit const_cast<IPListTypeDelegate*>(this)->commitData(popup);
        emit const_cast<IPListTypeDelegate*>(this)->closeEditor(popup);
    });
    return popup;
}

void IPListTypeDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* popup = static_cast<QComboBox*>(editor);
    // findData gives -1 for a code that is not among the families, which leaves the pop-up with no
    // current item.
    popup->setCurrentIndex(popup->findData(index.data(Qt::EditRole)));
}

void IPListTypeDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    const auto* popup = static_cast<QComboBox*>(editor);
    if (popup->currentIndex() >= 0) model->setData(index, popup->currentData(), Qt::EditRole);
}

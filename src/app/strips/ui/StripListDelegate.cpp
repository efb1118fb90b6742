/*
 * Gives the strip list table its cell editors and turns what the operator picks into model calls.
 * Pop-up columns get a combo box filled from the model's menu, with each item's identity stored
 * under a private role. The current item is chosen by matching the row's edit value. Picking an
 * item commits and closes the editor at once, and the commit reaches choose, which sends the
 * identity to the model. All other columns get a line edit whose text goes in as EditRole, after
 * which the afterTextEdit_ callback runs.
 */
#include "app/strips/ui/StripListDelegate.h"

#include "app/strips/ui/StripListModel.h"
#include "core/ColorHelper.h"
#include "platform/MainThread.h"
#include "scenes/Player.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTimer>

namespace {
// Combo item data role holding each item's identity; the match loop in fillPopUp and choose read
// it back.
constexpr int kIdentityRole = Qt::UserRole + 7;
}

StripListDelegate::StripListDelegate(StripListModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {
    KELMORA_ASSERT_MAIN_THREAD();
}

QWidget* StripListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Non-pop-up columns get a frameless line edit; the base setEditorData fills it and
    // setModelData writes its text back.
    if (!StripListModel::isPopUpColumn(index.column())) {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        return edit;
    }
    auto* popUp = new QComboBox(parent);
    fillPopUp(*popUp, index);
    // A choice is applied at once, as a pop-up cell does.
    connect(popUp, &QComboBox::activated, this, [this, popUp] {
        auto* self = const_cast<StripListDelegate*>(this);
        emit self->commitData(popUp);
        emit self->closeEditor(popUp);
    });
    // Deferred so the list opens only after the view has placed and shown the editor; if the
    // editor is not visible by then, nothing opens.
    QTimer::singleShot(0, popUp, [popUp] {
        if (popUp->isVisible()) popUp->showPopup();
    });
    (void)option;
    return popUp;
}

void StripListDelegate::fillPopUp(QComboBox& popUp, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const int column = index.column();
    const auto items = model_.menuItems(column);
    popUp.clear();
    auto* list = qobject_cast<QStandardItemModel*>(popUp.model());
    // Counts item positions in the link menu: item 0 ("None") gets the color of group 0 and item n
    // that of group n, the same colors data() gives a row in that group.
    int link = 0;
    for (const auto& item : items) {
        popUp.addItem(item.title);
        const int at = popUp.count() - 1;
        popUp.setItemData(at, item.identity, kIdentityRole);
        // Disabling needs the combo's QStandardItemModel; without it the item stays enabled.
        if (list && !item.enabled) list->item(at)->setEnabled(false);
        if (column == StripListModel::kLink) {
            const RgbaColor c = ColorHelper::colorForLinkGroup(link++);
            const QColor swatch = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue));
            popUp.setItemData(at, swatch, Qt::BackgroundRole);
            popUp.setItemData(at, StripListModel::textColorOn(swatch), Qt::ForegroundRole);
        }
    }
    // The row's EditRole value is matched per column. For input, the value is audioInput + 1 and
    // the identity is the 0-based input, so audioInput 3 gives value 4, which matches identity 3
    // (title "4"). For link and page, the value is the item position. For player, the display
    // names are compared. When nothing matches, item 0 (None, No device, No player or A) stays
    // current.
    const QVariant value = model_.data(index, Qt::EditRole);
    int current = 0;
    for (int i = 0; i < popUp.count(); ++i) {
        const QVariant identity = popUp.itemData(i, kIdentityRole);
        bool match = false;
        switch (column) {
            case StripListModel::kWireless: match = identity.toString() == value.toString(); break;
            case StripListModel::kInputChannel: match = identity.toInt() == value.toInt() - 1; break;
            case StripListModel::kLink: match = i == value.toInt(); break;
            case StripListModel::kPanel: match = i == value.toInt(); break;
            case StripListModel::kPlayer: {
                const auto player = identity.value<PlayerChoice>().player.lock();
                match = player && player->displayName() == value.toString();
                break;
            }
            default: break;
        }
        if (match) {
            current = i;
            break;
        }
    }
    popUp.setCurrentIndex(current);
}

bool StripListDelegate::choose(const QComboBox& popUp, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const int at = popUp.currentIndex();
    // With no current item, nothing is applied.
    if (at < 0) return false;
    const QVariant identity = popUp.itemData(at, kIdentityRole);
    // A page choice skips setData so that it reaches every selected row; an unset or empty
    // selection falls back to the edited row.
    if (index.column() == StripListModel::kPanel) {
        QList<int> rows = selectedRows_ ? selectedRows_() : QList<int>{};
        if (rows.isEmpty()) rows = {index.row()};
        model_.panelChanged(rows, identity.toString());
        return true;
    }
    // Every other column gets the stored identity through the model's choice role.
    return model_.setData(index, identity, StripListModel::kChoiceRole);
}

void StripListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (auto* popUp = qobject_cast<QComboBox*>(editor)) {
        // Filled when made; the menus may not be refilled under an open pop-up.
        (void)popUp;
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void StripListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (auto* popUp = qobject_cast<QComboBox*>(editor)) {
        // The result of choose is dropped; a refused choice leaves the row as it was.
        choose(*popUp, index);
        return;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text(), Qt::EditRole);
        // The callback runs whatever setData returned.
        if (afterTextEdit_) afterTextEdit_(index.row());
    }
}

/*
 * Shows a modal QFileDialog set up from the chooser and returns the first selected path or an
 * empty string.
 */
#include "platform/ui/FileDialog.h"

#include <QFileDialog>
#include <QPointer>

QString FileDialog::run(QWidget* parent, const FileKinds::Chooser& chooser, bool save, const QString& start) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, chooser.title, start);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(chooser.filters);
    dialog->setDefaultSuffix(chooser.defaultSuffix);
    // The dialog is checked again after exec() because its parent may have deleted it during the
    // modal loop; that case counts as cancelled.
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
    const QString path = accepted ? dialog->selectedFiles().first() : QString();
    // Deleting the null pointer left behind when the dialog is already gone does nothing.
    delete dialog.data();
    return path;
}

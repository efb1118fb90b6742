#include "app/shell/ui/FileDialogs.h"

#include "app/shell/ShellDefaults.h"
#include "app/shell/ui/WindowPlacement.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileDialog>

QString FileDialogs::saveFile(FileKind kind, const QString& proposal) {
    KELMORA_ASSERT_MAIN_THREAD();
    return choose(FileKinds::save(kind), true, proposal);
}

QString FileDialogs::openFile(FileKind kind) {
    KELMORA_ASSERT_MAIN_THREAD();
    return choose(FileKinds::open(kind), false, QString());
}

QString FileDialogs::choose(const FileKinds::Chooser& chooser, bool save, const QString& proposal) {
    if (chooser.title.isEmpty()) return {};
    const QString folder = ShellDefaults::showFolder(currentShow_ ? currentShow_() : QString());
    // The dialog belongs to the window in front, which may go while it is up (and take it along).
    QPointer<QFileDialog> dialog = new QFileDialog(WindowPlacement::dialogParent(parent_), chooser.title,
                                                   proposal.isEmpty() ? folder : QDir(folder).filePath(proposal));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(chooser.filters);
    dialog->setDefaultSuffix(chooser.defaultSuffix);
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog && !dialog->selectedFiles().isEmpty();
    const QString path = accepted ? dialog->selectedFiles().first() : QString();
    delete dialog.data();
    return path;
}

#include "app/shell/ui/FileDialogs.h"

#include "app/shell/ShellDefaults.h"
#include "app/shell/ui/WindowPlacement.h"
#include "platform/MainThread.h"
#include "platform/ui/FileDialog.h"

#include <QDir>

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
    return FileDialog::run(WindowPlacement::dialogParent(parent_), chooser, save,
                           proposal.isEmpty() ? folder : QDir(folder).filePath(proposal));
}

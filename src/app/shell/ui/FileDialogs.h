#pragma once

#include "app/shell/ShellInterfaces.h"

#include <QPointer>
#include <QWidget>

#include <functional>

// The console's file choosers as standard file dialogs, titled and filtered by the kind of file
// (FileKinds). They belong to the console's window in front (else `parent`) and open in the folder
// of the show that is open (as `currentShow` names it), else in the user's documents or home
// folder (ShellDefaults::showFolder), never in whatever folder the process was started from.
//
// Thread contract: main thread only.
class FileDialogs : public FileChooser {
public:
    explicit FileDialogs(QWidget* parent) : parent_(parent) {}
    void setCurrentShow(std::function<QString()> currentShow) { currentShow_ = std::move(currentShow); }
    QString saveFile(FileKind kind, const QString& proposal) override;
    QString openFile(FileKind kind) override;

private:
    QString choose(const FileKinds::Chooser& chooser, bool save, const QString& proposal);

    QPointer<QWidget> parent_;
    std::function<QString()> currentShow_;
};

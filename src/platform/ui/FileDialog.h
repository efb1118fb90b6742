#pragma once

#include "platform/FileKinds.h"

#include <QString>

class QWidget;

namespace FileDialog {

// Runs the standard file dialog titled and filtered for its kind of file, starting at `start` (a
// folder, or a proposed file in it; empty: the dialog's own choice), and returns the chosen path
// (empty when cancelled). Opening asks for an existing file; saving takes any name and adds the
// kind's extension to a name given without one. The parent may go while the dialog is up and
// take the dialog along: that is a cancel.
QString run(QWidget* parent, const FileKinds::Chooser& chooser, bool save, const QString& start = QString());

}  // namespace FileDialog

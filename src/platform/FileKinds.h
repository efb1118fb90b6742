#pragma once

#include <QString>
#include <QStringList>

// The kinds of file the console's choosers pick, and what each chooser shows for them: its title
// and its name filters, so that the operator always sees what is read or written. The one table
// every file chooser of the console takes its texts from.
enum class FileKind {
    Show,  // "klf2"; opening also reads the first-version "klf"
    Preferences,  // "kpf"
    Cast,  // the players file, "pla"
    ReceiverList,  // receiver IP list, "klp"
    ReceiverCsv,  // receivers imported from a CSV file
    HistoryExport,  // a strip's history: WAV audio with its JPEG picture beside it
    PlayerPicture,  // a player's picture
};

namespace FileKinds {

// What a chooser shows: the window title, the name filters (the first one selected, in the form
// "Name (*.ext *.ext)") and, for a save chooser, the extension added to a name given without one.
struct Chooser {
    QString title;
    QStringList filters;
    QString defaultSuffix;
};

// The chooser that writes a file of that kind (empty title: the console writes none) ...
Chooser save(FileKind kind);
// ... and the one that reads it (empty title: the console reads none).
Chooser open(FileKind kind);

}  // namespace FileKinds

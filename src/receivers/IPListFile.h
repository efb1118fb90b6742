#pragma once

#include "receivers/DeviceIPEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The receiver IP list on disk: IP list files ("klp", an XML property list holding the list as
// "UserIPS" does) and the receiver CSV export of the frequency-planning software (columns "Model"
// and "IP Address").
namespace IPListFile {

inline constexpr const char* kExtension = "klp";

struct ReadResult {
    QList<DeviceIPEntry> entries;
    QStringList problems;  // rows left out, with the reason
};
// Reads an IP list file; nothing (and the reason) when it is not a property-list array or none
// of its rows is a receiver.
std::optional<ReadResult> read(const QString& path, QString* error = nullptr);
// Writes the list atomically as an XML property list.
bool write(const QString& path, const QList<DeviceIPEntry>& list, QString* error = nullptr);

struct CsvImport {
    QList<DeviceIPEntry> entries;  // in file order
    int skipped = 0;  // receiver lines of an unknown model or without a usable address
    qsizetype leftOver = 0;  // usable receiver lines past DeviceIPEntry::kMaxRows, not imported
    QString error;  // set when nothing could be imported at all (no file, no columns)
};
// Reads the CSV text: line ends LF or CRLF, fields separated by ",", double quotes dropped. Takes
// at most DeviceIPEntry::kMaxRows receivers; besides the text it holds little more than them,
// whatever the shape of the file.
CsvImport parseCsv(const QByteArray& text);
CsvImport importCsv(const QString& path);
// The receiver family of a model name of the CSV; nothing for models the console does not serve.
std::optional<quint64> typeForModel(const QString& model);

}  // namespace IPListFile

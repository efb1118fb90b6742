/*
 * Reads and writes the receiver IP list on disk and imports the CSV receiver export. read and
 * write go through PropertyList using DeviceIPEntry's stored form. parseCsv finds the "Model" and
 * "IP Address" columns in the first line and turns each later line into a row, getting the family
 * from typeForModel. importCsv reads the file through ChosenFile and hands the bytes to parseCsv.
 * CSV rows stop at DeviceIPEntry::kMaxRows, and lines not taken are counted as skipped or left
 * over.
 */
#include "IPListFile.h"

#include "platform/ChosenFile.h"
#include "platform/PropertyList.h"

#include <QStringTokenizer>

#include <algorithm>

namespace IPListFile {

namespace {
// CSV files larger than this are no receiver list.
constexpr qint64 kMaxCsvBytes = 16 * 1024 * 1024;
}  // namespace

std::optional<ReadResult> read(const QString& path, QString* error) {
    QString why;
    const auto value = PropertyList::readFile(path, &why);
    if (!value) {
        if (error) *error = why;
        return std::nullopt;
    }
    // A readable file that is not an array is refused outright, not reported row by row.
    if (value->typeId() != QMetaType::QVariantList) {
        if (error) *error = QStringLiteral("the file holds no receiver list");
        return std::nullopt;
    }
    ReadResult result;
    result.entries = DeviceIPEntry::listFromVariant(*value, &result.problems);
    // An empty array reads as an empty list. The read fails only when rows were present and none
    // was usable, and the error then quotes only the first problem.
    if (result.entries.isEmpty() && !result.problems.isEmpty()) {
        if (error) *error = QStringLiteral("no row of the file is a receiver (%1)").arg(result.problems.first());
        return std::nullopt;
    }
    return result;
}

bool write(const QString& path, const QList<DeviceIPEntry>& list, QString* error) {
    return PropertyList::writeFile(path, DeviceIPEntry::listToVariant(list), error);
}

std::optional<quint64> typeForModel(const QString& model) {
    // Tests run in order and the first match wins. "QLXD4" must match the whole name, while the
    // others may appear anywhere, so "AD4Q" gives Axient Digital.
    if (model == QLatin1String("QLXD4")) return WirelessDeviceTypeShureULXD;
    if (model.contains(QLatin1String("AD4D")) || model.contains(QLatin1String("AD4Q")))
        return WirelessDeviceTypeShureAxientDigital;
    if (model.contains(QLatin1String("AXT400"))) return WirelessDeviceTypeShureAxient;
    if (model.contains(QLatin1String("UR4"))) return WirelessDeviceTypeShureUHFR;
    if (model.contains(QLatin1String("ULXD"))) return WirelessDeviceTypeShureULXD;
    return std::nullopt;
}

namespace {
// A field without its double quotes; fields longer than any column name or address are not
// copied (they match nothing).
QString unquoted(QStringView field) {
    constexpr qsizetype kLongestUseful = 256;
    if (field.size() > kLongestUseful) return {};
    // Every double quote is removed, not only the outer pair: "\"IP Address\"" becomes IP Address.
    return field.toString().remove(QLatin1Char('"'));
}
}  // namespace

CsvImport parseCsv(const QByteArray& bytes) {
    CsvImport result;
    QString text = QString::fromUtf8(bytes);
    // Files saved on Windows end their lines in CR LF; the CR is no part of the last field.
    text.remove(QLatin1Char('\r'));
    // Lines and fields are walked as views of the text: no list of them is ever built.
    const qsizetype headerEnd = text.indexOf(QLatin1Char('\n'));
    // Without a line break the text is at most a header, so there is nothing to import.
    if (headerEnd < 0) {
        result.error = QStringLiteral("the file has no receiver lines");
        return result;
    }
    qsizetype modelColumn = -1;
    qsizetype addressColumn = -1;
    qsizetype column = 0;
    // QStringTokenizer keeps empty fields, so ",," still advances the column count. Names are
    // compared untrimmed, and a name found twice keeps its last column.
    for (const QStringView field : QStringTokenizer(QStringView(text).left(headerEnd), u',')) {
        const QString name = unquoted(field);
        if (name == QLatin1String("Model")) modelColumn = column;
        if (name == QLatin1String("IP Address")) addressColumn = column;
        ++column;
    }
    if (modelColumn < 0 || addressColumn < 0) {
        result.error = QStringLiteral("the first line names no \"Model\" and \"IP Address\" columns");
        return result;
    }
    // For example, the header Name,Model,IP Address gives model column 1, address column 2 and
    // last column 2.
    const qsizetype lastColumn = std::max(modelColumn, addressColumn);
    for (const QStringView line : QStringTokenizer(QStringView(text).mid(headerEnd + 1), u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        QStringView model;
        QStringView address;
        qsizetype index = 0;
        for (const QStringView field : QStringTokenizer(line, u',')) {
            if (index == modelColumn) model = field;
            if (index == addressColumn) address = field;
            // The loop stops after the last needed field, so the rest of a long line is not
            // walked.
            if (++index > lastColumn) break;
        }
        // A line that ends before the last needed column is skipped; under the header above,
        // A,AD4Q is such a line.
        if (index <= lastColumn) {
            ++result.skipped;
            continue;
        }
        const auto type = typeForModel(unquoted(model));
        // Only the address is trimmed; the model name must match as written.
        const auto entry = type ? DeviceIPEntry::make(unquoted(address).trimmed(), qint64(*type)) : std::nullopt;
        if (!entry) {
            ++result.skipped;
            continue;
        }
        // Past the cap, usable lines go to leftOver while unusable ones still count as skipped.
        if (result.entries.size() == DeviceIPEntry::kMaxRows) {
            ++result.leftOver;
            continue;
        }
        result.entries.append(*entry);
    }
    return result;
}

CsvImport importCsv(const QString& path) {
    // A large file is read and parsed off the main loop.
    CsvImport result;
    const ChosenFile::Read file =
        ChosenFile::readOffMainLoopWhenLarge(path, kMaxCsvBytes, [&result](const ChosenFile::Read& read) {
            // The callback fills result by reference, and only when the read succeeded.
            if (read.ok()) result = parseCsv(read.bytes);
        });
    // A failed read leaves entries empty and carries the read's error.
    if (!file.ok()) result.error = file.error;
    return result;
}

}  // namespace IPListFile

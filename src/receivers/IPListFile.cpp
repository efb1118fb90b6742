#include "IPListFile.h"

#include "platform/PropertyList.h"

#include <QFile>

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
    if (value->typeId() != QMetaType::QVariantList) {
        if (error) *error = QStringLiteral("the file holds no receiver list");
        return std::nullopt;
    }
    ReadResult result;
    result.entries = DeviceIPEntry::listFromVariant(*value, &result.problems);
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
    if (model == QLatin1String("QLXD4")) return WirelessDeviceTypeShureULXD;
    if (model.contains(QLatin1String("AD4D")) || model.contains(QLatin1String("AD4Q")))
        return WirelessDeviceTypeShureAxientDigital;
    if (model.contains(QLatin1String("AXT400"))) return WirelessDeviceTypeShureAxient;
    if (model.contains(QLatin1String("UR4"))) return WirelessDeviceTypeShureUHFR;
    if (model.contains(QLatin1String("ULXD"))) return WirelessDeviceTypeShureULXD;
    return std::nullopt;
}

CsvImport parseCsv(const QByteArray& bytes) {
    CsvImport result;
    QString text = QString::fromUtf8(bytes);
    // Files saved on Windows end their lines in CR LF; the CR is no part of the last field.
    text.remove(QLatin1Char('\r'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        result.error = QStringLiteral("the file has no receiver lines");
        return result;
    }
    QStringList header = lines[0].split(QLatin1Char(','));
    for (QString& field : header) field.remove(QLatin1Char('"'));
    const qsizetype modelColumn = header.lastIndexOf(QStringLiteral("Model"));
    const qsizetype addressColumn = header.lastIndexOf(QStringLiteral("IP Address"));
    if (modelColumn < 0 || addressColumn < 0) {
        result.error = QStringLiteral("the first line names no \"Model\" and \"IP Address\" columns");
        return result;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty()) continue;
        const QStringList fields = lines[i].split(QLatin1Char(','));
        if (fields.size() <= std::max(modelColumn, addressColumn)) {
            ++result.skipped;
            continue;
        }
        const QString model = QString(fields[modelColumn]).remove(QLatin1Char('"'));
        const QString address = QString(fields[addressColumn]).remove(QLatin1Char('"')).trimmed();
        const auto type = typeForModel(model);
        const auto entry = type ? DeviceIPEntry::make(address, qint64(*type)) : std::nullopt;
        if (!entry) {
            ++result.skipped;
            continue;
        }
        result.entries.append(*entry);
    }
    return result;
}

CsvImport importCsv(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        CsvImport result;
        result.error = file.errorString();
        return result;
    }
    if (file.size() > kMaxCsvBytes) {
        CsvImport result;
        result.error = QStringLiteral("the file is too large for a receiver list");
        return result;
    }
    return parseCsv(file.readAll());
}

}  // namespace IPListFile

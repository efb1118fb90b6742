#pragma once

// The Python station of tools/plist_station: run against a console's link port, and the JSON form
// of the console's own messages to compare with what it decoded.

#include "TestSupport.h"
#include "remote/ChatMessage.h"
#include "remote/KeyedArchiver.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QVariant>

#include <optional>

namespace pliststation {

inline const QDateTime kReferenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// The station's JSON form of a value (see the script's description).
inline QJsonValue toJson(const QVariant& v) {
    const int type = v.typeId();
    if (!v.isValid()) return QJsonValue::Null;
    if (type == qMetaTypeId<NumberKeyedDictionary>()) {
        const auto d = v.value<NumberKeyedDictionary>();
        if (d.entries.isEmpty()) return QJsonObject();
        QJsonObject entries;
        for (auto it = d.entries.begin(); it != d.entries.end(); ++it)
            entries.insert(QString::number(it.key()), toJson(it.value()));
        return QJsonObject{{"$numberKeys", entries}};
    }
    if (type == qMetaTypeId<KeyedOrderedSet>())
        return QJsonObject{{"$orderedSet", toJson(v.value<KeyedOrderedSet>().items)}};
    if (type == qMetaTypeId<ChatMessage>()) {
        const auto m = v.value<ChatMessage>();
        return QJsonObject{{"$class", "ChatMessage"},
                           {"sender", m.sender()},
                           {"recipient", m.recipient()},
                           {"message", m.message()},
                           {"messageType", qint64(m.messageType())},
                           {"date", toJson(m.date())}};
    }
    switch (type) {
        case QMetaType::QVariantMap: {
            QJsonObject o;
            const QVariantMap map = v.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) o.insert(it.key(), toJson(it.value()));
            return o;
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            QJsonArray a;
            for (const QVariant& item : v.toList()) a.append(toJson(item));
            return a;
        }
        case QMetaType::QByteArray: return QJsonObject{{"$data", QString::fromLatin1(v.toByteArray().toBase64())}};
        case QMetaType::QDateTime: {
            const QDateTime date = v.toDateTime();
            if (!date.isValid()) return QJsonValue::Null;
            return QJsonObject{{"$date_ms", kReferenceDate.msecsTo(date)}};
        }
        case QMetaType::Bool: return v.toBool();
        case QMetaType::QString: return v.toString();
        case QMetaType::Double:
        case QMetaType::Float: return v.toDouble();
        default: return v.toLongLong();
    }
}

// JSON as it reads back from text, so that numbers compare the same on both sides.
inline QJsonArray normalised(const QJsonArray& array) {
    return QJsonDocument::fromJson(QJsonDocument(array).toJson()).array();
}

// Runs the station: it connects from `source` to the port, takes the slot and reads the initial
// data; its JSON output, or nothing (with the reason in *error).
inline std::optional<QJsonObject> run(quint16 port, const QString& source, int slot, QString* error) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        *error = "python3 is needed (scripts/install-deps)";
        return std::nullopt;
    }
    QProcess station;
    station.start(python, {QStringLiteral(KELMORA_SOURCE_DIR "/tools/plist_station/plist_station.py"), "--port",
                           QString::number(port), "--source", source, "--slot", QString::number(slot)});
    if (!station.waitForStarted(30000) ||
        !kelmora::test::waitUntil([&] { return station.state() == QProcess::NotRunning; })) {
        *error = "the station did not run";
        return std::nullopt;
    }
    if (station.exitStatus() != QProcess::NormalExit || station.exitCode() != 0) {
        *error = QString::fromUtf8(station.readAllStandardError());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(station.readAllStandardOutput(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    return document.object();
}

// The console's messages in the station's JSON form, as read back from text.
inline QJsonArray expectedJson(const QList<QVariantMap>& messages) {
    QJsonArray expected;
    for (const QVariantMap& m : messages) expected.append(toJson(m));
    return normalised(expected);
}

}  // namespace pliststation

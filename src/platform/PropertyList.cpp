#include "PropertyList.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>

namespace PropertyList {
namespace {

constexpr int kMaxDepth = 256;

struct PlistDeleter {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant toVariant(plist_t node, int depth, bool* ok) {
    if (depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // libplist keeps every integer as 64 bits; negative numbers are their two's complement.
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        // Read with its length: a string may hold NUL bytes, on which the copying getter aborts.
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        return QVariant(s ? QString::fromUtf8(s, static_cast<qsizetype>(len)) : QString());
    }
    case PLIST_KEY: {
        char* s = nullptr;
        plist_get_key_val(node, &s);
        QString str = s ? QString::fromUtf8(s) : QString();
        std::free(s);
        return QVariant(str);
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray bytes(d, static_cast<qsizetype>(len));
        std::free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The seconds come truncated toward zero and the microseconds as a magnitude, so before
        // the reference date the fraction counts backwards.
        const qint64 fractionMs = (sec < 0 ? -1 : 1) * static_cast<qint64>(usec / 1000);
        const qint64 ms = (static_cast<qint64>(sec) + kReferenceDateOffset) * 1000 + fractionMs;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) {
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, ok));
            if (!*ok) return {};
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) return QVariant(map);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            QVariant v = toVariant(value, depth + 1, ok);
            map.insert(key ? QString::fromUtf8(key) : QString(), v);
            std::free(key);
            if (!*ok) break;
        }
        std::free(it);
        if (!*ok) return {};
        return QVariant(map);
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        QVariantMap m;
        m.insert(QStringLiteral("CF$UID"), static_cast<qint64>(u));
        return QVariant(m);
    }
    default:
        *ok = false;
        return {};
    }
}

plist_t fromVariant(const QVariant& v, int depth, QString* error) {
    if (depth > kMaxDepth) {
        if (error) *error = QStringLiteral("value nested too deeply");
        return nullptr;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return plist_new_uint(v.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double:
        return plist_new_real(v.toDouble());
    case QMetaType::QString:
        return plist_new_string(v.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
        const qint64 sec = static_cast<qint64>(std::floor(static_cast<double>(ms) / 1000.0));
        const qint64 usec = (ms - sec * 1000) * 1000;
        return plist_new_date(static_cast<int32_t>(sec), static_cast<int32_t>(usec));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t arr = plist_new_array();
        for (const QVariant& item : v.toList()) {
            plist_t child = fromVariant(item, depth + 1, error);
            if (!child) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, child);
        }
        return arr;
    }
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            plist_t child = fromVariant(it.value(), depth + 1, error);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), child);
        }
        return dict;
    }
    default:
        if (error) *error = QStringLiteral("value of type %1 has no property-list form").arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
        return nullptr;
    }
}

}  // namespace

std::optional<QVariant> fromData(const QByteArray& bytes, QString* error) {
    if (bytes.isEmpty()) {
        if (error) *error = QStringLiteral("empty property list");
        return std::nullopt;
    }
    if (bytes.size() > kMaxBytes) {
        if (error) *error = QStringLiteral("property list larger than %1 bytes").arg(kMaxBytes);
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (plist_is_binary(bytes.constData(), static_cast<uint32_t>(bytes.size()))) {
        plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        // The XML reader wants to see only the document; stray NUL bytes end it early.
        plist_from_xml(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    }
    PlistPtr holder(root);
    if (!root) {
        if (error) *error = QStringLiteral("not a property list");
        return std::nullopt;
    }
    bool ok = true;
    QVariant v = toVariant(root, 0, &ok);
    if (!ok) {
        if (error) *error = QStringLiteral("property list holds an unsupported or too deeply nested value");
        return std::nullopt;
    }
    return v;
}

QByteArray toXml(const QVariant& value, QString* error) {
    PlistPtr root(fromVariant(value, 0, error));
    if (!root) return {};
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    QByteArray out(xml, static_cast<qsizetype>(len));
    std::free(xml);
    return out;
}

QByteArray toBinary(const QVariant& value, QString* error) {
    PlistPtr root(fromVariant(value, 0, error));
    if (!root) return {};
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(root.get(), &bin, &len);
    QByteArray out(bin, static_cast<qsizetype>(len));
    std::free(bin);
    return out;
}

std::optional<QVariant> readFile(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    if (f.size() > kMaxBytes) {
        if (error) *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(kMaxBytes);
        return std::nullopt;
    }
    return fromData(f.readAll(), error);
}

bool writeFile(const QString& path, const QVariant& value, QString* error) {
    const QByteArray xml = toXml(value, error);
    if (xml.isEmpty()) return false;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    if (f.write(xml) != xml.size() || !f.commit()) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool isNumber(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<qint64> toInteger(const QVariant& v) {
    if (!isNumber(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
        return static_cast<qint64>(d);  // truncated toward zero, as NSNumber does
    }
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
    return v.toLongLong();
}

std::optional<double> toReal(const QVariant& v) {
    if (!isNumber(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
    return v.toDouble();
}

std::optional<bool> toBool(const QVariant& v) {
    if (!isNumber(v)) return std::nullopt;
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) return v.toDouble() != 0.0;
    return v.toLongLong() != 0;
}

qint64 integerOr(const QVariant& v, qint64 fallback) { return toInteger(v).value_or(fallback); }
double realOr(const QVariant& v, double fallback) { return toReal(v).value_or(fallback); }
bool boolOr(const QVariant& v, bool fallback) { return toBool(v).value_or(fallback); }
QString stringOr(const QVariant& v, const QString& fallback) {
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
}

}  // namespace PropertyList

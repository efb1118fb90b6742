#include "PropertyList.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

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

quint64 readBigEndian(const uchar* p, int n) {
    quint64 v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The object table of a binary property list, read just far enough to check it before libplist
// parses it. libplist 2.2 stops the program on two kinds of hostile input:
// - a dictionary key holding a NUL character (a failed assertion when the dictionary is walked;
//   string values are read with their length and may hold one);
// - containers nested deeply enough to overflow the stack of its recursive parser.
// Anything else that is malformed is left for the parser to refuse.
class BinaryCheck {
public:
    explicit BinaryCheck(const QByteArray& bytes)
        : data_(reinterpret_cast<const uchar*>(bytes.constData())), size_(static_cast<quint64>(bytes.size())) {}

    // Empty when the document may go to the parser; otherwise why it may not.
    QString problem() {
        constexpr quint64 kTrailer = 32;
        if (size_ < 8 + kTrailer) return {};
        const uchar* trailer = data_ + size_ - kTrailer;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objects_ = readBigEndian(trailer + 8, 8);
        const quint64 top = readBigEndian(trailer + 16, 8);
        table_ = readBigEndian(trailer + 24, 8);
        end_ = size_ - kTrailer;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || table_ > end_) return {};
        if (objects_ > (end_ - table_) / offsetSize_ || top >= objects_) return {};
        if (keyHasNul()) return QStringLiteral("property list holds a dictionary key with a NUL character");
        if (tooDeep(top)) return QStringLiteral("property list nested too deeply");
        return {};
    }

private:
    struct Object {
        int type = -1;
        quint64 count = 0;  // entries (strings: characters) after the header
        quint64 start = 0;  // first byte after the header
    };

    std::optional<Object> object(quint64 index) const {
        const quint64 offset = readBigEndian(data_ + table_ + index * offsetSize_, offsetSize_);
        if (offset >= end_) return std::nullopt;
        Object o;
        o.type = data_[offset] >> 4;
        o.count = data_[offset] & 0x0F;
        o.start = offset + 1;
        if (o.count == 0x0F && (o.type == 0x5 || o.type == 0x6 || o.type == 0xA || o.type == 0xC || o.type == 0xD)) {
            if (o.start >= end_ || (data_[o.start] >> 4) != 0x1) return std::nullopt;
            const int intSize = 1 << (data_[o.start] & 0x0F);
            if (intSize > 8 || o.start + 1 + static_cast<quint64>(intSize) > end_) return std::nullopt;
            o.count = readBigEndian(data_ + o.start + 1, intSize);
            o.start += 1 + static_cast<quint64>(intSize);
        }
        return o;
    }

    bool stringHasNul(quint64 index) const {
        const auto o = object(index);
        if (!o || (o->type != 0x5 && o->type != 0x6)) return false;  // ASCII and UTF-16 strings
        const quint64 unit = o->type == 0x6 ? 2 : 1;
        const quint64 count = std::min(o->count, (end_ - o->start) / unit);
        for (quint64 k = 0; k < count; ++k) {
            const uchar* c = data_ + o->start + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0)) return true;
        }
        return false;
    }

    // Every object used as a dictionary key is checked once.
    bool keyHasNul() const {
        std::vector<bool> isKey(static_cast<size_t>(objects_), false);
        for (quint64 i = 0; i < objects_; ++i) {
            const auto o = object(i);
            if (!o || o->type != 0xD) continue;
            const std::vector<quint64> refs = children(i);
            // Keys come first, then the values; a short table is refused by the parser.
            for (size_t k = 0; k < refs.size() && k < o->count; ++k) isKey[refs[k]] = true;
        }
        for (quint64 i = 0; i < objects_; ++i) {
            if (isKey[i] && stringHasNul(i)) return true;
        }
        return false;
    }

    // Children (object indexes) of a container, or nothing for other objects.
    std::vector<quint64> children(quint64 index) const {
        const auto o = object(index);
        if (!o || (o->type != 0xA && o->type != 0xC && o->type != 0xD)) return {};
        const quint64 refs = o->type == 0xD ? o->count * 2 : o->count;
        if (o->count > end_ || refs > (end_ - o->start) / refSize_) return {};  // the parser refuses it
        std::vector<quint64> out;
        out.reserve(static_cast<size_t>(refs));
        for (quint64 k = 0; k < refs; ++k) {
            const quint64 ref = readBigEndian(data_ + o->start + k * refSize_, refSize_);
            if (ref < objects_) out.push_back(ref);
        }
        return out;
    }

    // Depth-first walk from the top object, without recursion, remembering the height of every
    // finished subtree so that shared objects are walked once. A cycle counts as too deep.
    bool tooDeep(quint64 top) const {
        constexpr int kLimit = 256;
        std::vector<quint16> height(static_cast<size_t>(objects_), 0);  // 0: not finished
        std::vector<bool> onPath(static_cast<size_t>(objects_), false);
        struct Frame {
            quint64 index;
            std::vector<quint64> children;
            size_t next = 0;
            int tallest = 0;
        };
        std::vector<Frame> path;
        path.push_back({top, children(top)});
        onPath[top] = true;
        while (!path.empty()) {
            Frame& f = path.back();
            if (f.next == f.children.size()) {
                const int h = f.tallest + 1;
                height[f.index] = static_cast<quint16>(h);
                onPath[f.index] = false;
                path.pop_back();
                if (!path.empty()) path.back().tallest = std::max(path.back().tallest, h);
                continue;
            }
            const quint64 child = f.children[f.next++];
            if (onPath[child]) return true;
            if (height[child] != 0) {
                if (static_cast<int>(path.size()) + height[child] > kLimit) return true;
                f.tallest = std::max(f.tallest, static_cast<int>(height[child]));
                continue;
            }
            if (static_cast<int>(path.size()) >= kLimit) return true;
            onPath[child] = true;
            path.push_back({child, children(child)});
        }
        return false;
    }

    const uchar* data_;
    quint64 size_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    quint64 objects_ = 0;
    quint64 table_ = 0;
    quint64 end_ = 0;
};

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
        const QString problem = BinaryCheck(bytes).problem();
        if (!problem.isEmpty()) {
            if (error) *error = problem;
            return std::nullopt;
        }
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

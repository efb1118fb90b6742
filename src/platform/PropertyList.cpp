#include "PropertyList.h"

#include "BinaryPlistReader.h"
#include "BinaryPlistWriter.h"
#include "ChosenFile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <plist/plist.h>

#include <QDebug>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <unistd.h>

namespace PropertyList {
namespace {

struct PlistDeleter {
    void operator()(plist_t p) const {
        if (p) plist_free(p);
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

plist_t fromVariant(const QVariant& v, int depth, QString* error) {
    if (depth > kMaxDepth) {
        if (error) *error = QStringLiteral("value nested too deeply");
        return nullptr;
    }
    switch (v.typeId()) {
        case QMetaType::Bool: return plist_new_bool(v.toBool() ? 1 : 0);
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar: return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: return plist_new_uint(v.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double: return plist_new_real(v.toDouble());
        case QMetaType::QString: return plist_new_string(v.toString().toUtf8().constData());
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
        }
        case QMetaType::QDateTime: {
            const qint64 ms = v.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000;
            qint64 sec = static_cast<qint64>(std::floor(static_cast<double>(ms) / 1000.0));
            qint64 usec = (ms - sec * 1000) * 1000;
            // libplist keeps seconds in 32 bits (1932-12-13 to 2069-01-19);
            // dates beyond are written as the nearest end of that range rather than wrapped around.
            if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
                sec = std::clamp<qint64>(sec, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
                usec = 0;
            }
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
            if (error)
                *error = QStringLiteral("value of type %1 has no property-list form")
                             .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
            return nullptr;
    }
}

// The same conversion for our own binary writer: integers keep their width and sign, reals stay
// 8-byte doubles, dates keep their milliseconds (see BinaryPlistWriter).
std::optional<BinaryPlistWriter::Ref> toBinaryObject(BinaryPlistWriter& w, const QVariant& v, int depth,
                                                     QString* error) {
    if (depth > kMaxDepth) {
        if (error) *error = QStringLiteral("value nested too deeply");
        return std::nullopt;
    }
    switch (v.typeId()) {
        case QMetaType::Bool: return w.addBool(v.toBool());
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Char:
        case QMetaType::SChar: return w.addInteger(v.toLongLong());
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: return w.addUnsigned(v.toULongLong());
        case QMetaType::Float:
        case QMetaType::Double: return w.addReal(v.toDouble());
        case QMetaType::QString: return w.addString(v.toString());
        case QMetaType::QByteArray: return w.addData(v.toByteArray());
        case QMetaType::QDateTime: {
            const double ms = static_cast<double>(v.toDateTime().toMSecsSinceEpoch() - kReferenceDateOffset * 1000);
            // What the readers take back: dates beyond it are written as the nearest end.
            return w.addDate(std::clamp(ms / 1000.0, -kMaxDateSeconds, kMaxDateSeconds));
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            std::vector<BinaryPlistWriter::Ref> members;
            for (const QVariant& item : v.toList()) {
                const auto child = toBinaryObject(w, item, depth + 1, error);
                if (!child) return std::nullopt;
                members.push_back(*child);
            }
            return w.addArray(members);
        }
        case QMetaType::QVariantMap: {
            std::vector<std::pair<BinaryPlistWriter::Ref, BinaryPlistWriter::Ref>> entries;
            const QVariantMap m = v.toMap();
            for (auto it = m.cbegin(); it != m.cend(); ++it) {
                const BinaryPlistWriter::Ref key = w.addString(it.key());
                const auto child = toBinaryObject(w, it.value(), depth + 1, error);
                if (!child) return std::nullopt;
                entries.emplace_back(key, *child);
            }
            return w.addDict(entries);
        }
        default:
            if (error)
                *error = QStringLiteral("value of type %1 has no property-list form")
                             .arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"));
            return std::nullopt;
    }
}

// What one document may expand to. Shared objects of a binary property list count at every use,
// so a few hundred bytes that refer to the same arrays over and over cannot grow into billions
// of values; the budget grows with the document, up to fixed ceilings.
struct Budget {
    quint64 values = 0;  // values, dictionary keys included
    quint64 units = 0;  // bytes of data, characters of strings and keys
};

// A document written without sharing holds fewer values than bytes (every value or key takes a
// reference of at least one byte), and strings and data no longer than itself; eight times that
// leaves room for writers that share containers.
Budget budgetFor(qsizetype size) {
    const quint64 scaled = 8 * static_cast<quint64>(size);
    return {std::clamp<quint64>(scaled, quint64{1} << 16, kMaxValues),
            std::clamp<quint64>(scaled, quint64{1} << 20, 4 * static_cast<quint64>(kMaxBytes))};
}

bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// An empty string read is empty, not null: callers take a null string for a missing value.
QString emptyString() { return QString(""); }

QString tooManyValues() { return QStringLiteral("property list expands to too many values"); }
QString tooMuchText() { return QStringLiteral("property list expands to too much text and data"); }
QString tooDeep() { return QStringLiteral("property list nested more than %1 deep").arg(kMaxDepth); }

// What both readers share: the budget the document may still spend, and why it was refused.
class BoundedConversion {
protected:
    explicit BoundedConversion(Budget budget) : budget_(budget) {}

    bool refuse(const QString& text) {
        error_ = text;
        return false;
    }

    // Spends values and units of the budget; refuses the document when either would run out.
    bool take(quint64 values, quint64 units) {
        if (values > budget_.values) return refuse(tooManyValues());
        if (units > budget_.units) return refuse(tooMuchText());
        budget_.values -= values;
        budget_.units -= units;
        return true;
    }

    Budget budget_;
    QString error_;
};

// Turns the object graph of a binary property list into values. An object referred to from
// several places is converted once and its value shared (Qt containers share their data), but
// it counts against the budget at every use, with its whole subtree, and its height counts
// against the depth at every place it is used. An object that contains itself is refused.
class BinaryConverter : private BoundedConversion {
public:
    BinaryConverter(const BinaryPlistReader& plist, Budget budget)
        : BoundedConversion(budget), plist_(plist), memo_(plist.objectCount()) {}

    std::optional<QVariant> convert(QString* error) {
        QVariant v;
        if (!value(plist_.topObject(), 0, &v)) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return v;
    }

private:
    using Kind = BinaryPlistReader::Kind;
    enum class State : std::uint8_t { New, Open, Done };
    struct Memo {
        State state = State::New;
        int height = 0;  // levels below the object
        quint64 values = 0;  // values in the object's subtree, itself included
        quint64 units = 0;
        QVariant value;
    };

    bool value(std::uint32_t i, int depth, QVariant* out) {
        if (i == BinaryPlistReader::kInvalid) return refuse(QStringLiteral("property list refers to a missing object"));
        if (depth > kMaxDepth) return refuse(tooDeep());
        Memo& m = memo_[i];
        if (m.state == State::Open) return refuse(QStringLiteral("property list contains itself"));
        if (m.state == State::Done) {
            if (depth + m.height > kMaxDepth) return refuse(tooDeep());
            if (!take(m.values, m.units)) return false;
            *out = m.value;
            return true;
        }
        const Budget before = budget_;
        if (!take(1, 0)) return false;
        m.state = State::Open;
        int height = 0;
        if (!convertObject(i, depth, &height, out)) return false;
        m.state = State::Done;
        m.height = height;
        m.values = before.values - budget_.values;
        m.units = before.units - budget_.units;
        m.value = *out;
        return true;
    }

    bool convertObject(std::uint32_t i, int depth, int* height, QVariant* out) {
        switch (plist_.kind(i)) {
            case Kind::Bool: *out = QVariant(plist_.boolValue(i)); return true;
            case Kind::Integer:
                // Unsigned values above the signed range keep their bits, as every integer is qint64.
                *out = QVariant(static_cast<qint64>(plist_.integerValue(i)));
                return true;
            case Kind::Real: *out = QVariant(plist_.realValue(i)); return true;
            case Kind::Date: {
                const auto date = dateFromReferenceSeconds(plist_.realValue(i));
                if (!date) return refuse(QStringLiteral("property list holds a date out of range"));
                *out = QVariant(*date);
                return true;
            }
            case Kind::Data:
                if (!take(0, plist_.count(i))) return false;
                *out = QVariant(plist_.dataValue(i));
                return true;
            case Kind::String: {
                if (!take(0, plist_.count(i))) return false;
                *out = QVariant(stringOf(i));
                return true;
            }
            case Kind::Uid:
                *out = QVariant(QVariantMap{{QStringLiteral("CF$UID"), static_cast<qint64>(plist_.uidValue(i))}});
                return true;
            case Kind::Array:
            case Kind::Set: {
                const std::uint32_t n = plist_.count(i);
                if (n > budget_.values) return refuse(tooManyValues());
                QVariantList list;
                list.reserve(static_cast<qsizetype>(n));
                for (std::uint32_t k = 0; k < n; ++k) {
                    QVariant item;
                    if (!value(plist_.member(i, k), depth + 1, &item)) return false;
                    *height = std::max(*height, 1 + memo_[plist_.member(i, k)].height);
                    list.append(std::move(item));
                }
                *out = QVariant(list);
                return true;
            }
            case Kind::Dict: {
                const std::uint32_t n = plist_.count(i);
                if (n > budget_.values / 2) return refuse(tooManyValues());
                QVariantMap map;
                for (std::uint32_t k = 0; k < n; ++k) {
                    const std::uint32_t keyRef = plist_.dictKey(i, k);
                    if (keyRef != BinaryPlistReader::kInvalid && plist_.kind(keyRef) != Kind::String)
                        return refuse(QStringLiteral("property list has a dictionary key that is not a string"));
                    QVariant key;
                    QVariant item;
                    if (!value(keyRef, depth + 1, &key) || !value(plist_.dictValue(i, k), depth + 1, &item))
                        return false;
                    *height = std::max(*height, 1 + memo_[plist_.dictValue(i, k)].height);
                    map.insert(key.toString(), item);
                }
                *out = QVariant(map);
                return true;
            }
            case Kind::Null: break;
        }
        return refuse(QStringLiteral("property list holds an unsupported %1 value")
                          .arg(QLatin1String(BinaryPlistReader::kindName(plist_.kind(i)))));
    }

    // Single-byte strings are ASCII when CoreFoundation writes them; other writers have put UTF-8
    // there, which is what such bytes are read as.
    QString stringOf(std::uint32_t i) const {
        QString s = plist_.stringValue(i);
        if (s.isNull()) return emptyString();
        if (plist_.isUtf16String(i)) return s;
        const bool ascii = std::all_of(s.cbegin(), s.cend(), [](QChar c) { return c.unicode() < 0x80; });
        return ascii ? s : QString::fromUtf8(s.toLatin1());
    }

    const BinaryPlistReader& plist_;
    std::vector<Memo> memo_;
};

std::optional<QVariant> readBinary(const QByteArray& bytes, QString* error) {
    BinaryPlistReader plist;
    BinaryPlistReader::Limits limits;
    limits.maxBytes = kMaxBytes;
    limits.maxObjects = static_cast<std::uint32_t>(kMaxValues);
    QString problem;
    if (!plist.parse(bytes, limits, &problem)) {
        fail(error, problem);
        return std::nullopt;
    }
    return BinaryConverter(plist, budgetFor(bytes.size())).convert(error);
}

// XML 1.0 cannot hold some characters that strings of property lists may hold, and other
// writers (libplist's among them) put them in raw: control characters other than tab and line
// feed, and U+FFFE and U+FFFF. An XML reader also turns a carriage return in text into a line
// feed. Before the document goes to the XML reader, each of these becomes a stand-in from
// U+FDD0..U+FDEF, noncharacters that Unicode keeps for such internal use, and text read back
// turns them into what they stood for. Carriage returns are kept only in the text of <string>
// and <key>; elsewhere (line ends between elements) they are what XML makes of them. Should the
// document hold a stand-in or U+10FFFF itself, that character is kept by putting U+10FFFF
// before it.
constexpr char16_t kStandIn = 0xFDD0;  // + control character; U+FFFE and U+FFFF take the slots of tab and line feed
constexpr char16_t kStandInLast = 0xFDEF;
constexpr char32_t kKeepNext = 0x10FFFF;

bool isAsciiCompatible(const QByteArray& bytes) {
    if (bytes.size() >= 2) {
        const auto b0 = static_cast<uchar>(bytes[0]), b1 = static_cast<uchar>(bytes[1]);
        if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE) || b0 == 0 || b1 == 0) return false;
    }
    // A declared encoding other than UTF-8 (or ASCII) is left to the XML reader.
    if (bytes.startsWith("<?xml")) {
        const qsizetype close = bytes.indexOf("?>");
        const QByteArray declaration = bytes.left(close < 0 ? 0 : close).toLower();
        const qsizetype at = declaration.indexOf("encoding");
        if (at >= 0) {
            const QByteArray rest = declaration.mid(at);
            return rest.contains("utf-8") || rest.contains("utf8") || rest.contains("ascii");
        }
    }
    return true;
}

class StandIns {
public:
    explicit StandIns(const QByteArray& bytes)
        : p_(reinterpret_cast<const uchar*>(bytes.constData())), n_(bytes.size()) {}

    // The document with stand-ins, or nothing when it needs none or must be left alone.
    std::optional<QByteArray> apply() {
        bool needed = false;
        for (qsizetype i = 0; i < n_ && !needed; ++i) {
            const uchar c = p_[i];
            needed = (c < 0x20 && c != '\t' && c != '\n') ||
                     (c == 0xEF && i + 2 < n_ && p_[i + 1] == 0xBF && (p_[i + 2] == 0xBE || p_[i + 2] == 0xBF));
        }
        if (!needed) return std::nullopt;
        out_.reserve(n_ + n_ / 8);
        bool inText = false;  // in the text of <string> or <key>
        qsizetype i = 0;
        while (i < n_) {
            if (p_[i] != '<') {
                i = copyByte(i, inText);
                continue;
            }
            if (startsWith(i, "<!--")) {
                i = copyUntil(i, "-->", false);
            } else if (startsWith(i, "<![CDATA[")) {
                i = copyUntil(i, "]]>", inText);
            } else {
                const qsizetype start = i;
                i = copyUntil(i, ">", false);
                inText = isTextElementStart(start, i);
            }
        }
        if (!changed_) return std::nullopt;
        return out_;
    }

private:
    bool startsWith(qsizetype i, const char* s) const {
        const auto len = static_cast<qsizetype>(std::strlen(s));
        return i + len <= n_ && std::memcmp(p_ + i, s, static_cast<size_t>(len)) == 0;
    }

    void appendStandIn(int slot) {
        out_.append(static_cast<char>(0xEF)).append(static_cast<char>(0xB7)).append(static_cast<char>(0x90 + slot));
        changed_ = true;
    }

    // Copies the character at i, or its stand-in; returns where the next one starts.
    qsizetype copyByte(qsizetype i, bool keepCarriageReturn) {
        const uchar c = p_[i];
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c == '\r' && keepCarriageReturn)) {
            appendStandIn(c);
            return i + 1;
        }
        if (c == 0xEF && i + 2 < n_ && p_[i + 1] == 0xBF && (p_[i + 2] == 0xBE || p_[i + 2] == 0xBF)) {
            appendStandIn(p_[i + 2] == 0xBE ? '\t' : '\n');
            return i + 3;
        }
        const bool isStandIn = c == 0xEF && i + 2 < n_ && p_[i + 1] == 0xB7 && p_[i + 2] >= 0x90 && p_[i + 2] <= 0xAF;
        const bool isKeepNext = c == 0xF4 && i + 3 < n_ && p_[i + 1] == 0x8F && p_[i + 2] == 0xBF && p_[i + 3] == 0xBF;
        if (isStandIn || isKeepNext) {
            out_.append("\xF4\x8F\xBF\xBF");  // U+10FFFF: the next character is itself
            changed_ = true;
        }
        out_.append(static_cast<char>(c));
        return i + 1;
    }

    // Copies from i through the end marker (or to the end of the document).
    qsizetype copyUntil(qsizetype i, const char* end, bool keepCarriageReturn) {
        const auto len = static_cast<qsizetype>(std::strlen(end));
        while (i < n_) {
            if (startsWith(i, end)) {
                out_.append(reinterpret_cast<const char*>(p_ + i), len);
                return i + len;
            }
            i = copyByte(i, keepCarriageReturn);
        }
        return i;
    }

    // True when the tag in [start, end) is <string> or <key> (not empty-element tags).
    bool isTextElementStart(qsizetype start, qsizetype end) const {
        auto is = [&](const char* tag) {
            const auto len = static_cast<qsizetype>(std::strlen(tag));
            if (end - start < len + 2 || std::memcmp(p_ + start + 1, tag, static_cast<size_t>(len)) != 0) return false;
            const uchar next = p_[start + 1 + len];
            return (next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r') && p_[end - 2] != '/';
        };
        return is("string") || is("key");
    }

    const uchar* p_;
    qsizetype n_;
    QByteArray out_;
    bool changed_ = false;
};

QByteArray withStandIns(const QByteArray& bytes, bool* mapped) {
    *mapped = false;
    if (!isAsciiCompatible(bytes)) return bytes;
    auto out = StandIns(bytes).apply();
    if (!out) return bytes;
    *mapped = true;
    return *out;
}

QString withoutStandIns(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u >= kStandIn && u <= kStandInLast) {
            const int slot = u - kStandIn;
            out.append(slot == '\t' ? QChar(0xFFFE) : slot == '\n' ? QChar(0xFFFF) : QChar(slot));
        } else if (QChar::isHighSurrogate(u) && i + 2 < text.size() &&
                   QChar::surrogateToUcs4(u, text[i + 1].unicode()) == kKeepNext) {
            // The character after it is kept as it is (a stand-in, or U+10FFFF as a pair).
            i += 2;
            out.append(text[i]);
            if (text[i].isHighSurrogate() && i + 1 < text.size()) out.append(text[++i]);
        } else {
            out.append(QChar(u));
        }
    }
    return out;
}

// Reads an XML property list: <plist> (or a bare value) holding one value of dict, array,
// string, integer, real, true, false, data (base64), date (ISO 8601, UTC) with <key> before each
// dictionary value. The XML reader works without recursion; containers are kept on an explicit
// stack, at most kMaxDepth deep. A document type is allowed, entity declarations are not
// (nothing is expanded), and whatever follows the closing </plist> is not read.
class XmlConverter : private BoundedConversion {
public:
    XmlConverter(const QByteArray& bytes, Budget budget) : BoundedConversion(budget) {
        xml_.addData(withStandIns(bytes, &mapped_));
        xml_.setNamespaceProcessing(false);
    }

    std::optional<QVariant> convert(QString* error) {
        if (!run()) {
            if (error) *error = error_;
            return std::nullopt;
        }
        return root_;
    }

private:
    struct Frame {
        bool isDict = false;
        QVariantList list;
        QVariantMap map;
        QString key;
        bool haveKey = false;
    };

    bool refuseAtLine(const QString& text) {
        return refuse(QStringLiteral("%1 (line %2)").arg(text).arg(xml_.lineNumber()));
    }

    QString text(QStringView raw) const { return mapped_ ? withoutStandIns(raw.toString()) : raw.toString(); }
    bool isBlank(QStringView raw) const { return text(raw).trimmed().isEmpty(); }

    bool run() {
        bool inPlist = false;
        while (!xml_.atEnd()) {
            switch (xml_.readNext()) {
                case QXmlStreamReader::DTD:
                    if (!xml_.entityDeclarations().isEmpty())
                        return refuseAtLine(QStringLiteral("property list declares entities"));
                    break;
                case QXmlStreamReader::Characters:
                    if (!isBlank(xml_.text()))
                        return refuseAtLine(QStringLiteral("property list has text outside a value"));
                    break;
                case QXmlStreamReader::EntityReference:
                    return refuseAtLine(QStringLiteral("property list refers to an entity"));
                case QXmlStreamReader::StartElement: {
                    const QStringView name = xml_.qualifiedName();
                    if (name == u"plist") {
                        if (inPlist || haveRoot_ || !stack_.empty())
                            return refuseAtLine(QStringLiteral("misplaced <plist>"));
                        inPlist = true;
                        sawPlist_ = true;
                        break;
                    }
                    if (!startValue(name)) return false;
                    if (finished()) return true;
                    break;
                }
                case QXmlStreamReader::EndElement: {
                    if (xml_.qualifiedName() == u"plist") {
                        if (!haveRoot_) return refuse(QStringLiteral("empty property list"));
                        return true;  // what follows is not read
                    }
                    // Only containers end here; scalars are read whole when they start.
                    Frame f = std::move(stack_.back());
                    stack_.pop_back();
                    if (f.haveKey) return refuseAtLine(QStringLiteral("dictionary key without a value"));
                    if (!add(f.isDict ? QVariant(f.map) : QVariant(f.list))) return false;
                    if (finished()) return true;
                    break;
                }
                default:  // document start and end, comments, processing instructions
                    break;
            }
        }
        if (xml_.hasError()) return refuseAtLine(QStringLiteral("not a property list: %1").arg(xml_.errorString()));
        return refuse(QStringLiteral("not a property list: no value"));
    }

    // A bare value without <plist> around it is finished when it closes.
    bool finished() const { return haveRoot_ && !sawPlist_; }

    bool startValue(QStringView name) {
        if (haveRoot_) return refuseAtLine(QStringLiteral("property list holds more than one value"));
        Frame* parent = stack_.empty() ? nullptr : &stack_.back();
        if (name == u"key") {
            if (!parent || !parent->isDict || parent->haveKey) return refuseAtLine(QStringLiteral("misplaced <key>"));
            QString key;
            if (!elementText(&key) || !take(1, static_cast<quint64>(key.size()))) return false;
            parent->key = std::move(key);
            parent->haveKey = true;
            return true;
        }
        if (parent && parent->isDict && !parent->haveKey)
            return refuseAtLine(QStringLiteral("dictionary value without a key"));
        if (stack_.size() > static_cast<size_t>(kMaxDepth)) return refuse(tooDeep());
        if (!take(1, 0)) return false;
        if (name == u"dict" || name == u"array") {
            stack_.emplace_back();
            stack_.back().isDict = name == u"dict";
            return true;
        }
        QString content;
        if (!elementText(&content)) return false;
        QVariant v;
        if (name == u"string") {
            if (!take(0, static_cast<quint64>(content.size()))) return false;
            v = QVariant(content);
        } else if (name == u"integer") {
            const auto i = parseInteger(content.trimmed());
            if (!i) return refuseAtLine(QStringLiteral("bad integer \"%1\"").arg(content.left(40)));
            v = QVariant(*i);
        } else if (name == u"real") {
            const auto d = parseReal(content.trimmed());
            if (!d) return refuseAtLine(QStringLiteral("bad real \"%1\"").arg(content.left(40)));
            v = QVariant(*d);
        } else if (name == u"true" || name == u"false") {
            if (!content.trimmed().isEmpty()) return refuseAtLine(QStringLiteral("<%1> holds text").arg(name));
            v = QVariant(name == u"true");
        } else if (name == u"data") {
            QByteArray base64 = content.toLatin1();
            base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) return refuseAtLine(QStringLiteral("bad base64 in <data>"));
            if (!take(0, static_cast<quint64>(decoded.decoded.size()))) return false;
            v = QVariant(decoded.decoded);
        } else if (name == u"date") {
            const auto date = parseDate(content.trimmed());
            if (!date) return refuseAtLine(QStringLiteral("bad date \"%1\"").arg(content.left(40)));
            v = QVariant(*date);
        } else {
            return refuseAtLine(QStringLiteral("unknown element <%1>").arg(name.left(40)));
        }
        return add(std::move(v));
    }

    bool add(QVariant v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            haveRoot_ = true;
            return true;
        }
        Frame& f = stack_.back();
        if (f.isDict) {
            f.map.insert(f.key, v);  // a repeated key keeps the last value
            f.haveKey = false;
        } else {
            f.list.append(std::move(v));
        }
        return true;
    }

    // The text of a value element, which may not hold elements; comments and CDATA are fine.
    bool elementText(QString* out) {
        const QString raw = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError()) return refuseAtLine(QStringLiteral("not a property list: %1").arg(xml_.errorString()));
        *out = mapped_ ? withoutStandIns(raw) : raw;
        if (out->isNull()) *out = emptyString();
        return true;
    }

    // Decimal with an optional sign, or hexadecimal after 0x. Values above the signed range, up
    // to 2^64 - 1, keep their bits as in the binary form.
    static std::optional<qint64> parseInteger(const QString& s) {
        bool ok = false;
        const bool negative = s.startsWith(u'-');
        QStringView digits = QStringView(s).mid(s.startsWith(u'-') || s.startsWith(u'+') ? 1 : 0);
        const bool hex = digits.startsWith(u"0x", Qt::CaseInsensitive);
        if (hex) digits = digits.mid(2);
        if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [hex](QChar c) {
                return c.isDigit() || (hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
            }))
            return std::nullopt;
        const quint64 magnitude = digits.toULongLong(&ok, hex ? 16 : 10);
        if (!ok) return std::nullopt;
        if (!negative) return static_cast<qint64>(magnitude);
        if (magnitude > quint64{1} << 63) return std::nullopt;
        return static_cast<qint64>(0 - magnitude);
    }

    static std::optional<double> parseReal(const QString& s) {
        const QString lower = s.toLower();
        if (lower == u"nan") return std::numeric_limits<double>::quiet_NaN();
        if (lower == u"+infinity" || lower == u"infinity" || lower == u"+inf" || lower == u"inf")
            return std::numeric_limits<double>::infinity();
        if (lower == u"-infinity" || lower == u"-inf") return -std::numeric_limits<double>::infinity();
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (!ok) return std::nullopt;
        return d;
    }

    // 2025-03-07T19:42:05Z, optionally with a fraction of a second; a missing Z still means UTC.
    static std::optional<QDateTime> parseDate(QString s) {
        if (s.endsWith(u'Z')) s.chop(1);
        const qsizetype t = s.indexOf(u'T');
        if (t < 0) return std::nullopt;
        const QDate date = QDate::fromString(s.left(t), Qt::ISODate);
        const QTime time = QTime::fromString(s.mid(t + 1), Qt::ISODateWithMs);
        if (!date.isValid() || !time.isValid()) return std::nullopt;
        return QDateTime(date, time, QTimeZone::utc());
    }

    QXmlStreamReader xml_;
    bool mapped_ = false;
    std::vector<Frame> stack_;
    QVariant root_;
    bool haveRoot_ = false;
    bool sawPlist_ = false;
};

}  // namespace

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) > kMaxDateSeconds) return std::nullopt;
    const qint64 ms = std::llround(seconds * 1000.0) + kReferenceDateOffset * 1000;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

std::optional<QVariant> fromData(const QByteArray& bytes, QString* error) {
    if (bytes.isEmpty()) {
        if (error) *error = QStringLiteral("empty property list");
        return std::nullopt;
    }
    if (bytes.size() > kMaxBytes) {
        if (error) *error = QStringLiteral("property list larger than %1 bytes").arg(kMaxBytes);
        return std::nullopt;
    }
    if (bytes.startsWith("bplist")) return readBinary(bytes, error);
    return XmlConverter(bytes, budgetFor(bytes.size())).convert(error);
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
    BinaryPlistWriter writer;
    const auto top = toBinaryObject(writer, value, 0, error);
    if (!top) return {};
    return writer.finish(*top);
}

std::optional<QVariant> readFile(const QString& path, QString* error) {
    // The path may be one the operator chose: read through the one bounded reader, and a large
    // file both read and decoded off the main loop.
    std::optional<QVariant> value;
    QString why;
    const ChosenFile::Read read =
        ChosenFile::readOffMainLoopWhenLarge(path, kMaxBytes, [&value, &why](const ChosenFile::Read& bytes) {
            if (bytes.ok()) value = fromData(bytes.bytes, &why);
        });
    if (!read.ok()) why = read.error;
    if (!value && error) *error = why;
    return value;
}

bool writeFile(const QString& path, const QVariant& value, QString* error) {
    const QByteArray xml = toXml(value, error);
    if (xml.isEmpty()) return false;
    // What is written must stay readable: the readers take at most kMaxBytes.
    if (xml.size() > kMaxBytes) {
        if (error)
            *error = QStringLiteral("%1 would be %2 bytes, more than the %3 bytes it may have to be read again")
                         .arg(path)
                         .arg(xml.size())
                         .arg(kMaxBytes);
        return false;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    // QSaveFile buffers: a write refused by the disk (full, quota, file-size limit) can surface only at
    // the flush, and a short flush is not always reported by commit(). Check that every byte reached
    // the file and that it is on disk before the rename replaces the old one.
    const bool complete = f.write(xml) == xml.size() && f.flush() && f.size() == xml.size() && ::fsync(f.handle()) == 0;
    if (!complete) {
        if (error) {
            const QString reason =
                f.error() != QFileDevice::NoError ? f.errorString() : QString::fromLocal8Bit(std::strerror(errno));
            *error = QStringLiteral("cannot write %1: %2").arg(path, reason);
        }
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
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
        case QMetaType::Double: return true;
        default: return false;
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
namespace {
std::atomic<qint64> cutTexts{0};
}  // namespace

QString boundedText(const QString& text, qsizetype maxLength) {
    if (text.size() <= maxLength) return text;
    qsizetype length = std::max<qsizetype>(0, maxLength);
    if (length > 0 && text.at(length - 1).isHighSurrogate()) --length;
    return text.left(length);
}

QString stringOr(const QVariant& v, const QString& fallback) {
    if (v.typeId() != QMetaType::QString) return fallback;
    const QString text = v.toString();
    if (text.size() <= kMaxFileTextLength) return text;
    if (cutTexts.fetch_add(1) == 0) {
        qWarning().noquote() << QStringLiteral("A text of %1 characters in a file was cut to %2 (\"%3...\"); "
                                               "longer texts are cut without further notice")
                                    .arg(text.size())
                                    .arg(kMaxFileTextLength)
                                    .arg(boundedText(text, 40));
    }
    return boundedText(text, kMaxFileTextLength);
}

qint64 cutTextCount() { return cutTexts.load(); }

}  // namespace PropertyList

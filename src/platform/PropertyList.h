#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

// Conversion between QVariant values and property lists (XML and binary).
//
// Value kinds: QVariantMap (dict), QVariantList or QStringList (array), QString (string),
// bool (true/false), any integer type (integer, kept as qint64; 64-bit and negative values
// round-trip), float/double (real), QByteArray (data), QDateTime (date). A UID of a binary
// property list reads as the dictionary {"CF$UID": n}, as it is written in XML.
//
// Reading takes outside files (show files, preferences, player files, IP lists) and is bounded:
// binary documents go through BinaryPlistReader, XML documents through QXmlStreamReader, neither
// recursive over the document. Writing goes through libplist.
namespace PropertyList {

// Largest property-list file or message the readers accept.
inline constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
// Deepest nesting of arrays and dictionaries read or written (the top value is at depth 0).
inline constexpr int kMaxDepth = 256;
// Most values one document may expand to, dictionary keys included. An object a binary
// document refers to from several places counts at every place, with all it holds. A document
// gets eight values per byte (at least 2^16) up to this ceiling, and eight characters or data
// bytes per byte (at least 1 MiB, at most 4 * kMaxBytes).
inline constexpr quint64 kMaxValues = quint64{1} << 22;

// Parses an XML or binary property list. Returns nothing (and an error text) when the bytes are
// not a property list or exceed the limits above.
std::optional<QVariant> fromData(const QByteArray& bytes, QString* error = nullptr);

QByteArray toXml(const QVariant& value, QString* error = nullptr);
QByteArray toBinary(const QVariant& value, QString* error = nullptr);

// Reads a property-list file through ChosenFile (a regular file of at most kMaxBytes, opened
// without blocking); a large file is read and decoded off the main loop.
std::optional<QVariant> readFile(const QString& path, QString* error = nullptr);
// Writes an XML property list atomically (a temporary file renamed into place). A document larger
// than kMaxBytes, which no reader would take again, is not written.
bool writeFile(const QString& path, const QVariant& value, QString* error = nullptr);

// Lenient readers: files written on macOS store one key as <integer>, <real> or <true/>
// depending on the version that wrote it, so every number-like kind converts to every other.
std::optional<qint64> toInteger(const QVariant& v);
std::optional<double> toReal(const QVariant& v);
std::optional<bool> toBool(const QVariant& v);
bool isNumber(const QVariant& v);

qint64 integerOr(const QVariant& v, qint64 fallback);
double realOr(const QVariant& v, double fallback);
bool boolOr(const QVariant& v, bool fallback);
// The string, or the fallback when the value is not a string. Every text a show, preferences or
// player file gives (names, notes, comments) is read through here, and one longer than
// kMaxFileTextLength characters is cut to that length (no window shows more): the first cut of
// the run is logged once.
inline constexpr qsizetype kMaxFileTextLength = 4096;
QString stringOr(const QVariant& v, const QString& fallback);
// The text cut to at most `maxLength` UTF-16 units, never between the two halves of a pair.
QString boundedText(const QString& text, qsizetype maxLength);
// Texts cut by stringOr since the process started.
qint64 cutTextCount();

// Seconds between 1970-01-01 and 2001-01-01, the reference date of property-list dates.
inline constexpr qint64 kReferenceDateOffset = 978307200;
// Dates further than this from the reference date (about 300 000 years) are not dates anyone
// stored.
inline constexpr double kMaxDateSeconds = 1e13;

// Seconds since the reference date, as property lists and keyed archives store dates, to a UTC
// date and time with milliseconds. Nothing for seconds that are not finite or beyond
// kMaxDateSeconds.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

}  // namespace PropertyList

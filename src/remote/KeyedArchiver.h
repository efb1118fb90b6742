#pragma once

#include "remote/ChatMessage.h"
#include "remote/KeyedArchive.h"

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// An ordered set (the group lists of "GroupAssignments"): members in order, no duplicates. The
// archive holds each member once: later duplicates are dropped when it is written and when it is
// read.
struct KeyedOrderedSet {
    QVariantList items;
    friend bool operator==(const KeyedOrderedSet& a, const KeyedOrderedSet& b) { return a.items == b.items; }
    friend bool operator!=(const KeyedOrderedSet& a, const KeyedOrderedSet& b) { return !(a == b); }
};
Q_DECLARE_METATYPE(KeyedOrderedSet)

// A dictionary whose keys are integer numbers (the "WirelessInfo" payload).
struct NumberKeyedDictionary {
    QMap<qint64, QVariant> entries;
    friend bool operator==(const NumberKeyedDictionary& a, const NumberKeyedDictionary& b) {
        return a.entries == b.entries;
    }
    friend bool operator!=(const NumberKeyedDictionary& a, const NumberKeyedDictionary& b) { return !(a == b); }
};
Q_DECLARE_METATYPE(NumberKeyedDictionary)

// The client link's message body: a binary-plist keyed archive of one command dictionary
// ({"Command": name, "Value": payload, ...}).
//
// encodeMessage / decodeMessage are the message layer used by the client link server; every
// byte given to decodeMessage is treated as hostile (bounded sizes, counts and depth, checked
// references, a whitelist of classes). A body that does not decode returns nothing and the reason.
//
// Values and how they travel:
//
//   QVariant                          archived as                       class chain
//   QVariantMap, QVariantHash         dictionary, string keys            NSMutableDictionary, NSDictionary, NSObject
//   NumberKeyedDictionary             dictionary, integer keys           NSMutableDictionary, NSDictionary, NSObject
//   QVariantList, QStringList         array                              NSMutableArray, NSArray, NSObject
//   KeyedOrderedSet                   ordered set (NS.object.N)          NSMutableOrderedSet, NSOrderedSet, NSObject
//   QString                           inline string
//   bool                              inline boolean
//   any integer type                  inline integer
//   double, float                     inline real
//   QByteArray                        inline data
//   QDateTime                         date (NS.time)                     NSDate, NSObject
//   ChatMessage                       sender, recipient, message,        ChatMessage, NSObject
//                                     messageType (32-bit), date
//
// Decoding gives the same types back, with every integer as qint64 (an unsigned value above
// the signed range as quint64), every real as double and dates as UTC QDateTime with
// millisecond precision. It also accepts what Apple's archiver writes for the immutable and
// mutable variants of these classes (NSDictionary, NSArray, NSOrderedSet, NSMutableString,
// NSMutableData, bare plist dates). A dictionary with integer keys decodes as
// NumberKeyedDictionary, one with string keys (or none) as QVariantMap; any other class,
// nil inside a collection, a shared object that would expand past the limits, or a cycle is
// refused. ChatMessage decodes its missing date ($null) as an invalid QDateTime.
//
// Equal strings and numbers are stored once in an archive and shared by reference, as Apple's
// archiver does for its constant strings and small numbers; equal ChatMessage values too.
namespace KeyedArchiver {

// Largest body the decoder accepts (a player picture or a full chat history fits easily).
inline constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

struct Limits {
    qsizetype maxBytes = kMaxBodyBytes;
    std::uint32_t maxObjects = 1u << 20;  // objects in the plist's object table
    int maxDepth = 32;  // nesting of collections in the decoded value
    std::uint32_t maxNodes = 1u << 18;  // values in the decoded value, shared objects counted each time
};

// Archives a command dictionary; returns an empty array (and logs why) when a value has a type
// the archive cannot carry (see the table above) or is nested more than 64 deep.
QByteArray encodeMessage(const QVariantMap& command);
// Decodes a body whose root is a dictionary with string keys.
std::optional<QVariantMap> decodeMessage(const QByteArray& body, QString* error = nullptr);

// What a decode did, also when it refused: values resolved into the object graph, and objects
// measured plus values built from the graph. A refusal costs about as much work as the bytes read.
struct DecodeWork {
    std::uint64_t resolved = 0;
    std::uint64_t built = 0;
};

// The same for any root value of the table above.
QByteArray archive(const QVariant& root, QString* error = nullptr);
std::optional<QVariant> unarchive(const QByteArray& body, const Limits& limits, QString* error = nullptr,
                                  DecodeWork* work = nullptr);
inline std::optional<QVariant> unarchive(const QByteArray& body, QString* error = nullptr) {
    return unarchive(body, Limits{}, error);
}

// The message layer's reading of an already resolved graph (the root under "$top"/"root").
std::optional<QVariant> toVariant(const KeyedArchive::Graph& graph, const Limits& limits, QString* error = nullptr);

}  // namespace KeyedArchiver

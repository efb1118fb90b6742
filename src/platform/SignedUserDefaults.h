#pragma once

#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Entries of the user-defaults store that carry a keyed hash (HMAC-SHA256) beside their value, so
// that a value changed outside this store is noticed when it is read.
//
// The value is kept under its own key; its hash under the key followed by kHashSuffix. The hash
// covers the key name and the value's property-list form. The secret is random per installation
// (32 bytes from the system's random source), kept in a file readable only by the user
// (mode 0600), created on first use; nothing is built into the program.
//
// Thread contract: main thread only (as UserDefaults).
class SignedUserDefaults {
public:
    static constexpr int kKeyLength = 32;
    static inline const QString kHashSuffix = QStringLiteral(".hmac");

    // `keyFilePath` is the installation key file; it is created when missing.
    SignedUserDefaults(UserDefaults& defaults, QString keyFilePath);

    // The signed store of this user, over UserDefaults::standard() and standardKeyPath().
    static SignedUserDefaults& standard();
    // $XDG_CONFIG_HOME/kelmora/signing.key
    static QString standardKeyPath();

    // Writes the value and its hash, then synchronises the user defaults. Returns false (and the
    // reason) when the key is unavailable or the store could not be written; nothing is written
    // then.
    bool setValue(const QString& key, const QVariant& value, QString* error = nullptr);
    bool setString(const QString& key, const QString& value, QString* error = nullptr);

    // The value when it exists and its hash verifies; nothing otherwise (missing, tampered value,
    // tampered or missing hash, no key).
    std::optional<QVariant> value(const QString& key) const;
    // As value(), and only when the value is a string.
    std::optional<QString> string(const QString& key) const;

    // Removes the value and its hash (the user defaults are synchronised).
    void remove(const QString& key);

    // The last problem with the key file (unreadable, renamed aside, not creatable); empty when none.
    QString keyError() const { return keyError_; }
    QString keyFilePath() const { return keyPath_; }

private:
    // Loads the key file, creating it when missing. Returns false when no key can be had.
    bool ensureKey() const;
    std::optional<QByteArray> hashOf(const QString& key, const QVariant& value) const;

    UserDefaults& defaults_;
    QString keyPath_;
    mutable QByteArray key_;
    mutable QString keyError_;
};

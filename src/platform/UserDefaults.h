#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

// The user-defaults store: one dictionary kept as an XML property list in
// $XDG_CONFIG_HOME/kelmora/defaults.plist, written atomically.
//
// Changes are held in memory until synchronize() (as on macOS, callers that must not lose a
// value call it). A file that cannot be read is renamed aside, never overwritten, and the
// reason is kept in loadError().
//
// Thread contract: main thread only.
class UserDefaults {
public:
    explicit UserDefaults(QString filePath);

    // The store of this user, created on first use.
    static UserDefaults& standard();
    static QString standardPath();

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void clear();
    QVariantMap dictionaryRepresentation() const { return values_; }

    // Typed readers with the lenient number rules of property lists. A value of the wrong type
    // reads as missing.
    std::optional<qint64> integerForKey(const QString& key) const;
    std::optional<double> doubleForKey(const QString& key) const;
    std::optional<bool> boolForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    std::optional<QVariantList> arrayForKey(const QString& key) const;
    std::optional<QVariantMap> dictionaryForKey(const QString& key) const;
    std::optional<QByteArray> dataForKey(const QString& key) const;

    // Writes the store to disk; returns false (and the reason) when it could not, or when the file
    // would be larger than its reader takes (then the file on disk stays as it was). A large
    // store is encoded and written off the main loop: the loop goes on serving timers and sockets
    // (user input waits) until the file is written.
    bool synchronize(QString* error = nullptr);
    // Re-reads the file, dropping unsaved changes.
    void reload();

    QString filePath() const { return path_; }
    QString loadError() const { return loadError_; }
    bool isDirty() const { return dirty_; }

private:
    QString path_;
    QVariantMap values_;
    QString loadError_;
    bool dirty_ = false;
    // Counts changes, so that a change made while a write was under way keeps the store dirty.
    quint64 changes_ = 0;
    quint64 generation_ = 0;
    std::mutex writeMutex_;
    quint64 writtenGeneration_ = 0;  // guarded by writeMutex_
};

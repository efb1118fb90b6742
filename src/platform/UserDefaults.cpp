#include "UserDefaults.h"

#include "ChosenFile.h"
#include "PlatformLog.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

UserDefaults::UserDefaults(QString filePath) : path_(std::move(filePath)) { reload(); }

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kelmora/defaults.plist");
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults store(standardPath());
    return store;
}

void UserDefaults::reload() {
    values_.clear();
    dirty_ = false;
    loadError_.clear();
    if (!QFileInfo::exists(path_)) return;
    // Read through the bounded reader (a pipe or device in its place is refused, not waited on),
    // here on the spot: nothing else runs yet that the start would hold up.
    QString error;
    std::optional<QVariant> v;
    const ChosenFile::Read file = ChosenFile::read(path_, PropertyList::kMaxBytes);
    if (file.ok()) {
        v = PropertyList::fromData(file.bytes, &error);
    } else {
        error = file.error;
    }
    if (v && v->typeId() == QMetaType::QVariantMap) {
        values_ = v->toMap();
        return;
    }
    if (v) error = QStringLiteral("the top level is not a dictionary");
    // Keep the unreadable file for the user to inspect; start from an empty store.
    const QString aside = path_ + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (QFile::rename(path_, aside)) {
        loadError_ = QStringLiteral("The settings file %1 could not be read (%2). It was moved to %3; the console "
                                    "starts with default settings.")
                         .arg(path_, error, aside);
    } else {
        loadError_ = QStringLiteral("The settings file %1 could not be read (%2), and it could not be moved to %3; "
                                    "the console starts with default settings and will replace it when it stores "
                                    "them.")
                         .arg(path_, error, aside);
    }
    qCWarning(lcPlatform).noquote() << loadError_;
}

QVariant UserDefaults::value(const QString& key) const { return values_.value(key); }
bool UserDefaults::contains(const QString& key) const { return values_.contains(key); }

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    if (!value.isValid()) {
        remove(key);
        return;
    }
    values_.insert(key, value);
    dirty_ = true;
    ++changes_;
}

void UserDefaults::remove(const QString& key) {
    if (values_.remove(key) > 0) {
        dirty_ = true;
        ++changes_;
    }
}

void UserDefaults::clear() {
    values_.clear();
    dirty_ = true;
    ++changes_;
}

std::optional<qint64> UserDefaults::integerForKey(const QString& key) const {
    return PropertyList::toInteger(values_.value(key));
}
std::optional<double> UserDefaults::doubleForKey(const QString& key) const {
    return PropertyList::toReal(values_.value(key));
}
std::optional<bool> UserDefaults::boolForKey(const QString& key) const {
    return PropertyList::toBool(values_.value(key));
}
std::optional<QString> UserDefaults::stringForKey(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}
std::optional<QVariantList> UserDefaults::arrayForKey(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QVariantList && v.typeId() != QMetaType::QStringList) return std::nullopt;
    return v.toList();
}
std::optional<QVariantMap> UserDefaults::dictionaryForKey(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}
std::optional<QByteArray> UserDefaults::dataForKey(const QString& key) const {
    const QVariant v = values_.value(key);
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray();
}

namespace {

// Roughly the bytes a value takes: enough to tell a store of a few kilobytes from one with a cast
// of pictures in it.
qint64 approximateBytes(const QVariant& value, int depth = 0) {
    if (depth > PropertyList::kMaxDepth) return 0;
    switch (value.typeId()) {
        case QMetaType::QByteArray: return value.toByteArray().size();
        case QMetaType::QString: return value.toString().size() * 2;
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            qint64 sum = 0;
            for (const QVariant& v : value.toList()) sum += approximateBytes(v, depth + 1);
            return sum;
        }
        case QMetaType::QVariantMap: {
            qint64 sum = 0;
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                sum += it.key().size() * 2 + approximateBytes(it.value(), depth + 1);
            return sum;
        }
        default: return 16;
    }
}

}  // namespace

bool UserDefaults::synchronize(QString* error) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    const QVariant values(values_);
    const quint64 changes = changes_;
    const quint64 generation = ++generation_;
    bool written = false;
    QString why;
    auto write = [&] {
        // One write at a time, and never an older state over a newer one: a store asked for while
        // a large one was being written (from the event loop kept running meanwhile) may finish
        // first.
        const std::lock_guard<std::mutex> lock(writeMutex_);
        if (generation < writtenGeneration_) {
            written = true;
            return;
        }
        written = PropertyList::writeFile(path_, values, &why);
        if (written) writtenGeneration_ = generation;
    };
    // A large store (a cast with its pictures) is encoded and written off the main loop, which
    // goes on serving timers and sockets meanwhile.
    if (approximateBytes(values) > ChosenFile::kOffLoopBytes) {
        ChosenFile::runOffMainLoop(write);
    } else {
        write();
    }
    if (!written) {
        if (error) *error = why;
        return false;
    }
    if (changes_ == changes) dirty_ = false;
    return true;
}

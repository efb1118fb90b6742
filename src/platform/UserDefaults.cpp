#include "UserDefaults.h"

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
    QString error;
    auto v = PropertyList::readFile(path_, &error);
    if (v && v->typeId() == QMetaType::QVariantMap) {
        values_ = v->toMap();
        return;
    }
    if (v) error = QStringLiteral("the top level is not a dictionary");
    // Keep the unreadable file for the user to inspect; start from an empty store.
    const QString aside = path_ + QStringLiteral(".unreadable-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QFile::rename(path_, aside);
    loadError_ =
        QStringLiteral("The settings file %1 could not be read (%2); it was kept as %3").arg(path_, error, aside);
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
}

void UserDefaults::remove(const QString& key) {
    if (values_.remove(key) > 0) dirty_ = true;
}

void UserDefaults::clear() {
    values_.clear();
    dirty_ = true;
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

bool UserDefaults::synchronize(QString* error) {
    QDir().mkpath(QFileInfo(path_).absolutePath());
    if (!PropertyList::writeFile(path_, QVariant(values_), error)) return false;
    dirty_ = false;
    return true;
}

/*
 * Signs entries of the user-defaults store with HMAC-SHA256 under a per-installation key that is
 * loaded lazily from a file. ensureKey() reads the key file once and caches it in key_. A
 * malformed file is renamed aside, and a missing one is created through a temporary file linked
 * into place, so processes racing to create it end up sharing one key. setValue() computes the
 * hash before touching the store, then writes value and hash together; value() recomputes the hash
 * of the stored value and returns nothing on any mismatch.
 */
#include "SignedUserDefaults.h"

#include "PlatformLog.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads exactly `n` bytes; false on a short read or an error.
bool readAll(int fd, char* out, size_t n) {
    // A zero return (end of file before n bytes) fails the read, as does any error other than
    // EINTR, which is retried.
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::read(fd, out + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// Same loop as readAll for writing: a partial write continues where it stopped, EINTR retries, and
// a zero or negative return fails.
bool writeAll(int fd, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// Reads errno at call time, so it must be called before anything else can change errno;
// createKeyFile restores errno from a saved copy for this reason.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Missing leads ensureKey() to create a key, Malformed to set the file aside and create one, and
// Failed to give up without touching the file.
enum class KeyRead { Ok, Missing, Malformed, Failed };

KeyRead readKeyFile(const QString& path, QByteArray* key, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail with ELOOP when the path is a symbolic link, which is then
    // handled like a malformed key file.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return KeyRead::Missing;
        if (errno == ELOOP) {
            *error = QStringLiteral("the key file %1 is a symbolic link").arg(path);
            return KeyRead::Malformed;
        }
        *error = QStringLiteral("cannot read the key file %1: %2").arg(path, errnoText());
        return KeyRead::Failed;
    }
    struct stat st {};
    KeyRead result = KeyRead::Ok;
    // fstat on the open descriptor checks the very file that is then read; anything but a regular
    // file of exactly kKeyLength bytes, such as a 31- or 33-byte file, is Malformed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != SignedUserDefaults::kKeyLength) {
        *error =
            QStringLiteral("the key file %1 is not a key of %2 bytes").arg(path).arg(SignedUserDefaults::kKeyLength);
        result = KeyRead::Malformed;
    } else {
        QByteArray bytes(SignedUserDefaults::kKeyLength, '\0');
        if (!readAll(fd, bytes.data(), static_cast<size_t>(bytes.size()))) {
            *error = QStringLiteral("cannot read the key file %1: %2").arg(path, errnoText());
            result = KeyRead::Failed;
        } else {
            // A key others can read lets them forge entries: keep it the user's own.
            if ((st.st_mode & 077) != 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
            *key = bytes;
        }
    }
    ::close(fd);
    return result;
}

// Creates the key file with a fresh random key. When another process created it first, its key
// is taken instead, so both sign with the same secret.
KeyRead createKeyFile(const QString& path, QByteArray* key, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes(SignedUserDefaults::kKeyLength, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1) {
        *error = QStringLiteral("the system's random source gave no key");
        return KeyRead::Failed;
    }
    const QByteArray target = QFile::encodeName(path);
    // The process id in the temporary name keeps two processes creating the key at once apart; a
    // leftover from an earlier process with the same id is removed first, so O_EXCL can succeed.
    const QByteArray temp = target + ".new-" + QByteArray::number(static_cast<qint64>(::getpid()));
    ::unlink(temp.constData());
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        *error = QStringLiteral("cannot create the key file %1: %2").arg(path, errnoText());
        return KeyRead::Failed;
    }
    // fsync comes before link, so the key's bytes are on disk before any process can find the file
    // under its final name.
    const bool written = writeAll(fd, bytes.constData(), static_cast<size_t>(bytes.size())) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        *error = QStringLiteral("cannot write the key file %1: %2").arg(path, errnoText());
        ::unlink(temp.constData());
        return KeyRead::Failed;
    }
    // link() never replaces an existing file: the first key written wins.
    const int linked = ::link(temp.constData(), target.constData());
    // Saved because the unlink below may overwrite errno.
    const int linkErrno = errno;
    ::unlink(temp.constData());
    if (linked != 0) {
        // EEXIST means the target already existed; its contents are read back through readKeyFile,
        // with the same checks as any key file.
        if (linkErrno == EEXIST) return readKeyFile(path, key, error);
        errno = linkErrno;
        *error = QStringLiteral("cannot create the key file %1: %2").arg(path, errnoText());
        return KeyRead::Failed;
    }
    *key = bytes;
    return KeyRead::Ok;
}

}  // namespace

SignedUserDefaults::SignedUserDefaults(UserDefaults& defaults, QString keyFilePath)
    : defaults_(defaults), keyPath_(std::move(keyFilePath)) {}

SignedUserDefaults& SignedUserDefaults::standard() {
    // A function-local static, built on the first call over the standard defaults and key path.
    static SignedUserDefaults store(UserDefaults::standard(), standardKeyPath());
    return store;
}

QString SignedUserDefaults::standardKeyPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/kelmora/signing.key");
}

bool SignedUserDefaults::ensureKey() const {
    // The key is cached after the first success; after a failure key_ stays empty, so the next
    // call tries the file again.
    if (!key_.isEmpty()) return true;
    QString error;
    KeyRead r = readKeyFile(keyPath_, &key_, &error);
    if (r == KeyRead::Malformed) {
        // Entries signed with the old key can no longer verify; keep the file for inspection.
        const QString aside = keyPath_ + QStringLiteral(".unreadable-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        // The local date-and-time suffix gives each set-aside file its own name.
        QFile::rename(keyPath_, aside);
        keyError_ = error + QStringLiteral("; it was kept as %1 and a new key was made").arg(aside);
        qCWarning(lcPlatform).noquote() << keyError_;
        // From here the file counts as missing, so the next step creates a fresh key.
        r = KeyRead::Missing;
    }
    if (r == KeyRead::Missing) r = createKeyFile(keyPath_, &key_, &error);
    if (r != KeyRead::Ok) {
        key_.clear();
        keyError_ = error;
        qCWarning(lcPlatform).noquote() << keyError_;
        return false;
    }
    return true;
}

std::optional<QByteArray> SignedUserDefaults::hashOf(const QString& key, const QVariant& value) const {
    if (!ensureKey()) return std::nullopt;
    // The XML property-list form is what gets signed, so the hash depends on the value's kind as
    // well as its content; an empty form leaves the value unsigned.
    const QByteArray form = PropertyList::toXml(value);
    if (form.isEmpty()) return std::nullopt;
    QByteArray message = key.toUtf8();
    // The NUL byte separates the key name from the value form, so the two cannot run into each
    // other in the message.
    message.append('\0');
    message.append(form);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (!HMAC(EVP_sha256(), key_.constData(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()), out,
              &outLen))
        return std::nullopt;
    // With SHA-256, outLen is 32, so every hash stored is 32 bytes.
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(outLen));
}

bool SignedUserDefaults::setValue(const QString& key, const QVariant& value, QString* error) {
    // The hash is made first: when it cannot be made, neither the value nor the hash is written.
    const auto hash = hashOf(key, value);
    if (!hash) {
        // Prefers the recorded key problem as the reason and falls back to a general one.
        if (error) *error = keyError_.isEmpty() ? QStringLiteral("the value cannot be signed") : keyError_;
        return false;
    }
    defaults_.setValue(key, value);
    defaults_.setValue(key + kHashSuffix, *hash);
    return defaults_.synchronize(error);
}

bool SignedUserDefaults::setString(const QString& key, const QString& value, QString* error) {
    return setValue(key, QVariant(value), error);
}

std::optional<QVariant> SignedUserDefaults::value(const QString& key) const {
    if (!defaults_.contains(key)) return std::nullopt;
    // A value without a readable hash entry is treated as absent.
    const auto stored = defaults_.dataForKey(key + kHashSuffix);
    if (!stored) return std::nullopt;
    const QVariant v = defaults_.value(key);
    const auto expected = hashOf(key, v);
    // The length check comes first because CRYPTO_memcmp compares equal-length buffers; its
    // running time does not depend on where the bytes differ.
    if (!expected || expected->size() != stored->size()) return std::nullopt;
    if (CRYPTO_memcmp(expected->constData(), stored->constData(), static_cast<size_t>(stored->size())) != 0)
        return std::nullopt;
    return v;
}

std::optional<QString> SignedUserDefaults::string(const QString& key) const {
    const auto v = value(key);
    // The stored type must be exactly QString; a verified number or data value gives nothing
    // rather than converted text.
    if (!v || v->typeId() != QMetaType::QString) return std::nullopt;
    return v->toString();
}

void SignedUserDefaults::remove(const QString& key) {
    // Both entries are removed; a value left on its own would read as absent anyway, since its
    // hash would be missing.
    defaults_.remove(key);
    defaults_.remove(key + kHashSuffix);
    defaults_.synchronize();
}

#include "app/player/HistoryExport.h"

#include "core/LongAudioRingBuffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HistoryExport {

QString proposedName(const QString& stripName, int audioInput, const QDateTime& now) {
    // "yy" is the calendar year (a week-based year would name 30 December after the next year).
    const QString suffix =
        QStringLiteral("(%1)%2.wav").arg(audioInput + 1).arg(QLocale::c().toString(now, QStringLiteral("ddMMyy_HHmm")));
    const qsizetype room = std::max<qsizetype>(0, 30 - suffix.size());
    return stripName.left(room) + suffix;
}

Stretch markRecording(const LongAudioRingBuffer& recording) {
    const qint64 n = recording.length();
    if (n <= 0) return {};
    // The count first: a block published between the two loads then counts as written after
    // the mark, which at worst silences one block more.
    const qint64 written = recording.written();
    const qint64 end = recording.start();
    return {(end < 0 || end >= n) ? 0 : end, n, written};
}

namespace {

// Samples read, converted and written at a time: the float piece and its 16-bit copy stay in
// the cache, and each write hands the kernel 64 KiB.
constexpr qint64 kPiece = qint64(1) << 15;

// Samples from the start of the stretch that the input may have overwritten since the mark:
// as many as it has written since, plus the block a writer may be storing. Asked after a piece
// was read, so that the count loaded after the samples covers whatever was stored over them
// before they were loaded; the count never wraps, so a writer that went round the whole
// recording meanwhile silences all of it.
qint64 overwritten(const LongAudioRingBuffer& recording, const Stretch& stretch) {
    std::atomic_thread_fence(std::memory_order_acquire);
    const qint64 moved = recording.written() - stretch.written;
    return std::min(stretch.length, moved + LongAudioRingBuffer::kWriterReach);
}

// A piece as 16-bit PCM, in 256-bit vectors on processors that have them (half the
// instructions of the baseline's 128-bit ones for the same piece).
#if defined(__x86_64__) && !defined(KELMORA_SANITIZED)
[[gnu::target_clones("avx2", "default")]]
#endif
void convert(const float* __restrict from, short* __restrict to, qint32 count) {
    for (qint32 i = 0; i < count; ++i) to[i] = toPcm16(from[i]);
}

}  // namespace

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file being written under a temporary name; removed when it goes away unless it was kept.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!name_.isEmpty()) ::unlink(name_.constData());
    }

    // Creates a new file beside `finalPath` under a name of "." and random letters that is no
    // longer (in bytes) than the final name, so that a final name near the file system's limit
    // does not make the temporary one too long. False, and why, when no file could be made.
    bool create(const QString& finalPath, QString* error) {
        const QFileInfo info(finalPath);
        const qsizetype finalLength = QFile::encodeName(info.fileName()).size();
        const qsizetype length = std::clamp<qsizetype>(finalLength, 3, 12);
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 64; ++attempt) {
            QByteArray name(".");
            for (qsizetype i = 1; i < length; ++i)
                name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters - 1))];
            const QByteArray full = QFile::encodeName(info.dir().path()) + '/' + name;
            const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                fd_ = fd;
                name_ = full;
                return true;
            }
            if (errno != EEXIST) {
                *error = systemError(errno);
                return false;
            }
        }
        *error = systemError(EEXIST);
        return false;
    }

    int fd() const { return fd_; }

    // Writes all of `bytes`; false, and why, when the file system took less.
    bool write(const QByteArray& bytes, QString* error) {
        const char* at = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, at, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                *error = systemError(n < 0 ? errno : ENOSPC);
                return false;
            }
            at += n;
            left -= n;
        }
        return true;
    }

    // Flushes the file to the disk and closes it, so that a disk that fills up only now (space
    // is reserved late on some file systems) is noticed before the file takes its final name.
    bool finish(qint64 expectedSize, QString* error) {
        struct stat st {};
        if (::fsync(fd_) != 0 || ::fstat(fd_, &st) != 0) {
            *error = systemError(errno);
            return false;
        }
        if (st.st_size < expectedSize) {
            *error = systemError(ENOSPC);
            return false;
        }
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) {
            *error = systemError(errno);
            return false;
        }
        return true;
    }

    // Gives the file its final name; from then on it is no longer removed.
    bool rename(const QString& finalPath, QString* error) {
        if (::rename(name_.constData(), QFile::encodeName(finalPath).constData()) != 0) {
            *error = systemError(errno);
            return false;
        }
        name_.clear();
        return true;
    }

private:
    int fd_ = -1;
    QByteArray name_;
};

// Refuses a final name that the file system would refuse or that a folder holds, before
// anything is written.
QString checkTarget(const QString& path) {
    const QFileInfo info(path);
    if (QFile::encodeName(info.fileName()).size() > NAME_MAX) return systemError(ENAMETOOLONG);
    if (info.isDir()) return systemError(EISDIR);
    return {};
}

QString writeSound(TemporaryFile& file, const LongAudioRingBuffer& recording, const Stretch& stretch, int rate,
                   Progress* progress) {
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open_fd(file.fd(), SFM_WRITE, &format, SF_FALSE);
    if (!sound) return QString::fromUtf8(sf_strerror(nullptr));
    QString failure;
    const qint64 n = stretch.length;
    std::vector<float> piece(static_cast<std::size_t>(kPiece));
    std::vector<short> pcm(static_cast<std::size_t>(kPiece));
    for (qint64 k = 0; k < n; k += kPiece) {
        if (progress && progress->cancel.load(std::memory_order_relaxed)) {
            failure = QStringLiteral("Cancelled");
            break;
        }
        const auto count = qint32(std::min(kPiece, n - k));
        // A recording switched off or reallocated at another length under the export ends it.
        if (!recording.readSamples((stretch.end + k) % n, piece.data(), count) || recording.length() != n) {
            failure = QStringLiteral("The recording was switched off during the export");
            break;
        }
        convert(piece.data(), pcm.data(), count);
        const qint64 stale = overwritten(recording, stretch);
        if (stale > k) std::fill_n(pcm.begin(), std::min<qint64>(count, stale - k), short(0));
        if (sf_write_short(sound, pcm.data(), count) != count) {
            const int error = errno;
            failure = error ? systemError(error) : QString::fromUtf8(sf_strerror(sound));
            break;
        }
        if (progress) progress->done.store(double(k + count) / double(n));
    }
    if (sf_close(sound) != 0 && failure.isEmpty()) failure = QStringLiteral("The file could not be completed");
    return failure;
}

}  // namespace

QString writeWav(const QString& path, const LongAudioRingBuffer& recording, const Stretch& stretch, int rate,
                 Progress* progress, const QByteArray& jpeg) {
    if (stretch.length <= 0 || recording.length() != stretch.length) return QStringLiteral("There is no recording");
    const bool withPicture = !jpeg.isEmpty();
    const QString picture = picturePath(path);
    QString failure = checkTarget(path);
    if (failure.isEmpty() && withPicture) failure = checkTarget(picture);
    if (!failure.isEmpty()) return failure;

    TemporaryFile sound;
    if (!sound.create(path, &failure)) return failure;
    failure = writeSound(sound, recording, stretch, rate, progress);
    // Two bytes a sample besides the header: less means the disk took less than was written.
    if (failure.isEmpty()) sound.finish(2 * stretch.length, &failure);
    if (!failure.isEmpty()) return failure;

    TemporaryFile image;
    if (withPicture) {
        if (!image.create(picture, &failure) || !image.write(jpeg, &failure) || !image.finish(jpeg.size(), &failure))
            return failure;
        if (!image.rename(picture, &failure)) return failure;
    }
    if (!sound.rename(path, &failure)) {
        // All or nothing: the picture of a sound that could not be written goes too.
        if (withPicture) QFile::remove(picture);
        return failure;
    }
    return {};
}

}  // namespace HistoryExport

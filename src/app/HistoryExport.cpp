#include "app/HistoryExport.h"

#include "core/LongAudioRingBuffer.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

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

QString writeWav(const QString& path, const LongAudioRingBuffer& recording, const Stretch& stretch, int rate,
                 Progress* progress) {
    if (stretch.length <= 0 || recording.length() != stretch.length) return QStringLiteral("There is no recording");
    const QFileInfo info(path);
    const QString temporary = info.dir().filePath(QStringLiteral(".%1.part").arg(info.fileName()));
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QByteArray temporaryName = QFile::encodeName(temporary);
    SNDFILE* file = sf_open(temporaryName.constData(), SFM_WRITE, &format);
    if (!file) {
        const int error = errno;
        const char* reason = sf_strerror(nullptr);
        return error ? QString::fromLocal8Bit(std::strerror(error)) : QString::fromUtf8(reason);
    }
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
        if (sf_write_short(file, pcm.data(), count) != count) {
            failure = QString::fromUtf8(sf_strerror(file));
            break;
        }
        if (progress) progress->done.store(double(k + count) / double(n));
    }
    if (sf_close(file) != 0 && failure.isEmpty()) failure = QStringLiteral("The file could not be completed");
    if (failure.isEmpty()) {
        if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
            failure = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (!failure.isEmpty()) QFile::remove(temporary);
    return failure;
}

}  // namespace HistoryExport

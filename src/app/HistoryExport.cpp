#include "app/HistoryExport.h"

#include "core/LongAudioRingBuffer.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace HistoryExport {

QString proposedName(const QString& stripName, int audioInput, const QDateTime& now) {
    // "yy" is the calendar year (a week-based year would name 30 December after the next year).
    const QString suffix =
        QStringLiteral("(%1)%2.wav").arg(audioInput + 1).arg(QLocale::c().toString(now, QStringLiteral("ddMMyy_HHmm")));
    const qsizetype room = std::max<qsizetype>(0, 30 - suffix.size());
    return stripName.left(room) + suffix;
}

std::vector<std::int16_t> copyRecording(const LongAudioRingBuffer& recording) {
    const qint64 n = recording.length();
    if (n <= 0) return {};
    std::vector<std::int16_t> all(static_cast<std::size_t>(n));
    const qint64 end = recording.start();  // the oldest sample, where the stretch begins
    // Read in pieces, each converted while it is in the cache.
    constexpr qint64 kPiece = qint64(1) << 14;
    std::vector<float> piece(static_cast<std::size_t>(kPiece));
    for (qint64 k = 0; k < n; k += kPiece) {
        const auto count = qint32(std::min(kPiece, n - k));
        if (!recording.readSamples((end + k) % n, piece.data(), count)) return {};
        std::int16_t* out = all.data() + k;
        for (qint32 i = 0; i < count; ++i) out[i] = toPcm16(piece[std::size_t(i)]);
    }
    // Whatever the input wrote since the copy began replaced the oldest samples: silence them,
    // with the block a writer may have been storing at that moment.
    const qint64 moved = ((recording.start() - end) % n + n) % n;
    const qint64 stale = std::min(n, moved + LongAudioRingBuffer::kWriterReach);
    std::fill_n(all.begin(), stale, std::int16_t(0));
    return all;
}

QString writeWav(const QString& path, const std::vector<std::int16_t>& samples, int rate, Progress* progress) {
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
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t k = 0; k < samples.size(); k += kPiece) {
        if (progress && progress->cancel.load(std::memory_order_relaxed)) {
            failure = QStringLiteral("Cancelled");
            break;
        }
        const auto count = sf_count_t(std::min(kPiece, samples.size() - k));
        if (sf_writef_short(file, samples.data() + k, count) != count) {
            failure = QString::fromUtf8(sf_strerror(file));
            break;
        }
        if (progress) progress->done.store(double(k + std::size_t(count)) / double(samples.size()));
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

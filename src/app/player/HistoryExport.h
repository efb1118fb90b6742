#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>

class LongAudioRingBuffer;

// The export of a strip's recorded history: its audio as a mono 16-bit WAV file (the picture of
// its history view beside it is written by the window).
//
// Thread contract: proposedName and markRecording on the main thread; writeWav on any thread (the
// export runs it on a worker so the console keeps drawing) while the caller keeps the recording
// object alive.
namespace HistoryExport {

// The file name the save panel proposes: the strip's name cut so that the whole stays within 30
// characters, then "(<input + 1>)ddMMyy_HHmm.wav" with the calendar year.
QString proposedName(const QString& stripName, int audioInput, const QDateTime& now);

// The stretch an export writes: the whole recording, ending at the write position the input had
// published when the export was asked for.
struct Stretch {
    qint64 end = 0;  // index of the oldest sample, where the stretch begins and the newest ends
    qint64 length = 0;  // samples in the recording; 0 when it has no storage
    qint64 written = 0;  // the recording's written() at the mark
};
Stretch markRecording(const LongAudioRingBuffer& recording);

// One float sample as 16-bit PCM: scaled by 32767, rounded half away from zero, clipped to
// -32768..32767; NaN reads as silence. Written without branches in this order (the rounding
// half added before the selects) so that the compiler turns a loop of it into vector code: it
// runs for every sample of an export.
inline std::int16_t toPcm16(float v) {
    float scaled = v * 32767.0f;
    scaled += std::copysign(0.5f, scaled);
    scaled = scaled == scaled ? scaled : 0.0f;
    scaled = std::min(std::max(scaled, -32768.0f), 32767.0f);
    return std::int16_t(int(scaled));
}

struct Progress {
    std::atomic<double> done{0.0};  // 0..1
    std::atomic<bool> cancel{false};  // set by the window; the write stops and leaves no file
};

// Writes the stretch as a mono 16-bit PCM WAV at `rate`, oldest sample first, straight from the
// recording while the input goes on writing it: pieces small enough to stay in the cache are
// read, converted (samples outside -1..1 clipped to full scale) and handed to the writer, so no
// copy of the whole recording is ever made. Samples the input overwrote before they were read
// (the oldest ones) are written as silence rather than as audio from after the mark.
//
// When `jpeg` is not empty, those bytes (the history view's picture) go beside the WAV at
// picturePath(path). Both files are written under temporary names in the target folder that are
// no longer than the final names (a name that is legal for the file is legal while it is
// written), checked, and only then renamed over the final names: a failed or cancelled export
// leaves neither file, nor a temporary one, behind. Returns an empty string on success, else the
// reason.
QString writeWav(const QString& path, const LongAudioRingBuffer& recording, const Stretch& stretch, int rate,
                 Progress* progress = nullptr, const QByteArray& jpeg = {});

// Where the picture of an export to `path` goes: the WAV path with ".jpg" appended.
inline QString picturePath(const QString& path) { return path + QStringLiteral(".jpg"); }

}  // namespace HistoryExport

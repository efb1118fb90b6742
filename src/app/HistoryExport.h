#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class LongAudioRingBuffer;

// The export of a strip's recorded history: its audio as a mono 16-bit WAV file (the picture of
// its history view beside it is written by the window).
//
// Thread contract: proposedName and copyRecording on the main thread; writeWav on any thread
// (the export runs it on a worker so the console keeps drawing).
namespace HistoryExport {

// The file name the save panel proposes: the strip's name cut so that the whole stays within 30
// characters, then "(<input + 1>)ddMMyy_HHmm.wav" with the calendar year.
QString proposedName(const QString& stripName, int audioInput, const QDateTime& now);

// One consistent stretch of the recording ending at the write position published when the copy
// began, oldest sample first, as 16-bit PCM (samples outside -1..1 clipped to full scale): the
// samples the input overwrote while they were being copied (the oldest ones) read as silence
// rather than as audio from after that moment. Converting while copying keeps the copy half the
// size of the recording and leaves the writer nothing to do but write.
std::vector<std::int16_t> copyRecording(const LongAudioRingBuffer& recording);

// One float sample as 16-bit PCM: scaled by 32767, clipped to -32768..32767, rounded half away
// from zero (inline arithmetic rather than a library call: it runs for every sample of an export).
inline std::int16_t toPcm16(float v) {
    float scaled = v * 32767.0f;
    scaled = scaled == scaled ? scaled : 0.0f;  // NaN reads as silence
    scaled = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
    return std::int16_t(int(scaled + (scaled >= 0.0f ? 0.5f : -0.5f)));
}

struct Progress {
    std::atomic<double> done{0.0};  // 0..1
    std::atomic<bool> cancel{false};  // set by the window; the write stops and leaves no file
};

// Writes the samples as a mono 16-bit PCM WAV at `rate`. The
// file is written under a temporary name beside `path` and renamed over it only when complete,
// so a failed or cancelled export leaves nothing behind. Returns an empty string on success,
// else the reason.
QString writeWav(const QString& path, const std::vector<std::int16_t>& samples, int rate, Progress* progress = nullptr);

}  // namespace HistoryExport

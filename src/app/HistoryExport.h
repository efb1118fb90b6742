#pragma once

#include <QDateTime>
#include <QString>

#include <atomic>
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
// began, oldest sample first: the samples the input overwrote while they were being copied (the
// oldest ones) read as silence rather than as audio from after that moment.
std::vector<float> copyRecording(const LongAudioRingBuffer& recording);

struct Progress {
    std::atomic<double> done{0.0};  // 0..1
    std::atomic<bool> cancel{false};  // set by the window; the write stops and leaves no file
};

// Writes the samples as a mono 16-bit PCM WAV at `rate`, clipping samples outside -1..1. The
// file is written under a temporary name beside `path` and renamed over it only when complete,
// so a failed or cancelled export leaves nothing behind. Returns an empty string on success,
// else the reason.
QString writeWav(const QString& path, const std::vector<float>& samples, int rate, Progress* progress = nullptr);

}  // namespace HistoryExport

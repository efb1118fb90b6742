// The history export of 300 s at 48 kHz (the player window's "Export"): reading the recording
// (one consistent stretch), converting it and writing it as a mono 16-bit WAV, against writing
// the same number of bytes with a plain fwrite loop in the same run (ratio_to_fwrite; the target
// is under 3).
// Both go to a temporary folder on the same file system and are removed after each pass.

#include "app/player/HistoryExport.h"
#include "core/LongAudioRingBuffer.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

void BM_HistoryExport_Wav300s(benchmark::State& st) {
    LongAudioRingBuffer recording;
    if (!recording.allocateAudioBuffer(300, 48000)) {
        st.SkipWithError("no memory for the recording");
        return;
    }
    std::vector<float> block(4096);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(i % 200) / 100.0f - 1.0f;
    for (qint64 k = 0; k < recording.length(); k += 4096) recording.produce(block.data(), 4096, 1.0f);
    QTemporaryDir dir;
    const QString wav = dir.filePath("export.wav");
    const QByteArray plain = QFile::encodeName(dir.filePath("plain.raw"));
    const std::size_t fileBytes = std::size_t(recording.length()) * 2;
    std::vector<char> bytes(1 << 16, 'x');
    double exportSeconds = 0, fwriteSeconds = 0;
    for (auto _ : st) {
        auto t0 = std::chrono::steady_clock::now();
        const QString failure = HistoryExport::writeWav(wav, recording, HistoryExport::markRecording(recording), 48000);
        auto t1 = std::chrono::steady_clock::now();
        if (!failure.isEmpty()) {
            st.SkipWithError(failure.toStdString().c_str());
            return;
        }
        FILE* f = std::fopen(plain.constData(), "wb");
        for (std::size_t done = 0; done < fileBytes; done += bytes.size())
            std::fwrite(bytes.data(), 1, std::min(bytes.size(), fileBytes - done), f);
        std::fclose(f);
        auto t2 = std::chrono::steady_clock::now();
        exportSeconds += std::chrono::duration<double>(t1 - t0).count();
        fwriteSeconds += std::chrono::duration<double>(t2 - t1).count();
        QFile::remove(wav);
        QFile::remove(QString::fromLocal8Bit(plain));
    }
    const double n = double(st.iterations());
    st.counters["export_ms"] = exportSeconds / n * 1000.0;
    st.counters["fwrite_ms"] = fwriteSeconds / n * 1000.0;
    st.counters["ratio_to_fwrite"] = fwriteSeconds > 0 ? exportSeconds / fwriteSeconds : 0.0;
}
BENCHMARK(BM_HistoryExport_Wav300s)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

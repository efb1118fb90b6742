/*
 * Runs the player window's replay and history export. All replay state lives in PlaybackManager:
 * showStrip and startReplay set the played strip id, backToLive clears the delay, and endReplay
 * clears both the delay and the id (set to -1). An export marks its stretch and makes the picture
 * on the main thread, then runs HistoryExport::writeWav on a QThread. That thread shares the
 * recording, a Progress and a result string with this object. A 100 ms timer emits progress until
 * the thread's finished signal stops it and hands the result to finishExport. A non-null
 * exportThread_ means an export runs; exportProgress_ lives until finishExport, so a cancel can
 * still be seen when the outcome is judged.
 */
#include "app/player/PlayerWindowController.h"

#include "app/player/HistoryExport.h"
#include "app/player/PlayerWindowText.h"
#include "app/shell/ShellInterfaces.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripController.h"
#include "core/FileLogger.h"
#include "core/LongAudioRingBuffer.h"
#include "platform/MainThread.h"

#include <QThread>
#include <QTimer>

PlayerWindowController::PlayerWindowController(PlaybackManager& playback, Collaborators collaborators, QObject* parent)
    : QObject(parent), playback_(playback), c_(std::move(collaborators)), poll_(new QTimer(this)) {
    KELMORA_ASSERT_MAIN_THREAD();
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, &PlayerWindowController::pollExport);
}

PlayerWindowController::~PlayerWindowController() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The worker is cancelled and waited for before its QThread is deleted directly, since the
    // controller is going away; writeWav leaves no file for a cancelled export.
    if (exportThread_) {
        exportProgress_->cancel.store(true);
        exportThread_->wait();
        delete exportThread_;
    }
    // After close() the monitor pair may belong to another window, so only a controller that was
    // never closed resets it here.
    if (!closed_) endReplay();
}

// Without a rate collaborator everything, including the export's WAV rate, assumes 48000 Hz.
float PlayerWindowController::sampleRate() const { return c_.sampleRate ? c_.sampleRate() : 48000.0f; }

bool PlayerWindowController::records(const ChannelStripController& strip) {
    return strip.audioAvailable() && strip.longBuffer();
}

bool PlayerWindowController::showStrip(const ChannelStripController& strip) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A strip that does not record leaves the played strip id and the delay untouched.
    if (!records(strip)) return false;
    playback_.setPlayedCSID(strip.model().csID());
    playback_.setDelayInSamples(0);
    return true;
}

bool PlayerWindowController::startReplay(const ChannelStripController& strip) {
    KELMORA_ASSERT_MAIN_THREAD();
    // This checks only for a recording buffer, not audioAvailable(); the delay is taken as the
    // history view left it and is not changed here.
    if (!strip.longBuffer()) return false;
    strip.longBuffer()->startPlayback(playback_.delayInSamples());
    playback_.setPlayedCSID(strip.model().csID());
    return true;
}

void PlayerWindowController::backToLive() {
    KELMORA_ASSERT_MAIN_THREAD();
    playback_.setDelayInSamples(0);
}

bool PlayerWindowController::replaying() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return playback_.delayInSamples() > 0;
}

QString PlayerWindowController::replayStatus() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return PlayerWindowText::replayStatus(playback_.delayInSamples(), sampleRate());
}

void PlayerWindowController::close() {
    KELMORA_ASSERT_MAIN_THREAD();
    closed_ = true;
    endReplay();
}

bool PlayerWindowController::isClosed() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return closed_;
}

// Shared by close() and the destructor, so it carries no thread assertion of its own.
void PlayerWindowController::endReplay() {
    playback_.setPlayedCSID(-1);
    playback_.setDelayInSamples(0);
}

void PlayerWindowController::exportClicked(const ChannelStripController& strip, const Picture& picture) {
    KELMORA_ASSERT_MAIN_THREAD();
    // One export at a time: a click while the worker runs, or with no path chooser, does nothing.
    if (exportThread_ || !c_.chooseExportPath) return;
    const QDateTime now = c_.now ? c_.now() : QDateTime::currentDateTime();
    const QString path =
        c_.chooseExportPath(HistoryExport::proposedName(strip.model().name(), strip.model().audioInput(), now));
    if (path.isEmpty()) return;
    exportTo(strip, path, picture);
}

bool PlayerWindowController::exportTo(const ChannelStripController& strip, const QString& path,
                                      const Picture& picture) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The checks come before anything is logged or marked, so a refusal here emits nothing.
    if (!strip.longBuffer() || exportThread_) return false;
    FileLogger::writeToLogString(QStringLiteral("Export to %1").arg(path));
    const int rate = int(sampleRate());
    // The stretch ends now; the worker writes it straight from the recording while the input goes
    // on (holding the recording, so removing the strip meanwhile cannot free it).
    std::shared_ptr<const LongAudioRingBuffer> recording = strip.longBuffer();
    // The stretch is marked before the picture is made, so the export ends at the click and not
    // after the time the picture took.
    const HistoryExport::Stretch stretch = HistoryExport::markRecording(*recording);
    QString pictureFailure;
    const QByteArray jpeg = picture ? picture(&pictureFailure) : QByteArray();
    // With no picture the export fails before any thread exists; exportProgress_ is null then, so
    // finishExport treats it as a real failure and alerts it.
    if (jpeg.isEmpty()) {
        finishExport(path, pictureFailure.isEmpty() ? QStringLiteral("The picture could not be made") : pictureFailure);
        return false;
    }
    exportProgress_ = std::make_shared<HistoryExport::Progress>();
    // The result string is shared: the worker writes it, and the finished handler reads it after
    // the thread has ended.
    auto result = std::make_shared<QString>();
    auto progress = exportProgress_;
    exportThread_ = QThread::create([recording, stretch, path, rate, progress, result, jpeg] {
        *result = HistoryExport::writeWav(path, *recording, stretch, rate, progress.get(), jpeg);
    });
    // This handler runs on the main thread; the QThread is released with deleteLater because its
    // own signal is still being delivered.
    connect(exportThread_, &QThread::finished, this, [this, path, result] {
        poll_->stop();
        exportThread_->deleteLater();
        exportThread_ = nullptr;
        finishExport(path, *result);
    });
    // The finished connection and the timer are set up before start(), so the end of a very short
    // export cannot be missed.
    emit exportStarted(path);
    poll_->start();
    exportThread_->start();
    return true;
}

bool PlayerWindowController::exporting() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return exportThread_ != nullptr;
}

double PlayerWindowController::exportProgress() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return exportProgress_ ? exportProgress_->done.load() : 0.0;
}

void PlayerWindowController::cancelExport() {
    KELMORA_ASSERT_MAIN_THREAD();
    // This only raises the flag; the worker stops at its next check, and the outcome still arrives
    // through exportFinished.
    if (exportProgress_) exportProgress_->cancel.store(true);
}

void PlayerWindowController::pollExport() {
    // A local copy: whoever shows the progress may run the event loop, and the export may end
    // meanwhile.
    const auto progress = exportProgress_;
    if (progress) emit exportProgressed(progress->done.load());
}

void PlayerWindowController::finishExport(const QString& path, const QString& failure) {
    // A cancelled export also returns a reason. Because exportProgress_ is reset only below, its
    // cancel flag is still readable here and suppresses the log and the alert, but not the signal.
    if (!failure.isEmpty() && !(exportProgress_ && exportProgress_->cancel.load())) {
        FileLogger::writeToLogString(QStringLiteral("Export to %1 failed: %2").arg(path, failure));
        if (c_.alerts)
            c_.alerts->message(QStringLiteral("The history could not be exported to %1: %2. Neither the sound "
                                              "file nor its picture was written.")
                                   .arg(path, failure));
    }
    // After the reset, exportProgress() reads 0 in any handler of exportFinished.
    exportProgress_.reset();
    emit exportFinished(failure);
}

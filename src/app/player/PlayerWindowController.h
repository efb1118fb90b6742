#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Alerts;
class ChannelStripController;
class PlaybackManager;
class QThread;
class QTimer;
namespace HistoryExport {
struct Progress;
}

// What the player window does beyond showing: the replay of the shown strip's recording on the
// monitor pair, and the export of that recording as a WAV file with the picture of its history
// beside it. The window forwards the operator's actions here and shows what comes back (the
// replay status, the export's progress and outcome); this class holds no widget and runs
// without a display.
//
// The replay: the history view sets how far back to replay (PlaybackManager's delay) where it
// was clicked; startReplay then replays the strip's recording from there, backToLive ends it,
// and close() ends it for good. A controller destroyed without close() ends its replay too.
//
// The export: the JPEG at once, the WAV on a worker thread while the console goes on; every
// 0.1 s exportProgressed tells how far it is; exportFinished tells the outcome. A failure that
// was not a cancel is logged and alerted, and leaves neither file (HistoryExport::writeWav).
//
// Thread contract: main thread only (each public entry asserts it); the WAV is written on a
// worker thread of this object's own, which the destructor cancels and waits for.
class PlayerWindowController : public QObject {
    Q_OBJECT
public:
    // The picture written beside the sound, as JPEG bytes, made when an export starts; empty,
    // and why in `failure`, when it could not be made.
    using Picture = std::function<QByteArray(QString* failure)>;

    struct Collaborators {
        std::function<float()> sampleRate;  // the engine's rate; none: 48000
        Alerts* alerts = nullptr;  // optional: where export failures are shown; none: only logged
        // Optional: the export path the operator picks for the proposed file name, empty on
        // Cancel; none: exportClicked does nothing.
        std::function<QString(const QString& proposal)> chooseExportPath;
        std::function<QDateTime()> now;  // optional: now, for the proposed name; none: the clock
    };

    PlayerWindowController(PlaybackManager& playback, Collaborators collaborators, QObject* parent = nullptr);
    ~PlayerWindowController() override;

    // Whether `strip` records its audio (and so can be replayed and exported).
    static bool records(const ChannelStripController& strip);

    // The window shows `strip`: a recording strip becomes the one the monitor pair replays, live
    // for now (no delay). Whether it records; a strip that does not leaves the pair as it was.
    bool showStrip(const ChannelStripController& strip);
    // Replays `strip`'s recording from the delay the history view set (which clicks only where a
    // recording is shown). False (nothing changed) when the strip has no recording buffer.
    bool startReplay(const ChannelStripController& strip);
    // Back to live: no replay delay.
    void backToLive();
    // Whether a replay delay is set (the window flashes its status meanwhile).
    bool replaying() const;
    // "PLAYING BACK ... AGO" for the replay delay at the engine's rate.
    QString replayStatus() const;
    // The window closed: any replay ends at once, and from then on this controller leaves the
    // monitor pair to whoever takes it next (its destructor no longer touches it).
    void close();
    bool isClosed() const;

    // Export: asks for a path with the proposed name for `strip` and exports there; nothing
    // when an export runs, no path chooser was given, or the operator cancels.
    void exportClicked(const ChannelStripController& strip, const Picture& picture);
    // The export of `strip`'s recording to `path`: the recording up to now, the picture made at
    // once, the WAV on the worker; exportFinished tells the outcome. False when no export could
    // start (no recording, one running, or no picture: then exportFinished has told why).
    bool exportTo(const ChannelStripController& strip, const QString& path, const Picture& picture);
    bool exporting() const;
    // How far the running export is, 0..1 (0 when none runs).
    double exportProgress() const;
    // Asks the running export to stop; it then finishes with a failure and leaves no file.
    void cancelExport();

signals:
    // An export to `path` began on the worker.
    void exportStarted(const QString& path);
    // The running export's progress, 0..1, every 0.1 s.
    void exportProgressed(double done);
    // The export ended: empty on success, else the reason (also after a cancel, which is not
    // alerted).
    void exportFinished(const QString& failure);

private:
    PlaybackManager& playback_;
    Collaborators c_;
    bool closed_ = false;
    QThread* exportThread_ = nullptr;
    std::shared_ptr<HistoryExport::Progress> exportProgress_;
    QTimer* poll_;
    float sampleRate() const;
    void endReplay();
    void pollExport();
    void finishExport(const QString& path, const QString& failure);
};

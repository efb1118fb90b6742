// The history export: the proposed file name, the time labels and replay status of the player
// window, the WAV read back with libsndfile, the JPEG beside it, and failures that leave no file.

#include "ShellFakes.h"
#include "PlayerWindowSupport.h"
#include "TestSupport.h"
#include "app/player/HistoryExport.h"
#include "platform/NotificationCenter.h"
#include "app/player/PlayerWindowText.h"
#include "app/player/ui/PlayerWindowView.h"
#include "audio/LongBufferManager.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/LongAudioRingBuffer.h"
#include "core/UserSettingsManager.h"
#include "scenes/PlayerManager.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPushButton>
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <cmath>
#include <numbers>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using kelmora::test::testHome;
using namespace shelltest;
using kelmora::test::waitUntil;

TEST(PlayerWindowText, ProposedExportName) {
    struct Case {
        QString name;
        int input;
        QDateTime when;
        QString expected;
    };
    const Case cases[] = {
        {"Lead Vocal Soprano Section One", 11, QDateTime(QDate(2024, 3, 12), QTime(20, 15)),
         "Lead Vocal (12)120324_2015.wav"},
        {"Lead", 2, QDateTime(QDate(2024, 3, 12), QTime(20, 15)), "Lead(3)120324_2015.wav"},
        // 30 December 2024 lies in the first week of 2025: the name keeps the calendar year.
        {"Bass", 0, QDateTime(QDate(2024, 12, 30), QTime(9, 5)), "Bass(1)301224_0905.wav"},
        {"", 127, QDateTime(QDate(2025, 1, 1), QTime(0, 0)), "(128)010125_0000.wav"},
    };
    for (const Case& c : cases) {
        const QString name = HistoryExport::proposedName(c.name, c.input, c.when);
        EXPECT_EQ(name, c.expected);
        EXPECT_LE(name.size(), 30);
    }
}

TEST(PlayerWindowText, TimeLabelsAndReplayStatus) {
    struct Labels {
        float x, visible, document;
        int ringLen;
        QString left, middle, right;
    };
    const Labels labels[] = {
        {0, 500, 500, 3000, "5 m 0 s ago", "2 m 30 s ago", "Now"},  // zoom 1
        {500, 500, 1000, 3000, "2 m 30 s ago", "1 m 15 s ago", "Now"},  // zoom 2 at the end
        {0, 500, 1000, 3000, "5 m 0 s ago", "3 m 45 s ago", "2 m 30 s ago"},  // zoom 2 at the start
        {0, 400, 400, 100, "0 m 10 s ago", "0 m 5 s ago", "Now"},  // a 10 s history
    };
    for (const Labels& l : labels) {
        const auto t = PlayerWindowText::timeLabels(l.x, l.visible, l.document, l.ringLen);
        EXPECT_EQ(t.left, l.left);
        EXPECT_EQ(t.middle, l.middle);
        EXPECT_EQ(t.right, l.right);
    }
    struct Status {
        qint64 delay;
        float rate;
        QString text;
    };
    const Status statuses[] = {
        {196608, 48000, "PLAYING BACK 4 SECS AGO"},
        {4325376, 48000, "PLAYING BACK 1 MIN 30 SECS AGO"},
        {8192, 96000, "PLAYING BACK 0 SECS AGO"},
        {14395904, 48000, "PLAYING BACK 4 MIN 59 SECS AGO"},
    };
    for (const Status& s : statuses) EXPECT_EQ(PlayerWindowText::replayStatus(s.delay, s.rate), s.text);
}

namespace {

// A recording of one second at 48 kHz holding a 1 kHz tone at half scale, with a few samples
// beyond full scale near its end.
std::unique_ptr<LongAudioRingBuffer> toneRecording() {
    auto recording = std::make_unique<LongAudioRingBuffer>();
    EXPECT_TRUE(recording->allocateAudioBuffer(1, 48000));
    std::vector<float> block(4096);
    const qint64 n = recording->length();
    for (qint64 k = 0; k < n; k += qint64(block.size())) {
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = 0.5f * float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(k + qint64(i)) / 48000.0));
        if (k + 4096 >= n) block[100] = 1.5f, block[101] = -3.0f;
        recording->produce(block.data(), qint32(block.size()), 1.0f);
    }
    return recording;
}

QString exportFolder() {
    const QString dir = testHome() + "/exports";
    QDir().mkpath(dir);
    return dir;
}

// The samples of a 16-bit mono WAV, read back with libsndfile.
std::vector<short> readBack(const QString& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << path.toStdString();
    if (!file) return {};
    std::vector<short> pcm(std::size_t(info.frames));
    EXPECT_EQ(sf_read_short(file, pcm.data(), info.frames), info.frames);
    sf_close(file);
    return pcm;
}

}  // namespace

TEST(HistoryExport, WavReadsBackAsTheRecordedToneWithClipping) {
    auto recording = toneRecording();
    const QString path = exportFolder() + "/tone.wav";
    HistoryExport::Progress progress;
    EXPECT_EQ(HistoryExport::writeWav(path, *recording, HistoryExport::markRecording(*recording), 48000, &progress),
              QString());
    EXPECT_EQ(progress.done.load(), 1.0);

    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, recording->length());
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<short> pcm(std::size_t(info.frames));
    EXPECT_EQ(sf_read_short(file, pcm.data(), info.frames), info.frames);
    sf_close(file);
    // The tone: 1000 rising zero crossings a second, peak half scale (past the oldest block, which
    // the copy leaves silent in case the input was writing there).
    int rises = 0;
    short peak = 0;
    const std::size_t toneStart = 4096, toneEnd = pcm.size() - 4096;
    for (std::size_t i = toneStart; i < toneEnd; ++i) {
        rises += pcm[i - 1] < 0 && pcm[i] >= 0;
        peak = std::max<short>(peak, short(std::abs(pcm[i])));
    }
    EXPECT_NEAR(double(rises) / (double(toneEnd - toneStart) / 48000.0), 1000.0, 2.0);
    EXPECT_NEAR(peak, 16384, 40);
    // Out-of-range samples are clipped to full scale, not wrapped.
    EXPECT_EQ(pcm[pcm.size() - 4096 + 100], 32767);
    EXPECT_EQ(pcm[pcm.size() - 4096 + 101], -32768);
}

TEST(HistoryExport, SamplesToPcmClipInsteadOfWrapping) {
    struct Case {
        float in;
        std::int16_t out;
    };
    const Case cases[] = {{0.0f, 0},       {0.5f, 16384},   {-0.5f, -16384}, {1.0f, 32767},    {1.5f, 32767},
                          {-1.0f, -32767}, {-3.0f, -32768}, {1e30f, 32767},  {-1e30f, -32768}, {std::nanf(""), 0}};
    for (const Case& c : cases) EXPECT_EQ(HistoryExport::toPcm16(c.in), c.out) << c.in;
}

// An export ends at the write position published when it was asked for: the newest samples are
// last, and samples the input writes during the export never appear in the file. Each block of
// the recording holds its own number, so anything from after the mark reads as a larger value.
TEST(HistoryExport, ExportEndsAtThePublishedWritePosition) {
    struct Case {
        const char* name;
        bool inputGoesOn;  // a second thread records on while the file is written
    };
    for (const Case c : {Case{"still", false}, Case{"recording", true}}) {
        SCOPED_TRACE(c.name);
        LongAudioRingBuffer recording;
        ASSERT_TRUE(recording.allocateAudioBuffer(1, 48000));
        const qint64 n = recording.length();
        std::vector<float> block(4096);
        int b = 1;
        auto produceNext = [&] {
            std::fill(block.begin(), block.end(), float(b++) / 30000.0f);
            recording.produce(block.data(), 4096, 1.0f);
        };
        while (qint64(b - 1) * 4096 < n + 3 * 4096) produceNext();  // a little more than once round
        const short last = HistoryExport::toPcm16(float(b - 1) / 30000.0f);
        const HistoryExport::Stretch stretch = HistoryExport::markRecording(recording);
        std::atomic<bool> done{false};
        std::thread input([&] {
            while (c.inputGoesOn && !done && b < 20000) produceNext();
        });
        // The input has already overwritten the oldest blocks when the export begins reading.
        while (c.inputGoesOn && recording.written() < stretch.written + 3 * 4096) std::this_thread::yield();
        const QString path = exportFolder() + "/stretch-" + c.name + ".wav";
        EXPECT_EQ(HistoryExport::writeWav(path, recording, stretch, 48000), QString());
        done = true;
        input.join();
        const auto pcm = readBack(path);
        ASSERT_EQ(qint64(pcm.size()), n);
        // Silence stands for overwritten samples; every other sample is from before the mark, in
        // order. (The input here laps the recording far faster than a real one, so it may
        // overwrite a later piece before it is read: silence there, not newer audio.)
        short previous = 0;
        qint64 silent = 0;
        for (std::size_t k = 0; k < pcm.size(); ++k) {
            ASSERT_LE(pcm[k], last) << "a sample from after the mark at " << k;
            silent += pcm[k] == 0;
            if (pcm[k] == 0) continue;
            ASSERT_LE(previous, pcm[k]) << "one stretch, oldest first at " << k;
            previous = pcm[k];
        }
        if (!c.inputGoesOn) {
            // Only the block a writer might have been storing at the start is left out.
            EXPECT_EQ(pcm.back(), last);
            EXPECT_EQ(silent, LongAudioRingBuffer::kWriterReach);
            EXPECT_EQ(pcm[LongAudioRingBuffer::kWriterReach - 1], 0);
        }
    }
}

TEST(HistoryExport, UnwritableFolderLeavesNoFileAndSaysWhy) {
    const QString blocker = exportFolder() + "/not-a-folder";
    kelmora::test::writeFile(blocker, "x");
    const QString path = blocker + "/tone.wav";  // a path under a regular file: ENOTDIR, also for root
    auto recording = toneRecording();
    const QString failure = HistoryExport::writeWav(path, *recording, HistoryExport::markRecording(*recording), 48000);
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(QFile::exists(path));

    // A cancelled export leaves nothing either, not even the temporary file.
    const QString cancelled = exportFolder() + "/cancelled.wav";
    HistoryExport::Progress progress;
    progress.cancel = true;
    EXPECT_FALSE(
        HistoryExport::writeWav(cancelled, *recording, HistoryExport::markRecording(*recording), 48000, &progress)
            .isEmpty());
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_EQ(QDir(exportFolder()).entryList({"*.part"}, QDir::Files | QDir::Hidden).size(), 0);
}

namespace {

// What an export left in its folder: the failure ("" on success), then the folder's entries,
// hidden ones too, one a line.
QString exportAndList(const QString& folder, const QString& name, const QByteArray& jpeg) {
    LongAudioRingBuffer recording;
    if (!recording.allocateAudioBuffer(1, 100)) return QStringLiteral("no recording");  // 4096 samples
    const QString failure = HistoryExport::writeWav(folder + "/" + name, recording,
                                                    HistoryExport::markRecording(recording), 48000, nullptr, jpeg);
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return (QStringList{failure} + entries).join('\n');
}

// Runs `body` in a child process with a tmpfs of `size` mounted over `folder` in a mount
// namespace of its own (nothing outside the child sees it); returns what the body returned.
QString inSmallTmpfs(const QString& folder, const QByteArray& size, const std::function<QString()>& body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        QByteArray out;
        const QByteArray options = "size=" + size;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0)
            out = QByteArray("a private tmpfs needs CAP_SYS_ADMIN: ") + std::strerror(errno);
        else
            out = body().toUtf8();
        for (qsizetype done = 0; done < out.size();) {
            const ssize_t n = ::write(pipeEnds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0) break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray in;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) in.append(buffer, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return QString::fromUtf8(in);
}

}  // namespace

// Every way an export can fail leaves neither the sound nor its picture, nor a temporary file;
// a name that is legal for both files is exported whole, and an earlier export is replaced.
TEST(HistoryExport, FailuresLeaveNeitherFileAndLegalNamesExportWhole) {
    const QByteArray jpeg = QByteArray(20000, 'j');
    const QString longest = QString(246, 'n') + ".wav";  // 250 bytes: the picture's name is 254
    const QString tooLong = QString(248, 'n') + ".wav";  // the picture's name would be 256
    struct Case {
        const char* name;
        QByteArray tmpfs;  // size of a private tmpfs over the folder; none when empty
        std::function<void(const QString&)> before;
        QString file;
        QString expected;  // the failure, then the folder's entries
    };
    const auto folderAt = [](const QString& name) {
        return [name](const QString& dir) { ASSERT_TRUE(QDir(dir).mkdir(name)); };
    };
    const Case cases[] = {
        {"a disk of one page", "4k", nullptr, "take.wav", "No space left on device"},
        {"room for the sound only", "12k", nullptr, "take.wav", "No space left on device"},
        {"a 250-byte name", "", nullptr, longest, "\n" + longest + "\n" + longest + ".jpg"},
        {"a name whose picture's name is too long", "", nullptr, tooLong, "File name too long"},
        {"a folder as the target", "", folderAt("take.wav"), "take.wav", "Is a directory\ntake.wav"},
        {"a folder where the picture goes", "", folderAt("take.wav.jpg"), "take.wav", "Is a directory\ntake.wav.jpg"},
        {"a folder under a regular file", "", [](const QString& dir) { kelmora::test::writeFile(dir + "/file", "x"); },
         "file/take.wav", "Not a directory\nfile"},
        {"an earlier export is replaced", "",
         [](const QString& dir) {
             kelmora::test::writeFile(dir + "/take.wav", "old");
             kelmora::test::writeFile(dir + "/take.wav.jpg", "old");
         },
         "take.wav", "\ntake.wav\ntake.wav.jpg"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = exportFolder() + QStringLiteral("/failures-%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(dir));
        const auto body = [&] {
            if (c.before) c.before(dir);
            return exportAndList(dir, c.file, jpeg);
        };
        const QString left = c.tmpfs.isEmpty() ? body() : inSmallTmpfs(dir, c.tmpfs, body);
        EXPECT_EQ(left, c.expected);
        if (c.expected.startsWith('\n')) {
            EXPECT_EQ(readBack(dir + "/" + c.file).size(), 4096u);
            EXPECT_EQ(kelmora::test::readFile(dir + "/" + c.file + ".jpg"), jpeg);
        }
    }
}

// The window's export: WAV and JPEG beside it on success; an alert naming the file and no file
// on failure.
TEST(HistoryExport, WindowExportWritesBothFilesOrAlerts) {
    auto env = ChannelStripEnvironment::standalone();
    ChannelStripManager strips(NotificationCenter::defaultCenter(), {}, env);
    auto strip = ChannelStripController::init(env, [] { return quint32(4100); });
    strip->model().setName("Lead");
    ASSERT_TRUE(strip->allocateAudioBuffer(1));
    strips.list().setChannelStripControllers({strip});
    LongBufferManager::Collaborators h;
    h.runTimer = false;
    LongBufferManager history(std::move(h));
    PlaybackManager playback;
    Log log;
    ScriptedAlerts alerts(log);
    PlayerWindowView::Live live = processPlayerLive();
    live.history = &history;
    live.playback = &playback;
    live.sampleRate = [] { return 48000.0f; };
    live.alerts = &alerts;
    QString chosen;
    live.chooseExportPath = [&chosen](const QString&) { return chosen; };
    PlayerWindowView window(strips, PlayerManager::sharedInstance(), std::move(live));
    window.updatePlayer(-1, 0);
    window.show();
    EXPECT_TRUE(window.exportButton()->isVisibleTo(&window));

    chosen = exportFolder() + "/window.wav";
    QStringList finished;
    QObject::connect(&window, &PlayerWindowView::exportFinished, [&finished](const QString& f) { finished << f; });
    window.exportClicked();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.at(0), QString());
    EXPECT_TRUE(QFile::exists(chosen));
    QImageReader jpeg(chosen + ".jpg");
    EXPECT_EQ(jpeg.format(), "jpeg");
    EXPECT_FALSE(jpeg.read().isNull());
    EXPECT_TRUE(alerts.messages.isEmpty());

    const QString blocker = exportFolder() + "/blocker";
    kelmora::test::writeFile(blocker, "x");
    chosen = blocker + "/window.wav";
    window.exportClicked();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(QFile::exists(chosen));
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages[0].contains(chosen)) << alerts.messages[0].toStdString();

    // Only the picture's name is taken (by a folder): the sound is not written either, and the
    // alert says so.
    chosen = exportFolder() + "/picture-taken.wav";
    ASSERT_TRUE(QDir().mkpath(chosen + ".jpg"));
    window.exportClicked();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 3; }));
    EXPECT_FALSE(QFile::exists(chosen));
    ASSERT_EQ(alerts.messages.size(), 2);
    EXPECT_EQ(alerts.messages[1], "The history could not be exported to " + chosen +
                                      ": Is a directory. Neither the sound file nor its picture was written.");
}

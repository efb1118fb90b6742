/*
 * Builds strip controllers in two forms, a console strip and a client slot's copy, and manages
 * each strip's recording storage, replay position, tile and change announcements. The console
 * factories run in a fixed order: buffer object, then the optional recording, then the tile, then
 * stored mic checks, with the Appearance announcement last so subscribers see a finished strip. A
 * copy gets none of these and reads nothing until its slot hands it a buffer through
 * setLongBuffer. The replay position is atomic: startPlayback and stopPlayback set it on the main
 * thread, and getPlaybackSamples advances it on the audio side through the raw buffer pointer.
 */
#include "core/ChannelStripController.h"

#include "core/ChannelStripKeys.h"
#include "core/StripChanges.h"

#include <QDebug>
#include <QStringList>

// A null environment falls back to standalone(), so environment_ is never null afterwards and the
// other methods dereference it without checks.
ChannelStripController::ChannelStripController(std::shared_ptr<ChannelStripEnvironment> environment, bool consoleStrip,
                                               std::unique_ptr<ChannelStripModel> model, int actCount)
    : environment_(environment ? std::move(environment) : ChannelStripEnvironment::standalone()),
      consoleStrip_(consoleStrip), model_(std::move(model)), state_(std::make_unique<ChannelStripState>(actCount)) {}

ChannelStripController::~ChannelStripController() = default;

std::shared_ptr<ChannelStripController> ChannelStripController::init(
    std::shared_ptr<ChannelStripEnvironment> environment, const ChannelStripModel::IdSource& idSource) {
    // Read from the environment as passed, before the constructor's fallback, so a null
    // environment gives 4 acts, the same as standalone's default.
    const int acts = environment ? environment->actCountOrDefault() : 4;
    std::shared_ptr<ChannelStripController> c(
        new ChannelStripController(environment, true, std::make_unique<ChannelStripModel>(idSource), acts));
    // The object has no storage yet; allocation is left to allocateAudioBuffer.
    c->setLongBuffer(std::make_shared<LongAudioRingBuffer>());
    // makeView receives the controller itself, so model, state and buffer must already exist when
    // it runs.
    if (c->environment_->makeView) c->view_ = c->environment_->makeView(*c);
    c->changed(StripField::Appearance);
    return c;
}

std::shared_ptr<ChannelStripController> ChannelStripController::initFromDictionary(
    const QVariantMap& dictionary, std::shared_ptr<ChannelStripEnvironment> environment) {
    const int acts = environment ? environment->actCountOrDefault() : 4;
    std::shared_ptr<ChannelStripController> c(
        new ChannelStripController(environment, true, std::make_unique<ChannelStripModel>(dictionary), acts));
    c->setLongBuffer(std::make_shared<LongAudioRingBuffer>());
    // Needs the buffer object set just above; without it allocateAudioBuffer would fail and log.
    if (c->model().audioHistory()) c->allocateAudioBuffer(kRecordingSeconds);
    if (c->environment_->makeView) c->view_ = c->environment_->makeView(*c);
    const QVariant stored = dictionary.value(ChannelStripKeys::kMicCheckStates);
    // Only a list is read; a missing or differently typed entry keeps the fresh records made by
    // the constructor.
    if (stored.typeId() == QMetaType::QVariantList) c->state().readFromMicCheckArray(stored.toList());
    c->changed(StripField::Appearance);
    return c;
}

std::shared_ptr<ChannelStripController> ChannelStripController::initFromDictionaryWithoutView(
    const QVariantMap& dictionary, std::shared_ptr<ChannelStripEnvironment> environment) {
    // No buffer, no tile and no announcement here; consoleStrip_ is false, so update() never looks
    // up players for a copy.
    return std::shared_ptr<ChannelStripController>(
        new ChannelStripController(std::move(environment), false, std::make_unique<ChannelStripModel>(dictionary),
                                   ChannelStripState::kWithoutMicState));
}

void ChannelStripController::setLongBuffer(std::shared_ptr<LongAudioRingBuffer> buffer) {
    // The raw pointer is switched before the shared pointer replaces the old object, which may
    // free it; in the other order the audio side could briefly read a freed object.
    longBufferRaw_.store(buffer.get(), std::memory_order_relaxed);
    longBuffer_ = std::move(buffer);
}

bool ChannelStripController::allocateAudioBuffer(qint32 seconds) {
    // Fails for a strip without a buffer object, such as a copy before its slot gives one, or when
    // the buffer cannot allocate; audioAvailable is set only after success.
    if (!longBuffer_ || !longBuffer_->allocateAudioBuffer(seconds, environment_->sampleRate())) {
        qWarning("Could not allocate the recording of strip %lld", static_cast<long long>(model_->csID()));
        return false;
    }
    setAudioAvailable(true);
    qInfo("Allocated %lld", static_cast<long long>(model_->csID()));
    return true;
}

void ChannelStripController::freeAudioBuffer() {
    // Recording stops before the storage goes; the buffer frees it only once no audio-side
    // access can still see it.
    setAudioAvailable(false);
    // Without a buffer object only the release is skipped; the flag above has already dropped.
    if (longBuffer_) longBuffer_->releaseAudioBuffer();
    qInfo("Released %lld", static_cast<long long>(model_->csID()));
}

void ChannelStripController::startPlayback(qint64 delay) {
    const qint64 length = longBuffer_ ? longBuffer_->length() : 0;
    qint64 write = longBuffer_ ? longBuffer_->start() : 0;
    // A write position outside the buffer restarts at 0. With no buffer, length is 0, so the start
    // is always 0.
    if (write < 0 || write >= length) write = 0;
    if (delay < 0) delay = 0;  // a delay from the network can be anything
    qint64 p = 0;  // further back than the recording reaches: its start
    // Example: length 1000, write 100, delay 300 gives p = -200, wrapped to 800, rounded down to
    // 768. A delay of 1200 exceeds 1100 and starts at 0.
    if (delay <= write + length) {
        p = write - delay;
        if (p < 0) p += length;
        p -= p % kReplayAlignment;
    }
    setPlaybackPointer(p);
    qDebug("Start, pb %lld", static_cast<long long>(p));
}

bool ChannelStripController::getPlaybackSamples(float* dst, qint32 n) {
    // Uses the raw pointer so the audio side never touches reference counts; readAdvancing moves
    // playbackPointer_ itself.
    LongAudioRingBuffer* buffer = longBufferForAudio();
    return buffer && buffer->readAdvancing(playbackPointer_, dst, n);
}

void ChannelStripController::stopPlayback() {
    qDebug("Stop");
    setPlaybackPointer(0);
}

void ChannelStripController::update() {
    // Runs before the view check, so even a strip without a tile never keeps an empty name.
    if (model_->name().isEmpty()) model_->setName(QStringLiteral(" "));
    if (!view_) return;
    const QString name = model_->name();
    const int titleSource = environment_->titleShowsOrDefault();
    QString title = name;
    QString alternative;
    bool hasAlternative = false;
    // Only exactly two parts split the title: "a--b--c" gives three, so the whole name stays the
    // title and no alternative text is set.
    const QStringList parts = name.split(QStringLiteral("--"));
    if (parts.size() == 2) {
        title = parts[0];
        alternative = parts[1];
        hasAlternative = true;
    }
    QByteArray picture;
    const QString receiver = model_->wirelessName();
    // Applies only with the receiver source and a real receiver; "No device" counts as none. The
    // player loop below then leaves this title alone and can only set the picture.
    if (titleSource == StripTitleReceiverName && !receiver.isEmpty() && receiver != ChannelStripKeys::kNoDevice) {
        title = receiver;
    }
    // Without a match the picture stays empty, so the tile's image is cleared.
    if (consoleStrip_ && environment_->players) {
        // Every matching cast member applies in turn: the last one wins.
        for (const ChannelStripPlayer& player : environment_->players()) {
            if (player.displayName != model_->playerName()) continue;
            picture = player.image;
            if (titleSource == StripTitlePlayerName) title = player.name;
            if (titleSource == StripTitleRoleName) title = player.roleName;
        }
    }
    view_->setTitle(title);
    view_->setInputChannel(model_->audioInput());
    if (hasAlternative) view_->setAlternativeInputText(alternative);
    view_->setImage(picture);
}

void ChannelStripController::changed(StripFields fields) {
    // Without a hub the change is dropped.
    if (environment_->changes) environment_->changes->announce(*this, fields);
}

QVariantMap ChannelStripController::propertyWithMicChecks() const {
    QVariantMap d = model_->property();
    d.insert(ChannelStripKeys::kMicCheckStates, state_->micCheckStateArray());
    return d;
}

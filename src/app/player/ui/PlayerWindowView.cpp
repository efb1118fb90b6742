/*
 * Builds the player window: a player panel, four trace switches, a scrolling history view with
 * time labels, and zoom, follow, back-to-live and export controls. A 100 ms timer redraws the
 * history and a 500 ms timer updates the time labels and blinks the status. The shown strip is
 * kept both as a list position (channel_) and as a strip ID (shownCSID_). strip() resolves the
 * position against the current list on each call and returns null when it is out of range, so
 * every action checks it first. Replay and export belong to controller_; the view passes clicks to
 * it and follows its export signals with a progress dialog.
 */
#include "app/player/ui/PlayerWindowView.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/player/PlayerWindowText.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripManager.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/SettingsSlices.h"
#include "core/StoredKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"
#include "stripviews/StripHistoryView.h"
#include "stripviews/SmallControls.h"

#include <QCloseEvent>
#include <QNativeGestureEvent>
#include <QSignalBlocker>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QBuffer>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The zoom is kept on the slider in hundredths, so zoom 2.5 is value 250, and the slider's range
// 100..800 means zoom 1..8.
constexpr int kZoomSteps = 100;  // slider units per zoom step of 1

// Writes the picture as a JPEG of the best quality, atomically; the reason on failure.
// The picture as JPEG at full quality, in memory: it is written beside the sound by the export,
// all or nothing. Empty (and why) when it could not be made.
QByteArray encodeJpeg(const QImage& image, QString* error) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The writer fills the bytes in memory; nothing touches the disk here.
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(100);
    // Output that comes out empty counts as a failure even if the writer reported success. The
    // caller must pass a non-null error, because it is written on failure.
    if (!writer.write(image) || bytes.isEmpty()) {
        *error = QStringLiteral("The picture could not be made: %1").arg(writer.errorString());
        return {};
    }
    return bytes;
}

// The window's collaborators that its controller takes over.
PlayerWindowController::Collaborators controllerCollaborators(const PlayerWindowView::Live& live) {
    // Only these four fields are passed on; every other controller collaborator keeps its default.
    PlayerWindowController::Collaborators c;
    c.sampleRate = live.sampleRate;
    c.alerts = live.alerts;
    c.chooseExportPath = live.chooseExportPath;
    c.now = live.now;
    return c;
}

}  // namespace

// Members are built in declaration order: live_, then ownPlayback_, then playback_. playback_ can
// therefore bind to the window's own manager, which exists only when no playback was passed in.
PlayerWindowView::PlayerWindowView(ChannelStripManager& strips, PlayerManager& players, Live live, QWidget* parent)
    : QWidget(parent, Qt::Tool), strips_(strips), players_(players), live_(std::move(live)),
      ownPlayback_(live_.playback ? nullptr : std::make_unique<PlaybackManager>()),
      playback_(live_.playback ? *live_.playback : *ownPlayback_), settings_(*live_.settings), palette_(*live_.colors),
      controller_(playback_, controllerCollaborators(live_)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The settings, colours, defaults and notifications are dereferenced without further checks
    // throughout the window.
    Q_ASSERT(live_.settings && live_.colors && live_.defaults && live_.notifications);
    setObjectName(QStringLiteral("playerWindow"));
    // Buttons of the dark window in its own colours: light captions on dark faces, also when a
    // button cannot act (then dimmer, still legible), never the pale grey of a light theme.
    setStyleSheet(QStringLiteral("#playerWindow { background: rgb(30, 30, 34); } QLabel { color: white; }"
                                 "QPlainTextEdit { background: rgb(20, 20, 24); color: white; }"
                                 "QPushButton { color: white; background: rgb(70, 72, 84);"
                                 " border: 1px solid rgb(140, 142, 156); border-radius: 3px; padding: 3px 10px; }"
                                 "QPushButton:pressed { background: rgb(40, 90, 170); }"
                                 "QPushButton:disabled { color: rgb(150, 150, 158); background: rgb(48, 48, 56);"
                                 " border-color: rgb(90, 90, 100); }"
                                 "QPushButton#showHide { font-size: 18px; font-weight: bold; padding: 0px; }"));
    auto* layout = new QVBoxLayout(this);
    actorPanel_ = new QWidget(this);
    auto* top = new QHBoxLayout(actorPanel_);
    top->setContentsMargins(0, 0, 0, 0);
    picture_ = new QLabel(actorPanel_);
    picture_->setFixedSize(128, 128);
    picture_->setAlignment(Qt::AlignCenter);
    top->addWidget(picture_);
    auto* texts = new QVBoxLayout();
    name_ = new QLabel(actorPanel_);
    name_->setTextFormat(Qt::PlainText);
    name_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    role_ = new QLabel(actorPanel_);
    role_->setTextFormat(Qt::PlainText);
    comments_ = new QPlainTextEdit(actorPanel_);
    comments_->setReadOnly(true);
    texts->addWidget(name_);
    texts->addWidget(role_);
    texts->addWidget(comments_);
    top->addLayout(texts, 1);
    layout->addWidget(actorPanel_);

    auto* traces = new QHBoxLayout();
    showHide_ = new QPushButton(QStringLiteral("-"), this);
    showHide_->setObjectName(QStringLiteral("showHide"));
    showHide_->setFixedWidth(28);
    showHide_->setToolTip(QStringLiteral("Shows or hides the player's picture and notes"));
    traces->addWidget(showHide_);
    const QList<QPair<int, QString>> captions{{12, QStringLiteral("AUDIO ON")},
                                              {22, QStringLiteral("RF A ON")},
                                              {32, QStringLiteral("RF B ON")},
                                              {42, QStringLiteral("QUALITY ON")}};
    for (const auto& [tag, caption] : captions) {
        auto* field = new ClickableTextField(tag, caption, this, DisplaySettings(settings_, palette_));
        switches_ << field;
        traces->addWidget(field);
        // A toggle redraws at once instead of waiting for the next timer tick.
        connect(field, &ClickableTextField::toggled, this, [this] { drawChannels(); });
    }
    layout->addLayout(traces);

    StripHistoryView::Collaborators c;
    c.history = live_.history;
    c.playback = &playback_;
    c.sampleRate = live_.sampleRate;
    c.settings = &settings_;
    c.palette = &palette_;
    scroll_ = new EKGScrollView(std::move(c), this);
    scroll_->setMinimumHeight(160);
    // The history view here draws without averaging.
    scroll_->ekg()->setUseAveraging(false);
    layout->addWidget(scroll_, 1);
    auto* times = new QHBoxLayout();
    leftLabel_ = new QLabel(this);
    middleLabel_ = new QLabel(this);
    middleLabel_->setAlignment(Qt::AlignCenter);
    rightLabel_ = new QLabel(this);
    rightLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(leftLabel_, 1);
    times->addWidget(middleLabel_, 1);
    times->addWidget(rightLabel_, 1);
    layout->addLayout(times);

    auto* controls = new QHBoxLayout();
    controls->addWidget(new QLabel(QStringLiteral("Zoom"), this));
    zoom_ = new QSlider(Qt::Horizontal, this);
    zoom_->setRange(kZoomSteps, 8 * kZoomSteps);
    zoom_->setFixedWidth(140);
    controls->addWidget(zoom_);
    follow_ = new QPushButton(QStringLiteral("Follow"), this);
    // Follow is enabled once the view is scrolled away from the end. Back to live is enabled once
    // a replay starts.
    follow_->setEnabled(false);
    controls->addWidget(follow_);
    backToLive_ = new QPushButton(QStringLiteral("Back to live"), this);
    backToLive_->setEnabled(false);
    controls->addWidget(backToLive_);
    export_ = new QPushButton(QStringLiteral("Export…"), this);
    controls->addWidget(export_);
    battery_ = new QLabel(this);
    battery_->setTextFormat(Qt::PlainText);
    battery_->setObjectName(QStringLiteral("battery"));
    controls->addWidget(battery_, 1);
    layout->addLayout(controls);
    resize(720, 520);
    new FrameKeeper(*this, live_.defaults, DefaultsKey::playerWindowFrame);
    // It is created after the other children, so as a later sibling it stacks above them when it
    // covers the window.
    lockView_ = new LockView(this);

    // The stored zoom counts only within 1..8.
    const QVariant stored = live_.defaults->value(DefaultsKey::horizontalZoom);
    bool ok = false;
    const float z = stored.toFloat(&ok);
    // A stored value is used only inside 1..8, with a little slack for float rounding. For
    // example, 2.5 becomes 250, while 9 or an unreadable value becomes 100.
    zoom_->setValue(ok && z > 0.99f && z < 8.01f ? int(std::lround(z * kZoomSteps)) : kZoomSteps);
    // The content is sized here by hand because valueChanged is not connected yet. This also keeps
    // the initial value from being written back to the defaults.
    scroll_->updateScrollContent(float(zoom_->value()) / kZoomSteps);

    connect(zoom_, &QSlider::valueChanged, this, [this](int value) {
        scroll_->updateScrollContent(float(value) / kZoomSteps);
        // Every slider move stores the zoom and flushes the defaults at once.
        live_.defaults->setValue(DefaultsKey::horizontalZoom, double(value) / kZoomSteps);
        live_.defaults->synchronize();
    });
    connect(follow_, &QPushButton::clicked, scroll_, &EKGScrollView::goToEnd);
    // The range is watched as well as the value, because new data or a new zoom changes the
    // content width and can move the end without any scroll.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { follow_->setEnabled(!scroll_->atEnd()); });
    connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { follow_->setEnabled(!scroll_->atEnd()); });
    connect(backToLive_, &QPushButton::clicked, this, &PlayerWindowView::backToLiveClicked);
    connect(export_, &QPushButton::clicked, this, &PlayerWindowView::exportClicked);
    connect(showHide_, &QPushButton::clicked, this, [this] {
        showActor(!showingActor_);
        // The choice is kept in the strip's model, so showPlayer honours it the next time this
        // strip is shown.
        if (auto s = strip()) s->model().setPlayerVisible(showingActor_);
    });
    connect(scroll_->ekg(), &StripHistoryView::playbackStarted, this, &PlayerWindowView::startPlayback);

    drawTimer_ = new QTimer(this);
    drawTimer_->setInterval(100);
    connect(drawTimer_, &QTimer::timeout, this, &PlayerWindowView::drawChannels);
    drawTimer_->start();
    flashTimer_ = new QTimer(this);
    flashTimer_->setInterval(500);
    connect(flashTimer_, &QTimer::timeout, this, &PlayerWindowView::flash);
    flashTimer_->start();
    updateButtons();
    connect(&controller_, &PlayerWindowController::exportStarted, this, &PlayerWindowView::showExportProgress);
    // Both slots run in connection order: this one queues the dialog for deletion before the view
    // re-emits exportFinished.
    connect(&controller_, &PlayerWindowController::exportFinished, this, [this] {
        if (progressDialog_) progressDialog_->deleteLater();
    });
    connect(&controller_, &PlayerWindowController::exportFinished, this, &PlayerWindowView::exportFinished);
    // The observer is keyed by this window and removed in the destructor.
    live_.notifications->addObserver(
        Notifications::kChannelStripsEdited, [this](const Notification&) { channelStripsEdited(); }, this);
}

void PlayerWindowView::channelStripsEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    const ChannelStripList& list = strips_.list().channelStripControllers();
    // The strip is looked up by its ID, because an edit can move it to another position.
    int position = strips_.list().indexOfChannelStripID(shownCSID_);
    // With three strips where the shown one was deleted, position becomes 0. With no strips left
    // it becomes -1.
    if (position < 0) position = list.empty() ? -1 : 0;  // the strip went: the first one, if any
    // No strip is left to replay, so the replay is stopped.
    if (position < 0) scroll_->ekg()->stopPlayback();
    updatePlayer(players_.indexOfPlayerInChannelStripIndex(position), position);
}

PlayerWindowView::~PlayerWindowView() {
    // The observer goes first, so no notification can reach the window while its members are being
    // destroyed.
    live_.notifications->removeObserversOf(this);
    // The controller goes next: it cancels a running export and ends the replay unless closed.
}

bool PlayerWindowView::isClosed() const { return controller_.isClosed(); }

bool PlayerWindowView::exporting() const { return controller_.exporting(); }

std::shared_ptr<ChannelStripController> PlayerWindowView::strip() const {
    const ChannelStripList& list = strips_.list().channelStripControllers();
    if (channel_ < 0 || size_t(channel_) >= list.size()) return nullptr;
    return list[size_t(channel_)];
}

void PlayerWindowView::updateTitle(int channel) {
    KELMORA_ASSERT_MAIN_THREAD();
    const ChannelStripList& list = strips_.list().channelStripControllers();
    if (channel < 0 || size_t(channel) >= list.size()) return;
    const auto& controller = list[size_t(channel)];
    const ChannelStripModel& model = controller->model();
    // The ID is kept so channelStripsEdited can find this strip again after the list changes.
    shownCSID_ = model.csID();
    StripHistoryView& ekg = *scroll_->ekg();
    if (controller_.showStrip(*controller)) {
        // The shown strip is the one the monitor pair replays, live for now.
        ekg.resetPlaybackCursor();
        setBatteryColor(Qt::white);
        ekg.setAudioHistoryAvailable(true);
    } else {
        ekg.setAudioHistoryAvailable(false);
    }
    // The input number is shown counting from one, so audio input 0 appears as "Input 1".
    setWindowTitle(QStringLiteral("%1 - Input %2").arg(model.name()).arg(model.audioInput() + 1));
    // The trace switches in their traces' colours.
    const ColorHelper& palette = palette_;
    const ColorTriple colours[] = {palette.colorForAudio(), palette.colorForRFA(), palette.colorForRFB(),
                                   palette.colorForQL()};
    // The colours follow the switch order (audio, RF A, RF B, quality). The k < 4 check keeps the
    // index inside the colour array.
    for (int k = 0; k < switches_.size() && k < 4; ++k) {
        const QColor c = QColor::fromRgbF(colours[k].red, colours[k].green, colours[k].blue);
        switches_[k]->setStyleSheet(QStringLiteral("color: %1;").arg(c.name()));
    }
}

void PlayerWindowView::updatePlayer(int player, int channel) {
    KELMORA_ASSERT_MAIN_THREAD();
    player_ = player;
    channel_ = channel;
    scroll_->ekg()->setChanIndex(channel);
    updateTitle(channel);
    showPlayer();
    updateButtons();
    backToLiveClicked();
}

void PlayerWindowView::updateButtons() {
    const auto s = strip();
    // Export and Back to live are visible only when the strip records its audio.
    const bool recording = s && PlayerWindowController::records(*s);
    export_->setVisible(recording);
    backToLive_->setVisible(recording);
    zoom_->setVisible(true);
    follow_->setVisible(true);
}

void PlayerWindowView::showPlayer() {
    const auto& list = players_.players();
    // A player index outside the cast gives null, which blanks every field below.
    const Player* player = player_ >= 0 && size_t(player_) < list.size() ? list[size_t(player_)].get() : nullptr;
    name_->setText(player ? player->name() : QString());
    role_->setText(player ? player->roleName() : QString());
    comments_->setPlainText(player ? player->comments() : QString());
    QPixmap image;
    // Image data that is empty or cannot be read leaves the picture cleared.
    if (player && image.loadFromData(player->image()))
        picture_->setPixmap(image.scaled(picture_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        picture_->clear();
    showHide_->setEnabled(player != nullptr);
    const auto s = strip();
    // The panel shows only when there is a player, and then unless the strip's model has hidden
    // it. Without a strip it shows.
    showActor(player && (!s || s->model().playerVisible()));
}

void PlayerWindowView::showActor(bool on) {
    showingActor_ = on;
    actorPanel_->setVisible(on);
    showHide_->setText(on ? QStringLiteral("-") : QStringLiteral("+"));
}

void PlayerWindowView::setBatteryText(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    battery_->setText(text);
}

void PlayerWindowView::setBatteryColor(const QColor& color) {
    // HexArgb keeps the alpha, which the transparent phase of the flash depends on.
    battery_->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
}

void PlayerWindowView::startPlayback() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto s = strip();
    // Nothing changes unless there is a strip and the controller actually starts the replay.
    if (!s || !controller_.startReplay(*s)) return;
    setBatteryColor(Qt::red);
    battery_->setText(controller_.replayStatus());
    backToLive_->setEnabled(true);
}

void PlayerWindowView::backToLiveClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // updatePlayer calls this on every change of strip, so switching strips ends any replay and
    // resets the cursor.
    if (!strip()) return;
    setBatteryColor(Qt::white);
    battery_->clear();
    controller_.backToLive();
    scroll_->ekg()->resetPlaybackCursor();
    backToLive_->setEnabled(false);
}

void PlayerWindowView::drawChannels() {
    KELMORA_ASSERT_MAIN_THREAD();
    scroll_->ekg()->drawView();
}

void PlayerWindowView::flash() {
    KELMORA_ASSERT_MAIN_THREAD();
    const int x = scroll_->horizontalScrollBar()->value();
    const int ringLen = scroll_->ekg()->maxCurvePointNo();
    // The labels come from the scroll offset, the visible width, the full content width and the
    // ring length.
    const auto labels = PlayerWindowText::timeLabels(float(x), float(scroll_->viewport()->width()),
                                                     float(scroll_->ekg()->width()), ringLen);
    leftLabel_->setText(labels.left);
    middleLabel_->setText(labels.middle);
    rightLabel_->setText(labels.right);
    // While replaying, the status alternates red and transparent on each 500 ms tick, a one-second
    // blink.
    if (controller_.replaying()) setBatteryColor(flashCounter_ % 2 ? QColor(Qt::transparent) : QColor(Qt::red));
    ++flashCounter_;
}

void PlayerWindowView::setZoom(float zoom) {
    KELMORA_ASSERT_MAIN_THREAD();
    // setZoom(3.0) sets 300 and goes through valueChanged, so the new zoom is stored. The slider
    // clamps values outside 100..800.
    zoom_->setValue(int(std::lround(zoom * kZoomSteps)));
}

bool PlayerWindowView::event(QEvent* event) {
    // A pinch steps the zoom by 0.03 within 1..8 (not stored).
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            const int step = int(0.03f * kZoomSteps);
            // Blocking the signals keeps the pinch zoom out of the defaults, so the content is
            // resized by hand on the next line.
            const QSignalBlocker blocker(zoom_);
            zoom_->setValue(
                std::clamp(zoom_->value() + (gesture->value() > 0 ? step : -step), kZoomSteps, 8 * kZoomSteps));
            scroll_->updateScrollContent(float(zoom_->value()) / kZoomSteps);
            return true;
        }
    }
    return QWidget::event(event);
}

void PlayerWindowView::exportClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (const auto s = strip()) controller_.exportClicked(*s, historyPicture());
}

bool PlayerWindowView::exportTo(const QString& path) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto s = strip();
    return s && controller_.exportTo(*s, path, historyPicture());
}

PlayerWindowController::Picture PlayerWindowView::historyPicture() {
    // The lambda holds this window and encodes the history image only when the controller calls
    // it. The window must still exist at that time.
    return [this](QString* failure) { return encodeJpeg(scroll_->ekg()->image(), failure); };
}

void PlayerWindowView::showExportProgress(const QString& path) {
    // Progress runs on a 0..1000 scale, so a reported 0.25 becomes 250.
    auto* dialog = new QProgressDialog(QString(), QStringLiteral("Cancel"), 0, 1000, this);
    auto* label = new QLabel(QStringLiteral("Exporting %1…").arg(QFileInfo(path).fileName()));
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    dialog->setWindowModality(Qt::WindowModal);
    // Exports shorter than 300 ms never show the dialog.
    dialog->setMinimumDuration(300);
    // The QPointer turns null once the dialog is deleted, so the finish handler does not touch a
    // dialog that is gone.
    progressDialog_ = dialog;
    connect(&controller_, &PlayerWindowController::exportProgressed, dialog,
            [dialog](double done) { dialog->setValue(int(done * 1000)); });
    connect(dialog, &QProgressDialog::canceled, &controller_, &PlayerWindowController::cancelExport);
    // Escape rejects the dialog without pressing its Cancel button: it cancels all the same.
    connect(dialog, &QDialog::rejected, &controller_, &PlayerWindowController::cancelExport);
}

void PlayerWindowView::lock(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    lockView_->cover(locked);
}

void PlayerWindowView::closeEvent(QCloseEvent* event) {
    // Stopping the timers ends redraws and label updates as soon as the window closes.
    drawTimer_->stop();
    flashTimer_->stop();
    // Closing the window ends any replay at once.
    controller_.close();
    QWidget::closeEvent(event);
}

/*
 * Builds the console's main window and the message-box alerts shown over it. The constructor lays
 * out the header (status labels, version, buttons, tool selector, long-click bar and flash
 * animation), the fixed group-button area, the scrolling strip area and the lock overlay, then
 * builds the menus. Every button, menu entry and key ends in one of the `Commands` callbacks,
 * which stay empty until `setCommands`; each call checks for an empty callback, so an unwired
 * control does nothing. The controller drives the window back through the `MainWindowView`
 * setters, and `locked_` with `openShown_` decides which controls stay usable.
 */
#include "app/shell/ui/MainWindow.h"

#include "platform/MainThread.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/shell/ui/StandardShortcuts.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "receivers/ui/WirelessListWindow.h"
#include "stripviews/ChannelStrip.h"
#include "stripviews/SmallControls.h"
#include "stripviews/StripPages.h"

#include <QAction>
#include <QActionGroup>
#include <QVariantAnimation>
#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMessageBox>
#include <QVBoxLayout>

namespace {

// Plain text keeps status strings that contain markup characters literal; white text suits the
// dark header, and the label is owned by `parent`.
QLabel* headerLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

}  // namespace

MainWindow::MainWindow(ChannelStripManager& strips, LongBufferManager* histories, DisplaySettings display,
                       ReceiverSettings receivers, LevelDisplayFeed::Collaborators levels, QWidget* parent)
    : QMainWindow(parent), strips_(strips), display_(display), receivers_(receivers),
      pages_(std::make_unique<StripPages>(strips, histories, std::move(levels), display)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The pages follow the strip list (its tiles come from the strip list's makeView).
    pages_->install();
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("root"));
    root->setStyleSheet(
        QStringLiteral("#root { background: rgb(26, 26, 26); } #panelA, #panelB { background: rgb(20, 20, 24); }"
                       "QPushButton { color: white; background: rgb(60, 60, 70); padding: 4px 10px; }"
                       "QPushButton:checked { background: rgb(90, 90, 200); }"));
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* header = new QWidget(root);
    header_ = header;
    header->setObjectName(QStringLiteral("header"));
    // `header_` must be assigned first, since `setHeaderColor` styles `header_` through its
    // `#header` selector.
    setHeaderColor(headerColor());
    auto* grid = new QGridLayout(header);
    leftLabel_ = headerLabel(header);
    middleLabel_ = headerLabel(header);
    rightLabel_ = headerLabel(header);
    loadLabel_ = headerLabel(header);
    modeLabel_ = headerLabel(header);
    // This replaces the white style sheet `headerLabel` gave, so only the mode label is red and
    // bold.
    modeLabel_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    grid->addWidget(leftLabel_, 0, 0);
    grid->addWidget(middleLabel_, 0, 1);
    grid->addWidget(rightLabel_, 0, 2);
    grid->addWidget(loadLabel_, 1, 0);
    grid->addWidget(modeLabel_, 1, 1);
    // The short version of this build, as the About window shows it in full.
    versionLabel_ = headerLabel(header);
    versionLabel_->setObjectName(QStringLiteral("versionNumber"));
    versionLabel_->setTextFormat(Qt::PlainText);
    versionLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    versionLabel_->setText(QStringLiteral("V%1").arg(QStringLiteral(KELMORA_BUILD_VERSION)));
    grid->addWidget(versionLabel_, 0, 3);
    // A click on the load figure opens the load window.
    loadLabel_->setObjectName(QStringLiteral("loadLabel"));
    loadLabel_->setCursor(Qt::PointingHandCursor);
    loadLabel_->setToolTip(QStringLiteral("Show the processing load"));
    // Sends the load label's events through `eventFilter` below, which turns a left-button release
    // into `showLoad`.
    loadLabel_->installEventFilter(this);
    rightLabel_->setObjectName(QStringLiteral("rightLabel"));

    auto* buttons = new QHBoxLayout();
    resetButton_ = new QPushButton(QStringLiteral("Alert reset"), header);
    soloClearButton_ = new LongClickButton(header);
    soloClearButton_->setText(QStringLiteral("Solo clear"));
    soloClearButton_->setToolTip(QStringLiteral("Click: solo clear. Hold: also the hard solos."));
    // The page button names the page on screen and is down while page B shows.
    panelButton_ = new QPushButton(QStringLiteral("Page A"), header);
    panelButton_->setObjectName(QStringLiteral("pageButton"));
    panelButton_->setCheckable(true);
    panelButton_->setToolTip(QStringLiteral("Switches between strip pages A and B"));
    buttons->addWidget(resetButton_);
    buttons->addWidget(soloClearButton_);
    buttons->addWidget(panelButton_);
    chatButton_ = new QPushButton(QStringLiteral("Chat"), header);
    chatButton_->setObjectName(QStringLiteral("chatButton"));
    buttons->addWidget(chatButton_);
    toolSelector_ = new ToolSelector(header, true, display_);
    toolSelector_->setFixedSize(210, 28);
    buttons->addWidget(toolSelector_);
    grid->addLayout(buttons, 1, 2);
    layout->addWidget(header);
    // The long-click bar runs along the header's top edge, over everything in it.
    longClickBar_ = new QWidget(header);
    longClickBar_->setObjectName(QStringLiteral("longClickBar"));
    longClickBar_->setStyleSheet(QStringLiteral("background: %1;").arg(longClickBarColor().name()));
    // Transparent to the mouse, so the bar never takes a click meant for the header buttons under
    // it; it starts zero wide and two high and stays hidden until `startLongClickBar`.
    longClickBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    longClickBar_->setGeometry(0, 0, 0, 2);
    longClickBar_->hide();
    longClickAnimation_ = new QVariantAnimation(this);
    // Each step widens the bar and raises it again, so it stays above any header child shown after
    // it.
    connect(longClickAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& width) {
        longClickBar_->setGeometry(0, 0, width.toInt(), 2);
        longClickBar_->raise();
    });
    // Qt emits `finished` only when the animation reaches its end, so `stopLongClickBar` hides the
    // bar itself.
    connect(longClickAnimation_, &QVariantAnimation::finished, longClickBar_, &QWidget::hide);
    // The header flash: green to red and back, four times.
    headerFlash_ = new QVariantAnimation(this);
    headerFlash_->setStartValue(QColor(0, 255, 0));
    headerFlash_->setKeyValueAt(0.5, QColor(255, 0, 0));
    headerFlash_->setEndValue(QColor(0, 255, 0));
    headerFlash_->setDuration(1000);
    // One loop is 1000 ms (green, red at the half, green again); four loops make a four-second
    // flash.
    headerFlash_->setLoopCount(4);
    connect(headerFlash_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& colour) { setHeaderColor(colour.value<QColor>()); });
    // Once the flash ends the header goes back to its resting colour. `std::exchange` empties
    // `flashDone_` before `done` runs, so a `done` that starts a new flash keeps its own callback
    // instead of having it cleared.
    connect(headerFlash_, &QVariantAnimation::finished, this, [this] {
        setHeaderColor(headerColor());
        if (auto done = std::exchange(flashDone_, nullptr)) done();
    });

    groupArea_ = new QWidget(root);
    groupArea_->setObjectName(QStringLiteral("groupArea"));
    // The group buttons keep the size they are made with: eight of 100 x 40.
    groupArea_->setFixedSize(8 * 100, 40);
    layout->addWidget(groupArea_);

    stripArea_ = new QScrollArea(root);
    stripArea_->setObjectName(QStringLiteral("stripArea"));
    stripArea_->setWidgetResizable(true);
    stripArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(stripArea_, 1);
    setCentralWidget(root);
    // Starts at 1100 x 700; the height never goes below 256 and the size is capped at 4200 x 2000.
    resize(1100, 700);
    setMinimumHeight(256);
    setMaximumSize(4200, 2000);
    // The lock overlay covers the window's content, not the window: the menu bar stays usable
    // (Unlock).
    lockView_ = new LockView(root);

    // Reached even before `setCommands` has run, so every handler tests its callback first.
    connect(resetButton_, &QPushButton::clicked, this, [this] {
        if (commands_.resetAlerts) commands_.resetAlerts();
    });
    // Turns the long-click button's delegate calls into commands: a plain click runs `soloClear`,
    // a hold runs `soloHardClear`. The button is handed only a raw pointer, so the window keeps
    // the delegate in `soloClearClicks_` for as long as it lives.
    struct SoloClearClicks : LongClickButtonDelegate {
        MainWindow* window;
        explicit SoloClearClicks(MainWindow* w) : window(w) {}
        void LongClickButtonClicked(LongClickButton*) override {
            if (window->commands_.soloClear) window->commands_.soloClear();
        }
        void LongClickButtonLongClicked(LongClickButton*) override {
            if (window->commands_.soloHardClear) window->commands_.soloHardClear();
        }
    };
    soloClearClicks_ = std::make_unique<SoloClearClicks>(this);
    soloClearButton_->setDelegate(soloClearClicks_.get());
    // A checkable button flips its own check on click; `showPage` then sets text and check from
    // the pages' real index. For example, on page A a click checks the button, and if `panel`
    // switched nothing, `showPage` unchecks it again.
    connect(panelButton_, &QPushButton::clicked, this, [this] {
        if (commands_.panel) commands_.panel();
        showPage();  // the button's own toggle is undone when nothing switched
    });
    connect(chatButton_, &QPushButton::clicked, this, [this] {
        if (commands_.chat) commands_.chat();
    });
    connect(toolSelector_, &ToolSelector::toolSelected, this, [this](int tool) {
        if (commands_.selectTool) commands_.selectTool(tool);
    });
    buildMenus();
    // Gives the page button its first text and check from the pages' current index.
    showPage();
}

// The pages (and with them the tiles) go first; then each strip whose view is a `ChannelStrip` has
// its view cleared, so strips in the list are not left pointing at destroyed tiles. Views of other
// types are left alone.
MainWindow::~MainWindow() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The tiles go with the window: the strips outlive it in the strip list.
    pages_.reset();
    for (const auto& strip : strips_.list().channelStripControllers()) {
        if (dynamic_cast<ChannelStrip*>(strip->view())) strip->setView(nullptr);
    }
}

void MainWindow::buildMenus() {
    // Shared by the menu entries: it runs a command only when one is set.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    QMenu* app = menuBar()->addMenu(QStringLiteral("&Kelmora"));
    app->addAction(QStringLiteral("About Kelmora"), this, [this, call] { call(commands_.about); });
    app->addAction(QStringLiteral("Check for Updates..."), this, [this, call] { call(commands_.softwareUpdate); });
    app->addAction(QStringLiteral("Processing Load"), this, [this, call] { call(commands_.showLoad); })
        ->setObjectName(QStringLiteral("showLoad"));
    app->addAction(QStringLiteral("Clear Preferences and Quit..."), this,
                   [this, call] { call(commands_.clearPreferencesAndQuit); })
        ->setObjectName(QStringLiteral("clearUserDefaultsAndQuit"));
    QAction* quit = app->addAction(QStringLiteral("Quit Kelmora"), this, [this, call] { call(commands_.quit); });
    // Quit gets the standard Quit key and is made application-wide like the show's file commands
    // below.
    setStandardShortcut(*quit, QKeySequence::Quit);
    setApplicationWide(*quit);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // New is listed but always disabled.
    file->addAction(QStringLiteral("New"))->setEnabled(false);
    openAction_ = file->addAction(QStringLiteral("Open..."), this, [this, call] { call(commands_.open); });
    // Joining `lockedActions_` lets `setLocked` disable Open, but Open also depends on
    // `openShown_`, which `showOpenInMenu` and `setLocked` handle.
    lockedActions_ << openAction_;
    setStandardShortcut(*openAction_, QKeySequence::Open);
    QAction* save = file->addAction(QStringLiteral("Save"), this, [this, call] { call(commands_.save); });
    setStandardShortcut(*save, QKeySequence::Save);
    QAction* saveAs = file->addAction(QStringLiteral("Save As..."), this, [this, call] { call(commands_.saveAs); });
    setStandardShortcut(*saveAs, QKeySequence::SaveAs);
    // The show's file commands from any window; the one-strip editor's own Ctrl+S (Save the
    // strip) is in a window-modal dialog, which holds the keys while it is open.
    for (QAction* a : {openAction_, save, saveAs}) setApplicationWide(*a);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* editMode = edit->addAction(QStringLiteral("Edit Mode"));
    editMode->setObjectName(QStringLiteral("editMode"));
    editMode->setCheckable(true);
    lockedActions_ << editMode;
    // `toggled` fires whenever the check changes, including a `setChecked` made from code, so the
    // command follows every change of the check.
    connect(editMode, &QAction::toggled, this, [this](bool on) {
        if (commands_.editMode) commands_.editMode(on);
    });
    QAction* lock = edit->addAction(QStringLiteral("Lock"));
    lock->setObjectName(QStringLiteral("lock"));
    lock->setCheckable(true);
    // The entry renames itself Lock/Unlock. It is kept out of `lockedActions_`, so it stays usable
    // under the lock.
    connect(lock, &QAction::toggled, this, [this, lock](bool on) {
        lock->setText(on ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
        if (commands_.lock) commands_.lock(on);
    });

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    const QStringList names{QStringLiteral("Solo Tool"), QStringLiteral("Player Tool"),
                            QStringLiteral("Solo and Player Tool")};
    // The three tools take indices 0 to 2 with Ctrl+1 to Ctrl+3; for example, i = 1 is "Player
    // Tool" on Ctrl+2. The entry moves the selector, then runs `selectTool`.
    for (int i = 0; i < names.size(); ++i) {
        QAction* tool = tools->addAction(names[i], this, [this, i] {
            toolSelector_->selectTool(i);
            if (commands_.selectTool) commands_.selectTool(i);
        });
        // Main window keys only: they move this window's tool selector, and the strip list
        // editor has its own Ctrl+0..4 (its station segments).
        tool->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)));
        // The tool menu follows the tool selector, which the lock makes inactive.
        lockedActions_ << tool;
    }

    QMenu* strips = menuBar()->addMenu(QStringLiteral("&Strips"));
    // Under the lock the menu does nothing the locked header refuses (solo clear, alert reset,
    // tools) and nothing that changes what the crew hears or the strips (mute, hard muting, edit
    // mode, opening another show).
    lockedActions_ << strips->addAction(QStringLiteral("Solo Clear"), this,
                                        [this, call] { call(commands_.soloClear); });
    lockedActions_ << strips->addAction(QStringLiteral("Reset Alerts"), this, [this, call] {
        // Prefers the menu's own reset command, and falls back to the header button's
        // `resetAlerts` when that one is unset.
        call(commands_.resetAlertsFromMenu ? commands_.resetAlertsFromMenu : commands_.resetAlerts);
    });
    QAction* mute = strips->addAction(QStringLiteral("Mute"));
    lockedActions_ << mute;
    // The label follows what `toggleMute` returns: true shows "Unmute", false shows "Mute". With
    // no command set, the text does not change.
    connect(mute, &QAction::triggered, this, [this, mute] {
        if (commands_.toggleMute)
            mute->setText(commands_.toggleMute() ? QStringLiteral("Unmute") : QStringLiteral("Mute"));
    });
    QAction* hardMute = strips->addAction(QStringLiteral("Hard Muting"));
    hardMute->setObjectName(QStringLiteral("hardMuting"));
    hardMute->setCheckable(true);
    lockedActions_ << hardMute;
    connect(hardMute, &QAction::toggled, this, [this](bool on) {
        if (commands_.hardMute) commands_.hardMute(on);
    });
    // Not in `lockedActions_`, so markers can be added under the lock.
    strips->addAction(QStringLiteral("Add Marker"), this, [this, call] { call(commands_.addMarker); });

    QMenu* micCheck = menuBar()->addMenu(QStringLiteral("&Mic Check"));
    micCheck->setObjectName(QStringLiteral("micCheckMenu"));
    QAction* mode = micCheck->addAction(QStringLiteral("Mic Check Mode"));
    mode->setObjectName(QStringLiteral("micCheckMode"));
    mode->setCheckable(true);
    // The click has already flipped the check; the check is then set to the mode
    // `toggleMicCheckMode` returns, so the real mode wins. With no command set, the click's own
    // flip stays.
    connect(mode, &QAction::triggered, this, [this, mode] {
        if (commands_.toggleMicCheckMode) mode->setChecked(commands_.toggleMicCheckMode());
    });
    auto* acts = new QActionGroup(micCheck);
    acts->setExclusive(true);
    // Acts are shown as 1 to 4 but passed as 0 to 3. The item whose number is `currentAct() + 1`
    // starts checked; a current act of 0 checks "Act 1". The exclusive group keeps one act checked
    // at a time.
    for (int act = 1; act <= 4; ++act) {
        QAction* item = micCheck->addAction(QStringLiteral("Act %1").arg(act));
        item->setObjectName(QStringLiteral("act%1").arg(act));
        item->setCheckable(true);
        item->setChecked(act == display_.currentAct() + 1);
        acts->addAction(item);
        connect(item, &QAction::triggered, this, [this, act] {
            if (commands_.selectAct) commands_.selectAct(act - 1);
        });
    }
    micCheck->addSeparator();
    micCheck->addAction(QStringLiteral("Reset Current Act..."), this,
                        [this, call] { call(commands_.resetCurrentAct); });
    micCheck->addAction(QStringLiteral("Reset All Acts..."), this, [this, call] { call(commands_.resetAllActs); });

    QMenu* receivers = menuBar()->addMenu(QStringLiteral("&Receivers"));
    // Opened directly, not through `Commands`.
    receivers->addAction(QStringLiteral("Receiver IP List..."), this, [this] { openWirelessListWindow(this); });
    // The serial scan entry shows while any serial scan is set; the addresses are the 3532's.
    QAction* scan = receivers->addAction(QStringLiteral("Scan Serial Receivers..."), this,
                                         [this, call] { call(commands_.scanSerialReceivers); });
    scan->setObjectName(QStringLiteral("scan3532"));
    QAction* show = receivers->addAction(QStringLiteral("Show Serial Receiver Addresses"), this,
                                         [this, call] { call(commands_.show3532Addresses); });
    show->setObjectName(QStringLiteral("show3532"));
    // Visibility is worked out each time the menu opens, so later changes to the receiver settings
    // show. Scan shows when 3532 scanning is on or the sound-devices value is above zero; the
    // address entry shows only with 3532 scanning. `scan` as context ends the connection with that
    // action.
    connect(receivers, &QMenu::aboutToShow, scan, [this, scan, show] {
        scan->setVisible(receivers_.s3532Launch() || receivers_.soundDevicesLaunch() > 0);
        show->setVisible(receivers_.s3532Launch());
    });
}

void MainWindow::setWindowTitle(const QString& title) {
    KELMORA_ASSERT_MAIN_THREAD();
    QMainWindow::setWindowTitle(title);
}

void MainWindow::setRightLabel(const QString& text, bool red) {
    KELMORA_ASSERT_MAIN_THREAD();
    rightLabel_->setText(text);
    // Red while flagged, otherwise back to the white every header label starts with.
    rightLabel_->setStyleSheet(red ? QStringLiteral("color: red;") : QStringLiteral("color: white;"));
}

void MainWindow::setLoadLabel(const QString& text, bool red) {
    KELMORA_ASSERT_MAIN_THREAD();
    loadLabel_->setText(text);
    loadLabel_->setStyleSheet(red ? QStringLiteral("color: red;") : QStringLiteral("color: white;"));
}

void MainWindow::setResetButtonDimmed(bool dimmed) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only the look: whether the button acts is the lock's to decide (setLocked).
    if (dimmed == bool(resetButton_->graphicsEffect())) return;
    if (dimmed) {
        auto* dim = new QGraphicsOpacityEffect(resetButton_);
        dim->setOpacity(0.3);
        resetButton_->setGraphicsEffect(dim);
    } else {
        // Qt deletes the installed opacity effect when it is replaced with null.
        resetButton_->setGraphicsEffect(nullptr);
    }
}

void MainWindow::setResetAlarm(bool alarm) {
    KELMORA_ASSERT_MAIN_THREAD();
    // An empty style sheet drops the red background and lets the root style sheet's button look
    // apply again.
    resetButton_->setStyleSheet(alarm ? QStringLiteral("background: rgb(200, 30, 30);") : QString());
}

void MainWindow::setChatAlarm(bool alarm) {
    KELMORA_ASSERT_MAIN_THREAD();
    chatButton_->setStyleSheet(alarm ? QStringLiteral("background: rgb(200, 30, 30);") : QString());
}

void MainWindow::showOpenInMenu(bool shown) {
    KELMORA_ASSERT_MAIN_THREAD();
    openShown_ = shown;
    // Open is usable only when shown and unlocked; `setLocked` applies the same rule from
    // `openShown_`.
    openAction_->setEnabled(shown && !locked_);
    openAction_->setVisible(shown);
}

void MainWindow::placeStripViews() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Puts both pages inside the strip area and makes each fill its background before the channels
    // are laid out.
    pages_->setSuperView(stripArea_);
    for (QWidget* page : {static_cast<QWidget*>(pages_->panelA()), static_cast<QWidget*>(pages_->panelB())})
        page->setAutoFillBackground(true);
    pages_->updateChannels();
}

void MainWindow::screenResize() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Scrolls back to the top before the pages are laid out again.
    pages_->scrollUp();
    pages_->layout();
}

void MainWindow::switchPanel() {
    KELMORA_ASSERT_MAIN_THREAD();
    // `1 - index` flips 0 and 1.
    pages_->setPanelIndex(1 - pages_->panelIndex());
    showPage();
}

void MainWindow::showPage() {
    const bool pageB = pages_->panelIndex() == 1;
    panelButton_->setText(pageB ? QStringLiteral("Page B") : QStringLiteral("Page A"));
    panelButton_->setChecked(pageB);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The group buttons are made once, when the window is first shown.
    if (!pages_->groupButtonView()) pages_->setGroupButtonView(groupArea_);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on the load label is consumed (true); every other event goes on
    // to the base filter.
    if (watched == loadLabel_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (commands_.showLoad) commands_.showLoad();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setStripPointer(bool pointingHand) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The pages and tiles inside the strip area take the area's pointer unless they set their own.
    if (pointingHand) {
        stripArea_->viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        stripArea_->viewport()->unsetCursor();
    }
}

void MainWindow::setHeaderColor(const QColor& color) {
    // The `#header` selector keeps the background off the header's child labels and buttons.
    header_->setStyleSheet(QStringLiteral("#header { background: %1; }").arg(color.name()));
}

void MainWindow::setLocked(bool locked) {
    KELMORA_ASSERT_MAIN_THREAD();
    locked_ = locked;
    // The loop re-enables Open on unlock even when Open is hidden, so the next line applies
    // `openShown_` again and must stay after it.
    for (QAction* action : std::as_const(lockedActions_)) action->setEnabled(!locked);
    openAction_->setEnabled(openShown_ && !locked);
    resetButton_->setEnabled(!locked);
    panelButton_->setEnabled(!locked);
    chatButton_->setEnabled(!locked);
    soloClearButton_->setEnabled(!locked);
    toolSelector_->setIsActive(!locked);
    // Disabling the viewport stops input to the strips inside it, along with the overlay below.
    stripArea_->viewport()->setEnabled(!locked);
    // The veil stops the pointer and the keyboard for everything in the window's content (group
    // buttons, header, strip area, whatever is added there); the menu bar stays outside it.
    lockView_->cover(locked);
}

void MainWindow::startLongClickBar(double seconds) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Stopping first makes a running bar restart from zero. The end value is twice the central
    // width: at 1100 wide and 1.5 s, the bar runs to 2200 over 1500 ms and spans the window at 750
    // ms.
    longClickAnimation_->stop();
    longClickAnimation_->setStartValue(0);
    longClickAnimation_->setEndValue(2 * centralWidget()->width());
    longClickAnimation_->setDuration(int(seconds * 1000));
    longClickBar_->setGeometry(0, 0, 0, 2);
    longClickBar_->show();
    longClickBar_->raise();
    longClickAnimation_->start();
}

void MainWindow::stopLongClickBar() {
    KELMORA_ASSERT_MAIN_THREAD();
    longClickAnimation_->stop();
    longClickBar_->hide();
}

void MainWindow::flashHeader(std::function<void()> done) {
    KELMORA_ASSERT_MAIN_THREAD();
    // A flash already running is restarted from green, and its pending `done` is replaced without
    // being called.
    flashDone_ = std::move(done);
    headerFlash_->stop();
    headerFlash_->start();
}

void MainWindow::restoreFrame(const QByteArray& frame) {
    KELMORA_ASSERT_MAIN_THREAD();
    // An empty frame is ignored, so with nothing stored the window keeps its built size of 1100 x
    // 700.
    if (!frame.isEmpty()) restoreGeometry(frame);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The title bar's close button ends the show as Quit does: only after the same question.
    if (!closing_ && confirmClose && !confirmClose()) {
        event->ignore();
        return;
    }
    if (!closing_ && onClose) {
        closing_ = true;
        onClose();
    }
    event->accept();
}

// The boxes belong to the window in front (see dialogParent); that window may go while a box is
// up, taking the box with it, so a box is held by a guarded pointer.
void MessageBoxAlerts::message(const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The box can be deleted with its parent during `exec`; the guarded pointer is then null, and
    // deleting null does nothing.
    QPointer<QMessageBox> box = new QMessageBox(WindowPlacement::dialogParent(parent_));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box->exec();
    delete box.data();
}

// Returns the index in `buttons` of the button clicked; -1 when the box was deleted during `exec`
// or no listed button was clicked. For example, with {"Save", "Don't Save", "Cancel"}, Escape
// clicks Cancel and gives 2. If "Cancel" appears twice, the last one takes Enter and Escape.
int MessageBoxAlerts::ask(const QString& text, const QString& informative, const QStringList& buttons) {
    KELMORA_ASSERT_MAIN_THREAD();
    QPointer<QMessageBox> box = new QMessageBox(WindowPlacement::dialogParent(parent_));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informative);
    // The informative text has a label of its own that does not follow setTextFormat.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    QList<QAbstractButton*> made;
    for (const QString& b : buttons) {
        QPushButton* button = box->addButton(b, QMessageBox::ActionRole);
        made << button;
        // Enter or Escape on a question must not end the show or drop data: Cancel answers both.
        if (b == QLatin1String("Cancel")) {
            box->setDefaultButton(button);
            box->setEscapeButton(button);
        }
    }
    box->exec();
    if (!box) return -1;
    const int answer = int(made.indexOf(box->clickedButton()));
    delete box.data();
    return answer;
}

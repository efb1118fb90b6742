/*
 * Builds the one-strip editor and the mic-check list on demand from the console's managers, and
 * keeps their controllers and windows. The editor controller is made anew each time the segue
 * fires, with its collaborators bound by reference to the console's registry, engine, strip
 * manager and history. The mic-check controller and window are made once and reused. Each window
 * references its controller, so the windows are deleted before the controllers they use.
 */
#include "app/strips/ui/OneStripEditorWiring.h"

#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ViewController.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "app/strips/ui/StripEditorWindows.h"
#include "audio/LongBufferManager.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripManager.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "receivers/WirelessManager.h"
#include "remote/RemoteClientManager.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

OneStripEditorWiring::OneStripEditorWiring(Console& console, QMainWindow& window, ViewController& controller,
                                           SegueRouter& segues, Alerts& alerts)
    : console_(console), window_(window), controller_(controller), alerts_(alerts) {
    KELMORA_ASSERT_MAIN_THREAD();
    segues.setWindow(QStringLiteral("editChannelStrip"), [this] { openStripEditor(); });
    // Without a micCheckMenu in the window, no action is added and micCheckListAction() stays
    // null.
    if (auto* menu = window_.findChild<QMenu*>(QStringLiteral("micCheckMenu"))) {
        menu->addSeparator();
        micCheckAction_ = menu->addAction(QStringLiteral("Mic Check List..."), this, [this] { openMicCheckList(); });
        micCheckAction_->setObjectName(QStringLiteral("micCheckList"));
        micCheckAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
        setApplicationWide(*micCheckAction_);
    }
}

OneStripEditorWiring::~OneStripEditorWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The destructor body runs before the unique_ptr members are destroyed. The windows, which
    // reference the controllers (the list window also calls viewWillDisappear on its controller),
    // therefore go while their controllers still exist. Deleting a null QPointer does nothing.
    delete editorWindow_.data();
    delete micWindow_.data();
}

void OneStripEditorWiring::openStripEditor() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = console_.strips().list().controllerByID(controller_.clickedCS());
    // The clicked strip may have been removed since the click; in that case nothing opens.
    if (!cs) return;
    // One editor at a time: an open one is saved first.
    if (editorWindow_ && editorWindow_->isVisible()) return editorWindow_->raise();
    // A hidden earlier window is deleted before editor_ is replaced, since it references the old
    // controller.
    delete editorWindow_.data();
    EditChanneStripViewController::Collaborators c;
    c.strips = &console_.strips();
    c.clientSlots = &console_.clientSlots();
    c.playback = &console_.playback();
    c.players = &console_.players();
    c.alerts = &alerts_;
    c.notifications = &console_.notifications();
    WirelessManager& registry = console_.registry();
    c.receiverNames = [&registry] { return registry.deviceNames(); };
    ORVAudioEngine& engine = console_.engine();
    c.availableChannels = [&engine] { return engine.availableChannels(); };
    c.stopEngine = [&engine] { engine.stopListening(); };
    c.startEngine = [&engine] { engine.startListening(); };
    c.mapChannels = [&engine] { engine.mapChannels(); };
    ChannelStripManager& strips = console_.strips();
    // The strip manager's hook is looked up at call time and skipped when unset.
    c.updateChannels = [&strips] {
        if (auto& hook = strips.hooks().updateChannels) hook();
    };
    LongBufferManager& history = console_.history();
    c.checkInputChannels = [&history] { history.checkInputChannels(); };
    editor_ = std::make_unique<EditChanneStripViewController>(std::move(c));
    editor_->setCs(cs);
    editor_->viewDidLoad();
    auto* w = new OneStripEditorWindow(*editor_, &window_);
    editorWindow_ = w;
    // The window deletes itself on close (WA_DeleteOnClose), which nulls editorWindow_.
    editor_->dismiss = [w] { w->close(); };
    w->setWindowModality(Qt::WindowModal);
    w->show();
}

void OneStripEditorWiring::openMicCheckList() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Later calls only show and raise the same window.
    if (!micCheck_) {
        MicCheckViewController::Collaborators c;
        c.strips = &console_.strips();
        c.settings = &console_.settings();
        c.clients = &console_.clientSlots();
        c.alerts = &alerts_;
        c.notifications = &console_.notifications();
        c.askNote = [this]() -> std::optional<QString> {
            // The question is asked through the window; with the window gone, it counts as
            // cancelled.
            if (!micWindow_) return std::nullopt;
            return micWindow_->askNote();
        };
        micCheck_ = std::make_unique<MicCheckViewController>(std::move(c));
        micWindow_ = new MicCheckWindow(*micCheck_, &console_.settings().defaults(), &window_);
    }
    micWindow_->show();
    micWindow_->raise();
}

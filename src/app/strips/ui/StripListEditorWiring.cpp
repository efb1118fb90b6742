/*
 * Adds the strip list editor to the console's window: a Strips menu entry performs a segue, and
 * the segue builds the editor on demand. openEditor wires the editor's sources to lambdas over the
 * console, so every call reads live values. It then creates a StripListEdits owned by the editor
 * and joins the editor's request signals and drop handler to it. The editor deletes itself on
 * close, and the QPointer then drops to null, so the next open builds a new one. The managers are
 * made once in the constructor and shared by every editor built later.
 */
#include "app/strips/ui/StripListEditorWiring.h"

#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "app/strips/StripListEdits.h"
#include "app/strips/StripListEditsWiring.h"
#include "app/strips/ui/StripListWindow.h"
#include "audio/ORVAudioEngine.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "receivers/WirelessManager.h"
#include "remote/RemoteClientManager.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {
const QString kSegue = QStringLiteral("showSettings");
}

StripListEditorWiring::StripListEditorWiring(Console& console, QMainWindow& window, SegueRouter& segues, Alerts& alerts)
    : console_(console), window_(window), segues_(segues), alerts_(alerts),
      managers_(std::make_unique<StripEditsConsoleOnManagers>(stripEditsCollaborators(console))) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Registered before the menu action exists, so the action always has a segue to perform.
    segues_.setWindow(kSegue, [this] { openEditor(); });
    QMenu* strips = nullptr;
    // Looks for a menu whose title is exactly "&Strips", ampersand included, so the entry joins it
    // instead of adding a second Strips menu.
    for (QAction* action : window_.menuBar()->actions())
        if (action->menu() && action->menu()->title() == QStringLiteral("&Strips")) strips = action->menu();
    if (!strips) strips = window_.menuBar()->addMenu(QStringLiteral("&Strips"));
    QAction* open = strips->addAction(QStringLiteral("Channel Strips..."), this, [this] { segues_.perform(kSegue); });
    open->setObjectName(QStringLiteral("openChannelStrips"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    setApplicationWide(*open);
}

StripListEditorWiring::~StripListEditorWiring() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Deletes an editor that is still open. After a close, the QPointer is already null and the
    // delete does nothing.
    delete editor_;
}

void StripListEditorWiring::openEditor() {
    KELMORA_ASSERT_MAIN_THREAD();
    // editor_ becomes null once a closed editor is deleted, so this path only raises an editor
    // that is still alive.
    if (editor_) {
        editor_->raise();
        editor_->activateWindow();
        return;
    }
    Console& c = console_;
    StripListSources sources;
    sources.strips = &c.strips();
    sources.clientSlots = &c.clientSlots();
    sources.players = &c.players();
    // Each lambda captures the console by reference and reads it on every call, so the console
    // must outlive the editor.
    sources.receiverNames = [&c] { return c.registry().deviceNames(); };
    sources.availableChannels = [&c] { return c.engine().availableChannels(); };
    sources.outputChannels = [&c] { return c.engine().outputChannels(); };
    sources.outputChannel = [&c] { return c.engine().outputChannel(); };
    sources.setOutputChannel = [&c](int channel) { c.engine().setOutputChannel(channel); };
    sources.sampleRate = [&c] { return double(c.engine().sampleRate()); };
    sources.longRingBufLen = [&c] { return c.settings().longRingBufLen(); };
    sources.sendToEveryone = [&c](const QVariantMap& message) { c.clientSlots().sendDictionaryToEveryone(message); };
    sources.alerts = &alerts_;
    ChannelStripViewController::Collaborators with;
    with.defaults = &c.settings().defaults();
    // The editor and the sources share the same broadcast function.
    with.sendToEveryone = sources.sendToEveryone;
    auto* editor = new ChannelStripViewController(std::move(sources), std::move(with), &window_);
    // Together with the QPointer, closing the editor deletes it and clears editor_.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    // The operations behind the buttons and the drop, owned by the editor.
    auto* edits = new StripListEdits(c.strips(), *managers_, *editor, *editor, alerts_, editor);
    using E = ChannelStripViewController;
    connect(editor, &E::addRequested, edits, &StripListEdits::addClicked);
    connect(editor, &E::addManyRequested, edits, &StripListEdits::addMany);
    connect(editor, &E::removeRequested, edits, &StripListEdits::removeClicked);
    connect(editor, &E::patchRequested, edits, &StripListEdits::patchSelectedClicked);
    connect(editor, &E::unpatchRequested, edits, &StripListEdits::unpatchSelectedClicked);
    connect(editor, &E::copyLayoutRequested, edits, &StripListEdits::copyLayout);
    connect(editor, &E::closeRequested, edits, [edits] { edits->closeClicked(); });
    // The drop handler's result is what acceptDrop returns for the dragged rows and target row.
    editor->setDropHandler([edits](const QList<int>& rows, int dropRow) { return edits->acceptDrop(rows, dropRow); });
    // Emitted before show, so listeners can attach to the editor before it appears.
    emit editorOpened(editor);
    editor->show();
    editor->raise();
}

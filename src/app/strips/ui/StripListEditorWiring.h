#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "app/strips/ui/StripListWindow.h"

class Alerts;
class ChannelStripViewController;
class Console;
class QMainWindow;
class SegueRouter;
class StripEditsConsoleOnManagers;

// The strip list editor in the running console: the "Channel Strips..." entry of the Strips
// menu (Ctrl+Shift+E) performs the segue "showSettings", which opens the editor over the
// console's strips, client slots, receivers and cast list. One editor at a time: while it is
// open, the entry brings it to the front. Each opening builds the editor again, so its menus
// offer the receivers, inputs and players known at that moment.
//
// Thread contract: main thread only.
class StripListEditorWiring : public QObject {
    Q_OBJECT
public:
    StripListEditorWiring(Console& console, QMainWindow& window, SegueRouter& segues, Alerts& alerts);
    ~StripListEditorWiring() override;

    // The open editor, or null.
    ChannelStripViewController* editor() const { return editor_; }
    // What the segue opens.
    void openEditor();

signals:
    // A new editor was made, its buttons and drop joined to the strip list edits.
    void editorOpened(ChannelStripViewController* editor);

private:
    Console& console_;
    QMainWindow& window_;
    SegueRouter& segues_;
    Alerts& alerts_;
    std::unique_ptr<StripEditsConsoleOnManagers> managers_;
    QPointer<ChannelStripViewController> editor_;
};

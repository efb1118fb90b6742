#pragma once

#include "app/strips/ui/StripEditorWindows.h"

#include <QObject>
#include <QPointer>

#include <memory>

class Alerts;
class Console;
class QAction;
class QMainWindow;
class SegueRouter;
class ViewController;

// The one-strip editor and the mic-check list of the running console: the segue
// "editChannelStrip" (a strip clicked in edit mode) opens the editor on the clicked strip, and
// the mic-check menu's "Mic Check List..." opens the list of the current act.
//
// Thread contract: main thread only.
class OneStripEditorWiring : public QObject {
    Q_OBJECT
public:
    OneStripEditorWiring(Console& console, QMainWindow& window, ViewController& controller, SegueRouter& segues,
                         Alerts& alerts);
    ~OneStripEditorWiring() override;

    // The editor on the strip clicked last; nothing when that strip is gone.
    void openStripEditor();
    void openMicCheckList();

    OneStripEditorWindow* stripEditor() const { return editorWindow_; }
    EditChanneStripViewController* stripEditorController() const { return editor_.get(); }
    MicCheckWindow* micCheckWindow() const { return micWindow_; }
    MicCheckViewController* micCheckController() const { return micCheck_.get(); }
    QAction* micCheckListAction() const { return micCheckAction_; }

private:
    Console& console_;
    QMainWindow& window_;
    ViewController& controller_;
    Alerts& alerts_;
    std::unique_ptr<EditChanneStripViewController> editor_;
    QPointer<OneStripEditorWindow> editorWindow_;
    std::unique_ptr<MicCheckViewController> micCheck_;
    QPointer<MicCheckWindow> micWindow_;
    QAction* micCheckAction_ = nullptr;
};

#pragma once
// Where the console's secondary windows appear and how they stack, in one place.
//
// - A window opens where it was last: its frame saved under its autosave name, or, for a window
//   without one, the frame it had when it last closed in this run.
// - The first time, it opens clear of the main window's header (title bar, menu bar, header
//   controls and group buttons), which the crew needs to see and reach at all times: shorter, even
//   than its usual minimum (down to what its content needs), when it fits nowhere else.
// - A window placed there where another of the console's windows already stands opens offset
//   from it (cascaded), so that no window hides another.
// - A floating window stays above the main window only: it is a tool window transient for the
//   main window, not one that stays on top of everything, so a dialog or another window in front
//   is never covered by it.
// - A modal dialog belongs to the window the operator works in, so that it comes up in front of it.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <optional>

class QWidget;
class UserDefaults;

namespace WindowPlacement {

// The room a window manager's title bar and borders take around a window that is not on the
// screen yet (its real margins are known only once it is mapped).
inline constexpr int kFrameAllowance = 40;
// Distance from the header's lower edge and the main window's left edge to a first frame.
inline constexpr int kMargin = 24;
// Offset, across and down, of a first frame from a window that stands where it would open: about
// a title bar, so that the title of the window behind stays in sight.
inline constexpr int kCascade = 30;

// The header of the main window in global coordinates: from the top of its frame down to the
// lower edge of the group buttons (or of the menu bar, for a window without them), across the
// whole frame.
QRect headerArea(const QWidget& mainWindow);

// The first frame of a window of `frameSize` (decorations included): below the header, at its
// left, moved left to stay on `screen`; above the header when it is too tall for the room below;
// shorter, down to `minimumHeight`, when it fits above neither. A frame whose corner would come
// within kCascade of a corner in `taken` (the frames of the windows on the screen) moves across
// and down by kCascade until it is clear of them: shorter to keep its lower edge on the screen,
// or only across when it may not be shorter.
QRect firstFrame(QSize frameSize, int minimumHeight, const QRect& header, const QRect& screen,
                 const QList<QPoint>& taken = {});

// Places `window` clear of `header` on `screen`, away from the frame corners `taken` (see
// firstFrame). A window that has to be shorter than its minimum height to stay clear of the
// header gets that height as its minimum, as far as its layout allows.
void placeClearOfHeader(QWidget& window, const QRect& header, const QRect& screen, const QList<QPoint>& taken);
// The same for the header of `mainWindow` on its screen, away from the console's other shown
// windows.
void placeClearOfHeader(QWidget& window, const QWidget& mainWindow);

// Makes `window` float above its parent's window only (a tool window transient for it) or be an
// ordinary window of its own; keeps the frame and whether it is shown.
void setFloating(QWidget& window, bool floats);

// The window a modal dialog should belong to: the active window of the console when there is
// one, otherwise `fallback`.
QWidget* dialogParent(QWidget* fallback);

}  // namespace WindowPlacement

// The rule above for every window of the console, also one made without a FrameKeeper of its own:
// at its first showing, a window (ordinary, dialog or tool window) that keeps no frame gets a
// FrameKeeper for the run, so that its first frame lies below the main window's header, over the
// main window, and later showings come back where it was. Alerts, file choosers and one-line prompts
// are left as they are: they come up centred over the window they belong to. A window made anew
// for each opening (an editor deleted when it closes) opens where the last one of its kind was
// when it closed in this run. Installed on the application by the main window's owner; one per
// main window, owned by it.
class FirstFrameRule : public QObject {
public:
    explicit FirstFrameRule(QWidget& mainWindow);

    // Whether the rule (or a FrameKeeper of its own) places `window`.
    static bool placed(const QWidget& window);
    // Whether `window` is one the rule is for (an ordinary, dialog or tool window other than an
    // alert, a file chooser or a prompt).
    static bool coveredKind(const QWidget& window);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> main_;
    // The last frame of each kind of window the rule keeps, by class name (or object name).
    QHash<QString, QByteArray> lastFrames_;
    // Windows shown before the window manager had placed the main window (the start dialog):
    // placed again once it has.
    QList<QPointer<QWidget>> early_;
};

// Keeps one window's frame. At each showing the window takes its saved frame, or, the first time
// without one, a place clear of the main window's header. While it is on the screen the frame is
// noted at every move and resize, and stored when the window goes away: a frame read after the
// window manager took the window off the screen is not to be trusted.
//
// An empty `key`, or no `defaults` (null), keeps the frame for the run only. Installed as an event filter on the window,
// owned by it.
class FrameKeeper : public QObject {
public:
    FrameKeeper(QWidget& window, UserDefaults* defaults, QString key);

    // The main window whose header the first frame keeps clear of; by default the window of the
    // kept window's parent.
    void setMainWindow(const QWidget* mainWindow) { main_ = mainWindow; }

    // The frame as last noted (what hiding stores).
    QByteArray frame() const { return frame_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Places the window for the showing under way (what a non-spontaneous Show does).
    void placeForShowing() { restore(); }
    // The frame to take at the next showing, as if the window had been on the screen with it.
    void setFrame(const QByteArray& frame) { frame_ = frame; }

private:
    void restore();
    void note();

    QWidget& window_;
    UserDefaults* defaults_;
    QString key_;
    QPointer<const QWidget> main_;
    QByteArray frame_;
    // The window manager's frame around the window when it was last seen on the screen.
    QMargins margins_;
    // Where the frame of a window shown again belongs. A window that was on the screen before has
    // lost its frame's size while off it (a window manager takes the frame away) and may come back
    // with its content where its frame belongs, a title bar off; the frame is put back there once
    // the window manager has placed the window.
    std::optional<QPoint> corner_;
    bool restoring_ = false;
};

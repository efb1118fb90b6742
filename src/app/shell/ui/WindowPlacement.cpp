#include "app/shell/ui/WindowPlacement.h"

#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace WindowPlacement {

QRect headerArea(const QWidget& mainWindow) {
    const QRect frame = mainWindow.frameGeometry();
    int bottom = mainWindow.mapToGlobal(QPoint(0, 0)).y();
    if (const auto* main = qobject_cast<const QMainWindow*>(&mainWindow); main && main->menuWidget())
        bottom = std::max(bottom, main->menuWidget()->mapToGlobal(QPoint(0, main->menuWidget()->height())).y());
    for (const char* name : {"header", "groupArea"}) {
        const auto* part = mainWindow.findChild<const QWidget*>(QString::fromLatin1(name));
        if (part && part->isVisibleTo(&mainWindow))
            bottom = std::max(bottom, part->mapToGlobal(QPoint(0, part->height())).y());
    }
    return QRect(QPoint(frame.left(), frame.top()), QPoint(frame.right(), std::max(frame.top(), bottom - 1)));
}

QRect firstFrame(QSize frameSize, int minimumHeight, const QRect& header, const QRect& screen,
                 const QList<QPoint>& taken) {
    const int width = frameSize.width();
    int height = frameSize.height();
    const int least = std::max(minimumHeight, 1);
    const int left =
        std::clamp(header.left() + kMargin, screen.left(), std::max(screen.left(), screen.right() + 1 - width));
    int top = header.bottom() + 1 + kMargin;
    const int roomBelow = screen.bottom() + 1 - top;
    if (height > roomBelow) {
        const int roomAbove = header.top() - screen.top();
        if (height <= roomAbove) {
            top = header.top() - height;
        } else if (least <= roomBelow) {
            height = roomBelow;
        } else {
            // No room anywhere: the window's own lower edge (its buttons) stays on the screen.
            top = std::max(screen.top(), screen.bottom() + 1 - height);
        }
    }
    const QRect first(left, top, width, height);
    const auto free = [&taken](const QRect& frame) {
        return std::none_of(taken.begin(), taken.end(), [&frame](const QPoint& corner) {
            return std::abs(corner.x() - frame.left()) < kCascade && std::abs(corner.y() - frame.top()) < kCascade;
        });
    };
    // Below the header a cascaded frame also steps down, as long as it may be shorter; above the
    // header (or with no room at all) it steps across only, so that it never reaches the header.
    const bool below = first.top() > header.bottom();
    QRect frame = first;
    for (int step = 1; !free(frame); ++step) {
        QRect next = first.translated(step * kCascade, 0);
        if (below) {
            QRect down = first.translated(step * kCascade, step * kCascade);
            down.setBottom(std::min(down.bottom(), screen.bottom()));
            if (down.height() >= least) next = down;
        }
        // No room left across the screen: the first frame, over the other window.
        if (next.right() > screen.right()) return first;
        frame = next;
    }
    return frame;
}

void placeClearOfHeader(QWidget& window, const QRect& header, const QRect& screen, const QList<QPoint>& taken) {
    // Decorations: as they are when the window was on the screen before, else an allowance.
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    const int extraHeight = outer.height() > inner.height() ? outer.height() - inner.height() : kFrameAllowance;
    const int extraWidth = outer.width() - inner.width();
    const QSize size = window.size().expandedTo(window.minimumSize());
    // The least height: the window's minimum, or less where its layout needs less.
    int least = window.minimumHeight();
    if (window.layout() && window.minimumSizeHint().isValid())
        least = std::min(least, std::max(window.minimumSizeHint().height(), 1));
    const QRect frame = firstFrame(QSize(size.width() + extraWidth, size.height() + extraHeight), least + extraHeight,
                                   header, screen, taken);
    const int height = frame.height() - extraHeight;
    if (height < window.minimumHeight()) window.setMinimumHeight(height);
    window.resize(size.width(), height);
    window.move(frame.topLeft());
}

void placeClearOfHeader(QWidget& window, const QWidget& mainWindow) {
    const QRect header = headerArea(mainWindow);
    const QScreen* screen = mainWindow.screen() ? mainWindow.screen() : QGuiApplication::primaryScreen();
    QList<QPoint> taken;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == &window || other == &mainWindow || !other->isVisible()) continue;
        const Qt::WindowType type = other->windowType();
        if (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool) taken << other->frameGeometry().topLeft();
    }
    placeClearOfHeader(window, header, screen ? screen->availableGeometry() : header, taken);
}

void setFloating(QWidget& window, bool floats) {
    const Qt::WindowFlags flags = window.windowFlags();
    const Qt::WindowType type = floats ? Qt::Tool : Qt::Window;
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == false && (flags & Qt::WindowType_Mask) == type) return;
    const bool visible = window.isVisible();
    window.setWindowFlags((flags & ~Qt::WindowType_Mask & ~Qt::WindowStaysOnTopHint) | type);
    if (visible) window.show();
}

QWidget* dialogParent(QWidget* fallback) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && !(active->windowType() == Qt::Popup)) return active;
    return fallback;
}

}  // namespace WindowPlacement

namespace {

// The top left corner of the frame in a saved geometry (QWidget::saveGeometry's layout: magic,
// two version numbers, then the frame's rectangle).
std::optional<QPoint> frameCorner(const QByteArray& geometry) {
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> magic >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major != 3 || !frame.isValid()) return std::nullopt;
    return frame.topLeft();
}

}  // namespace

namespace {
// Marks a window whose frame a FrameKeeper keeps.
constexpr char kFrameKept[] = "kelmoraFrameKept";
// The keeper the rule gave a window.
constexpr char kRuleKeeper[] = "kelmoraRuleKeeper";

QString kindOf(const QWidget& window) {
    const QString name = QString::fromLatin1(window.metaObject()->className());
    return window.objectName().isEmpty() ? name : name + QLatin1Char('#') + window.objectName();
}
}  // namespace

FirstFrameRule::FirstFrameRule(QWidget& mainWindow) : QObject(&mainWindow), main_(&mainWindow) {
    KELMORA_ASSERT_MAIN_THREAD();
    qApp->installEventFilter(this);
}

bool FirstFrameRule::placed(const QWidget& window) { return window.property(kFrameKept).toBool(); }

bool FirstFrameRule::coveredKind(const QWidget& window) {
    if (!window.isWindow()) return false;
    const Qt::WindowType type = window.windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    return !(window.inherits("QMessageBox") || window.inherits("QFileDialog") || window.inherits("QInputDialog") ||
             window.inherits("QColorDialog") || window.inherits("QProgressDialog"));
}

bool FirstFrameRule::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (!watched->isWidgetType() || !main_) return false;
    if (watched != main_ && ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous())) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (window == main_) {
        if (type == QEvent::Move && event->spontaneous() && !early_.isEmpty()) {
            // The window manager has placed the main window: the windows shown before go clear of
            // its header where it is now, once this event is done with (the window manager's
            // notice of the move is still being handled).
            QMetaObject::invokeMethod(
                this,
                [this, early = std::exchange(early_, {})] {
                    if (!main_) return;
                    const QRect header = WindowPlacement::headerArea(*main_);
                    for (const QPointer<QWidget>& w : early) {
                        if (!w || !w->isVisible()) continue;
                        const QPoint corner(header.left() + WindowPlacement::kMargin,
                                            header.bottom() + 1 + WindowPlacement::kMargin);
                        if (w->frameGeometry().top() <= header.bottom()) w->move(corner);
                    }
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    if (type == QEvent::Hide) {
        // The frame as the window leaves, for the next window of its kind.
        if (auto* keeper = window->property(kRuleKeeper).value<QObject*>())
            if (const QByteArray frame = static_cast<FrameKeeper*>(keeper)->frame(); !frame.isEmpty())
                lastFrames_.insert(kindOf(*window), frame);
        return false;
    }
    if (window == main_ || placed(*window) || !coveredKind(*window)) return false;
    auto* keeper = new FrameKeeper(*window, nullptr, {});
    keeper->setMainWindow(main_);
    window->setProperty(kRuleKeeper, QVariant::fromValue<QObject*>(keeper));
    if (const auto last = lastFrames_.constFind(kindOf(*window)); last != lastFrames_.constEnd())
        keeper->setFrame(*last);
    keeper->placeForShowing();
    if (!main_->windowHandle() || !main_->windowHandle()->isExposed()) early_ << window;
    return false;
}

FrameKeeper::FrameKeeper(QWidget& window, UserDefaults* defaults, QString key)
    : QObject(&window), window_(window), defaults_(defaults), key_(std::move(key)) {
    KELMORA_ASSERT_MAIN_THREAD();
    window.setProperty(kFrameKept, true);
    if (QWidget* parent = window.parentWidget()) main_ = parent->window();
    window.installEventFilter(this);
}

bool FrameKeeper::eventFilter(QObject* watched, QEvent* event) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (watched != &window_) return false;
    switch (event->type()) {
        case QEvent::Show:
            // A spontaneous show is the window coming back from the dock or another desktop: it is
            // where it was.
            if (!event->spontaneous()) restore();
            break;
        case QEvent::Move:
            // The window manager has placed the window again: its frame goes where it belongs.
            if (corner_ && event->spontaneous() && window_.isVisible()) {
                const QPoint content = *corner_ + QPoint(margins_.left(), margins_.top());
                corner_.reset();
                if (window_.geometry().topLeft() != content) {
                    window_.setGeometry(QRect(content, window_.size()));
                    break;
                }
            }
            [[fallthrough]];
        case QEvent::Resize:
        case QEvent::Close:
            if (!restoring_ && window_.isVisible() && !window_.isMinimized()) note();
            break;
        case QEvent::Hide:
            if (event->spontaneous()) break;
            if (frame_.isEmpty()) note();
            if (defaults_ && !key_.isEmpty()) defaults_->setValue(key_, frame_);
            break;
        default: break;
    }
    return false;
}

void FrameKeeper::restore() {
    restoring_ = true;
    std::optional<QByteArray> saved;
    if (defaults_ && !key_.isEmpty()) saved = defaults_->dataForKey(key_);
    if ((saved && !saved->isEmpty() && window_.restoreGeometry(*saved)) ||
        (!frame_.isEmpty() && window_.restoreGeometry(frame_))) {
        // The stored frame, or that of the last showing in this run; for a window that was on the
        // screen before, checked once the window manager has placed it (see corner_).
        if (!margins_.isNull()) corner_ = frameCorner(saved && !saved->isEmpty() ? *saved : frame_);
    } else if (main_) {
        WindowPlacement::placeClearOfHeader(window_, *main_);
    }
    restoring_ = false;
    // As Qt has it before the window manager has placed the window (no frame yet): the frame's
    // corner is where the window goes.
    frame_ = window_.saveGeometry();
}

void FrameKeeper::note() {
    frame_ = window_.saveGeometry();
    const QRect outer = window_.frameGeometry();
    const QRect inner = window_.geometry();
    if (outer != inner) {
        margins_ = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                            outer.bottom() - inner.bottom());
    } else if (!margins_.isNull() && window_.isVisible()) {
        // Qt has not heard of the frame (yet) this time: the frame is the content with the
        // frame seen before around it. It follows the layout's magic and version numbers.
        QDataStream out(&frame_, QIODevice::ReadWrite);
        out.setVersion(QDataStream::Qt_4_0);
        if (out.device()->seek(8)) out << inner.marginsAdded(margins_);
    }
}

// A hand on the running console for the quit-path runs: loaded into the real binary with
// LD_PRELOAD, it does what an operator does (a menu command, a button, a click on a strip) on the
// commands a test writes into a folder, and writes the windows on screen into that folder, so the
// test waits for the state it needs instead of for a time. Works on every Qt platform (offscreen
// and X alike), from the main loop and from any modal loop.
//
// KELMORA_DRIVE_DIR=<folder>:
//   <folder>/state  rewritten every 50 ms: one line per visible top-level window,
//                   "window <class> <objectName> <modal 0|1>\t<title>", then "buttons\t<texts>"
//                   for the window in front.
//   <folder>/cmd    read and removed: one command per line,
//                   "action <menu text>"  triggers the menu entry (no "&", no "...")
//                   "click <button text>" clicks that button of the window in front (or of any
//                                         visible window when the one in front has none)
//                   "tile <n>"            clicks the n-th strip tile (0-based)

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QSaveFile>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

QString plainText(QString text) {
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1String("..."))) text.chop(3);
    if (text.endsWith(QChar(0x2026))) text.chop(1);
    return text.trimmed();
}

QList<QWidget*> visibleWindows() {
    QList<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->inherits("QMenu")) windows << w;
    return windows;
}

QWidget* frontWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return nullptr;
}

QList<QAbstractButton*> buttonsOf(QWidget* window) {
    QList<QAbstractButton*> buttons;
    if (!window) return buttons;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->window() == window) buttons << b;
    return buttons;
}

void trigger(const QString& text) {
    for (QWidget* w : QApplication::allWidgets())
        for (QAction* a : w->actions())
            if (!a->menu() && plainText(a->text()) == text) {
                a->trigger();
                return;
            }
    qWarning("quit driver: no action \"%s\"", qPrintable(text));
}

void click(const QString& text) {
    QList<QWidget*> order;
    if (QWidget* front = frontWindow()) order << front;
    for (QWidget* w : visibleWindows())
        if (!order.contains(w)) order << w;
    for (QWidget* window : order)
        for (QAbstractButton* b : buttonsOf(window))
            if (plainText(b->text()) == text) {
                b->click();
                return;
            }
    qWarning("quit driver: no button \"%s\"", qPrintable(text));
}

void clickTile(int n) {
    QList<QWidget*> tiles;
    for (QWidget* w : QApplication::allWidgets())
        if (w->inherits("ChannelStrip") && w->isVisible()) tiles << w;
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) {
        const QPoint pa = a->mapToGlobal(QPoint()), pb = b->mapToGlobal(QPoint());
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    if (n < 0 || n >= tiles.size()) {
        qWarning("quit driver: no strip tile %d", n);
        return;
    }
    QTest::mouseClick(tiles[n], Qt::LeftButton, {}, tiles[n]->rect().center());
}

void run(const QString& line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    const QString argument = line.section(QLatin1Char(' '), 1);
    if (command == QLatin1String("action")) trigger(argument);
    if (command == QLatin1String("click")) click(argument);
    if (command == QLatin1String("tile")) clickTile(argument.toInt());
}

void writeState(const QString& folder) {
    QByteArray text;
    for (QWidget* w : visibleWindows()) {
        text += "window " + QByteArray(w->metaObject()->className()) + ' ' +
                (w->objectName().isEmpty() ? QByteArray("-") : w->objectName().toUtf8()) + ' ' +
                (w->isModal() ? '1' : '0') + '\t' + w->windowTitle().toUtf8() + '\n';
    }
    QStringList texts;
    for (QAbstractButton* b : buttonsOf(frontWindow())) texts << plainText(b->text());
    text += "buttons\t" + texts.join(QLatin1Char('|')).toUtf8() + '\n';
    QSaveFile file(folder + QStringLiteral("/state"));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text);
        file.commit();
    }
}

void poll(const QString& folder) {
    writeState(folder);
    QFile file(folder + QStringLiteral("/cmd"));
    if (!file.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    file.close();
    file.remove();
    for (const QByteArray& line : lines) {
        if (line.trimmed().isEmpty()) continue;
        // Later, from the loop: a command that opens a modal loop must not hold up this timer.
        const QString command = QString::fromUtf8(line.trimmed());
        QTimer::singleShot(0, qApp, [command] { run(command); });
    }
}

void start() {
    const QString folder = qEnvironmentVariable("KELMORA_DRIVE_DIR");
    if (folder.isEmpty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QDir().mkpath(folder);
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [folder] { poll(folder); });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)

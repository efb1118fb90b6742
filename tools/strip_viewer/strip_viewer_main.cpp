// kelmora_strip_viewer [--synthetic] [folder]: saves pictures of a page of 128 strips (see
// StripViewer.h) into the folder (the current one by default), fed by the audio engine on a
// private dummy JACK server, or with --synthetic by the same signal without the engine.

#include "StripViewer.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool synthetic = args.removeAll(QStringLiteral("--synthetic")) > 0;
    const QString folder = args.isEmpty() ? QStringLiteral(".") : args.first();
    QString error;
    const QStringList written =
        saveStripPage(folder, 120, &error, synthetic ? StripViewerFeed::Synthetic : StripViewerFeed::Engine);
    QTextStream out(stdout);
    if (written.isEmpty()) {
        QTextStream(stderr) << "kelmora_strip_viewer: " << error << "\n";
        return 1;
    }
    for (const QString& path : written) out << path << "\n";
    return 0;
}

// kelmora_strip_viewer [folder]: saves pictures of a page of 128 strips (see StripViewer.h) into
// the folder (the current one by default).

#include "StripViewer.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QString error;
    const QStringList written = saveStripPage(folder, 120, &error);
    QTextStream out(stdout);
    if (written.isEmpty()) {
        QTextStream(stderr) << "kelmora_strip_viewer: " << error << "\n";
        return 1;
    }
    for (const QString& path : written) out << path << "\n";
    return 0;
}

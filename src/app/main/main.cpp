#include "app/shell/ShellDefaults.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "platform/TerminationSignals.h"

#include <QApplication>

int main(int argc, char** argv) {
    ShellDefaults::applyLogRules();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationVersion(QStringLiteral(KELMORA_VERSION));
    KelmoraApplication kelmora;
    // A session that ends or a terminal's Ctrl+C ends the show as Quit does.
    TerminationSignals termination([&kelmora] { kelmora.quitWithoutAsking(); });
    kelmora.show();
    return app.exec();
}

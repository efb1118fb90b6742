#include "app/ShellDefaults.h"
#include "app/ui/KelmoraApplication.h"

#include <QApplication>

int main(int argc, char** argv) {
    ShellDefaults::applyLogRules();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    QApplication::setApplicationVersion(QStringLiteral(KELMORA_VERSION));
    KelmoraApplication kelmora;
    kelmora.show();
    return app.exec();
}

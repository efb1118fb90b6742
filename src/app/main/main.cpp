#include "core/FileLogger.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelmora"));
    FileLogger::write(QStringLiteral("Kelmora launched"));
    QLabel label(QStringLiteral("Kelmora"));
    label.setMinimumSize(480, 240);
    label.setAlignment(Qt::AlignCenter);
    label.show();
    const int rc = app.exec();
    FileLogger::write(QStringLiteral("Kelmora quit"));
    return rc;
}

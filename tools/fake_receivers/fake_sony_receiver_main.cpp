// A fake Sony DWX receiver for manual runs:
//   fake_sony_receiver [address]     (default 127.0.0.2; channels "Lead" and "Backing")
#include "FakeSonyReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    FakeSonyReceiver receiver(address);
    QTextStream err(stderr);
    if (!receiver.listen()) {
        err << "cannot bind " << address.toString() << ": " << receiver.errorString() << "\n";
        return 1;
    }
    err << "fake Sony DWX receiver on " << address.toString() << " (UDP " << FakeSonyReceiver::kProbePort << ", TCP "
        << FakeSonyReceiver::kTcpPort << ")\n";
    err.flush();
    return app.exec();
}

// A fake Sennheiser EM373-II receiver for manual runs:
//   fake_em373_receiver [address] [name of channel 1] [name of channel 2]
//   (defaults 127.0.0.2 "EM 1" "EM 2"; names up to 6 bytes)
#include "FakeEM373Receiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    FakeEM373Receiver receiver(address);
    receiver.setChannel(1, {(args.size() > 2 ? args[2] : QStringLiteral("EM 1")).toUtf8(), 9, 300, 10});
    receiver.setChannel(2, {(args.size() > 3 ? args[3] : QStringLiteral("EM 2")).toUtf8(), 5, 40, 120});
    QTextStream err(stderr);
    if (!receiver.listen()) {
        err << "cannot bind " << address.toString() << ":" << FakeEM373Receiver::kPort << ": " << receiver.errorString()
            << "\n";
        return 1;
    }
    err << "fake EM373-II receiver on " << address.toString() << ":" << FakeEM373Receiver::kPort << "\n";
    err.flush();
    return app.exec();
}

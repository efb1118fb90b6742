// A fake Sennheiser G3 receiver for manual runs:
//   fake_g3_receiver [address] [channel name]     (defaults 127.0.0.2 "Fake G3")
#include "FakeG3Receiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    // The name goes to the receiver's constructor rather than being set afterwards.
    const QString name = args.size() > 2 ? args[2] : QStringLiteral("Fake G3");
    FakeG3Receiver receiver(address, name);
    QTextStream err(stderr);
    // A bind failure prints the socket's error and exits with status 1.
    if (!receiver.listen()) {
        err << "cannot bind " << address.toString() << ":" << FakeG3Receiver::kPort << ": " << receiver.errorString()
            << "\n";
        return 1;
    }
    err << "fake G3 receiver \"" << name << "\" on " << address.toString() << ":" << FakeG3Receiver::kPort << "\n";
    err.flush();
    // The receiver answers only while this event loop runs.
    return app.exec();
}

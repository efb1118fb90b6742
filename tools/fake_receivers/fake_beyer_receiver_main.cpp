// A fake Beyerdynamic receiver for manual runs:
//   fake_beyer_receiver [address] [name of channel 0] [name of channel 1]
//   (defaults 127.0.0.2 "Beyer A" "Beyer B")
#include "FakeBeyerReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    FakeBeyerReceiver receiver(address);
    receiver.channel(0).name = args.size() > 2 ? args[2] : QStringLiteral("Beyer A");
    receiver.channel(1).name = args.size() > 3 ? args[3] : QStringLiteral("Beyer B");
    receiver.channel(1).antenna = 1;
    QTextStream err(stderr);
    if (!receiver.listen()) {
        err << "cannot listen on " << address.toString() << ":" << FakeBeyerReceiver::kPort << ": "
            << receiver.errorString() << "\n";
        return 1;
    }
    err << "fake Beyerdynamic receiver on " << address.toString() << ":" << FakeBeyerReceiver::kPort << "\n";
    err.flush();
    return app.exec();
}

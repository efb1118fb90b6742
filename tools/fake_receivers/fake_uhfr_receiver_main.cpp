// A fake Shure UHF-R receiver for manual runs:
//   fake_uhfr_receiver [address] [name of channel 1] [name of channel 2]
//   (defaults 127.0.0.2 "UHF-R 1" "UHF-R 2")
#include "FakeUHFRReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    FakeUHFRReceiver receiver(address);
    // Only channels 1 and 2 are named, and the fake meters only named channels.
    receiver.setChannel(1, args.size() > 2 ? args[2] : QStringLiteral("UHF-R 1"));
    receiver.setChannel(2, args.size() > 3 ? args[3] : QStringLiteral("UHF-R 2"));
    // These are the fields after "ALL" that the timer sends once a client meters the channel.
    // Without a sample, a metered channel would send nothing.
    receiver.setSample(1, QStringLiteral("AX 070 090 4 00000 00000"));
    receiver.setSample(2, QStringLiteral("AB 080 075 U 00000 00000"));
    QTextStream err(stderr);
    // A bind failure prints the socket's error and exits with status 1.
    if (!receiver.listen()) {
        err << "cannot bind " << address.toString() << ":" << FakeUHFRReceiver::kPort << ": " << receiver.errorString()
            << "\n";
        return 1;
    }
    err << "fake UHF-R receiver on " << address.toString() << ":" << FakeUHFRReceiver::kPort << "\n";
    err.flush();
    return app.exec();
}

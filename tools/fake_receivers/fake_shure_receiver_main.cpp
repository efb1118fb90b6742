// A fake Shure network receiver for manual runs:
//   fake_shure_receiver [address] [channel name]...     (defaults 127.0.0.2 "Shure 1")
// Channels are numbered from 1; each reports 4 battery bars, 2:05 run time, 578.350 MHz and a
// ULX-D level sample on antenna A.
#include "FakeShureReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    QStringList names = args.mid(2);
    if (names.isEmpty()) names.append(QStringLiteral("Shure 1"));
    FakeShureReceiver receiver(address);
    for (int i = 0; i < names.size(); ++i) {
        receiver.setChannel(i + 1, names[i]);
        receiver.setValue(i + 1, QStringLiteral("BATT_BARS"), QStringLiteral("004"));
        receiver.setValue(i + 1, QStringLiteral("TX_BATT_MINS"), QStringLiteral("00125"));
        receiver.setValue(i + 1, QStringLiteral("FREQUENCY"), QStringLiteral("0578350"));
        receiver.setValue(i + 1, QStringLiteral("INTERFERENCE_STATUS"), QStringLiteral("NONE"));
        receiver.setSample(i + 1, QStringLiteral("AX 070 000"));
    }
    QTextStream err(stderr);
    if (!receiver.listen()) {
        err << "cannot listen on " << address.toString() << ":" << FakeShureReceiver::kPort << ": "
            << receiver.errorString() << "\n";
        return 1;
    }
    err << "fake Shure receiver on " << address.toString() << ":" << FakeShureReceiver::kPort << "\n";
    err.flush();
    return app.exec();
}

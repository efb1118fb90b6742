// A fake Lectrosonics network receiver for manual runs:
//   fake_lectro_receiver venue2|d2 [address] [channel name...]   (default 127.0.0.2, "Fake 1"...)
#include "FakeLectroReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    // The family word is required and must match exactly. Anything else prints the usage and exits
    // with 2, kept apart from the bind failure's 1.
    if (args.size() < 2 || (args[1] != QLatin1String("venue2") && args[1] != QLatin1String("d2"))) {
        err << "usage: fake_lectro_receiver venue2|d2 [address] [channel name...]\n";
        return 2;
    }
    const auto family =
        args[1] == QLatin1String("d2") ? FakeLectroReceiver::Family::D2 : FakeLectroReceiver::Family::Venue2;
    const QHostAddress address(args.size() > 2 ? args[2] : QStringLiteral("127.0.0.2"));
    FakeLectroReceiver receiver(family, address);
    for (int n = 1; n <= receiver.channelCount(); ++n)
        receiver.channel(n).name = args.size() > 2 + n ? args[2 + n] : QStringLiteral("Fake %1").arg(n);
    if (!receiver.listen()) {
        err << "cannot bind " << address.toString() << ":" << FakeLectroReceiver::kPort << ": "
            << receiver.errorString() << "\n";
        return 1;
    }
    // Echoes the family word as typed.
    err << "fake Lectrosonics " << args[1] << " receiver on " << address.toString() << ":" << FakeLectroReceiver::kPort
        << "\n";
    err.flush();
    return app.exec();
}

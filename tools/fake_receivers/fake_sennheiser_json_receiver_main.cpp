// A fake Sennheiser JSON receiver for manual runs:
//   fake_sennheiser_json_receiver 6000|9000 [address] [channel name...]   (defaults 127.0.0.2 "Fake 1" "Fake 2")
#include "FakeSennheiserJsonReceiver.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    // The family argument is required; anything but 6000 or 9000 prints the usage and exits with
    // 2.
    if (args.size() < 2 || (args[1] != QLatin1String("6000") && args[1] != QLatin1String("9000"))) {
        err << "usage: fake_sennheiser_json_receiver 6000|9000 [address] [channel name...]\n";
        return 2;
    }
    // The check above admits only two words, so anything not "6000" here is "9000".
    const auto family = args[1] == QLatin1String("6000") ? FakeSennheiserJsonReceiver::Family::S6000
                                                         : FakeSennheiserJsonReceiver::Family::S9000;
    const QHostAddress address(args.size() > 2 ? args[2] : QStringLiteral("127.0.0.2"));
    // Every argument after the address becomes a channel name. With none, the two defaults are
    // used.
    const QStringList names =
        args.size() > 3 ? args.mid(3) : QStringList{QStringLiteral("Fake 1"), QStringLiteral("Fake 2")};
    FakeSennheiserJsonReceiver receiver(family, address, names);
    if (!receiver.listen()) {
        // The port is read from receiver.port() rather than a class constant.
        err << "cannot bind " << address.toString() << ":" << receiver.port() << ": " << receiver.errorString() << "\n";
        return 1;
    }
    err << "fake Sennheiser " << args[1] << " receiver on " << address.toString() << ":" << receiver.port() << "\n";
    err.flush();
    return app.exec();
}

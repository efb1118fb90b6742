// A fake EM 1046 rack system for manual runs:
//   fake_s1046_rack [address] [name of rack 1, receiver 1]     (defaults 127.0.0.2 "Fake 1  ")
#include "FakeS1046Rack.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QHostAddress address(args.size() > 1 ? args[1] : QStringLiteral("127.0.0.2"));
    FakeS1046Rack rack(address);
    FakeS1046Rack::Slot slot;
    slot.status = 3;
    // Converted to Latin-1 and padded with spaces or cut to exactly 8 bytes, so "Fake 1" gains two
    // trailing spaces, as in the usage line's default.
    slot.name = (args.size() > 2 ? args[2] : QStringLiteral("Fake 1")).toLatin1().leftJustified(8, ' ', true);
    // Only rack 1, position 0 is filled; its fields are set before it is handed over.
    rack.setSlot(1, 0, slot);
    QTextStream err(stderr);
    if (!rack.listen()) {
        err << "cannot bind " << address.toString() << ":" << FakeS1046Rack::kPort << ": " << rack.errorString()
            << "\n";
        return 1;
    }
    err << "fake EM 1046 rack on " << address.toString() << ":" << FakeS1046Rack::kPort << "\n";
    err.flush();
    return app.exec();
}

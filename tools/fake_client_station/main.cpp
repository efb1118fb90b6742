// fake_client_station: a client station on the command line.
//
//   fake_client_station [--host 127.0.0.1] [--port 57576] [--bind 127.0.0.2] [--client-id N [--stream]]
//                       [--linger MS]
//
// Prints every message the console sends as one JSON line on stdout (binary data as
// {"$data": "<base64>"}, dates as {"$date": "<ISO 8601>"}), and sends every JSON object read from
// stdin, one per line, as a message (same notation). Ends when the console closes the connection,
// or --linger milliseconds (default 1000) after stdin ended.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

#include "FakeClientStation.h"

namespace {

// Byte arrays and dates become single-key tagged objects, e.g. bytes "hi" give {"$data":"aGk="}.
// Maps and lists recurse so nested values are tagged too; everything else goes through
// QJsonValue::fromVariant.
QJsonValue toJson(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QByteArray:
            return QJsonObject{{QStringLiteral("$data"), QString::fromLatin1(value.toByteArray().toBase64())}};
        case QMetaType::QDateTime:
            return QJsonObject{{QStringLiteral("$date"), value.toDateTime().toString(Qt::ISODateWithMs)}};
        case QMetaType::QVariantMap: {
            QJsonObject out;
            const QVariantMap map = value.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), toJson(it.value()));
            return out;
        }
        case QMetaType::QVariantList: {
            QJsonArray out;
            for (const QVariant& v : value.toList()) out.append(toJson(v));
            return out;
        }
        default: return QJsonValue::fromVariant(value);
    }
}

QVariant fromJson(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Only an object whose sole key is "$data" or "$date" is unwrapped; {"$data": "...", "x":
        // 1} stays a map.
        if (object.size() == 1 && object.contains(QStringLiteral("$data")))
            return QByteArray::fromBase64(object.value(QStringLiteral("$data")).toString().toLatin1());
        if (object.size() == 1 && object.contains(QStringLiteral("$date")))
            return QDateTime::fromString(object.value(QStringLiteral("$date")).toString(), Qt::ISODateWithMs);
        QVariantMap out;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) out.insert(it.key(), fromJson(it.value()));
        return out;
    }
    if (value.isArray()) {
        QVariantList out;
        for (const QJsonValue& v : value.toArray()) out.append(fromJson(v));
        return out;
    }
    return value.toVariant();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A client station for the console's client link."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("host"), QStringLiteral("Console address."), QStringLiteral("address"),
                      QStringLiteral("127.0.0.1")});
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("Console port."), QStringLiteral("port"), QStringLiteral("57576")});
    parser.addOption(
        {QStringLiteral("bind"), QStringLiteral("Local address to connect from."), QStringLiteral("address")});
    parser.addOption({QStringLiteral("client-id"), QStringLiteral("Attach to this slot (0..4) after the greeting."),
                      QStringLiteral("slot")});
    parser.addOption({QStringLiteral("stream"), QStringLiteral("Ask for the audio stream with --client-id.")});
    parser.addOption({QStringLiteral("linger"), QStringLiteral("Keep reading this long after stdin ends."),
                      QStringLiteral("ms"), QStringLiteral("1000")});
    parser.process(app);

    FakeClientStation station;
    QTextStream out(stdout);
    QObject::connect(&station, &FakeClientStation::messageReceived, [&](const QVariantMap& message) {
        // Flushed per line so a reader on a pipe sees each message at once.
        out << QJsonDocument(toJson(message).toObject()).toJson(QJsonDocument::Compact) << '\n';
        out.flush();
    });
    // The close ends the event loop, so app.exec() returns 0.
    QObject::connect(&station, &FakeClientStation::disconnected, &app, [&] {
        QTextStream(stderr) << "connection closed\n";
        app.exit(0);
    });

    const QHostAddress host(parser.value(QStringLiteral("host")));
    // Without --bind the null address lets connectToConsole pick the wildcard of the host's
    // family.
    const QHostAddress bind =
        parser.isSet(QStringLiteral("bind")) ? QHostAddress(parser.value(QStringLiteral("bind"))) : QHostAddress();
    // toUShort yields 0 for a port that is not a number, and the connect then fails.
    if (!station.connectToConsole(host, parser.value(QStringLiteral("port")).toUShort(), bind)) {
        QTextStream(stderr) << "cannot connect to " << host.toString() << ':' << parser.value(QStringLiteral("port"))
                            << '\n';
        return 1;
    }
    if (parser.isSet(QStringLiteral("client-id"))) {
        // Waits up to the station's default bound for the console's ClientNames before attaching.
        // The result is ignored, so ClientID is sent even after a timeout.
        station.waitForCommand(QStringLiteral("ClientNames"));
        station.send({{QStringLiteral("Command"), QStringLiteral("ClientID")},
                      {QStringLiteral("Value"), parser.value(QStringLiteral("client-id")).toInt()},
                      {QStringLiteral("WantsToStream"), parser.isSet(QStringLiteral("stream"))}});
    }

    // Reading stdin through a notifier keeps it inside the event loop, so console frames keep
    // being printed while input is idle.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        // One read per activation; a line may span several reads, hence the pending buffer.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // 0 is end of input and a negative count is an error; both stop input. The notifier is
        // disabled, or it would keep firing at end of file, and after the linger the clean close
        // leads to the disconnected handler ending the program.
        if (n <= 0) {
            input.setEnabled(false);
            QTimer::singleShot(parser.value(QStringLiteral("linger")).toInt(), &station,
                               [&] { station.disconnectFromConsole(); });
            return;
        }
        pending.append(buffer, n);
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            // Each line is trimmed, and blank lines are skipped.
            const QByteArray line = pending.left(newline).trimmed();
            pending.remove(0, newline + 1);
            if (line.isEmpty()) continue;
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(line, &error);
            // Arrays, scalars and parse errors are reported on stderr and skipped, and the next
            // line is tried.
            if (!document.isObject()) {
                QTextStream(stderr) << "not a JSON object: " << error.errorString() << '\n';
                continue;
            }
            // send fails when the link is down or the map encodes to nothing.
            if (!station.send(fromJson(document.object()).toMap())) QTextStream(stderr) << "could not send\n";
        }
    });
    return app.exec();
}

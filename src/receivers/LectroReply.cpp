/*
 * Splits Lectrosonics answer lines into their parts. parse turns one framed line into an Answer,
 * and the other helpers read the channel, the per-channel fields, the all-channel values or the
 * name from fixed character positions in its command or line.
 */
#include "LectroReply.h"

#include "receivers/ReceiverText.h"

namespace LectroReply {

PeerFrameBuffer::Options lineFraming() { return {-1, '\n', kMaxLineBytes, false}; }

std::optional<Answer> parse(QByteArrayView frame) {
    const qsizetype cr = frame.lastIndexOf('\r');
    const QByteArrayView tail = cr < 0 ? frame : frame.sliced(cr + 1);
    const auto text = ReceiverText::decodeUtf8(tail);
    if (!text) return std::nullopt;
    const QStringList parts = text->split(QLatin1Char(' '));
    if (parts.size() < 2 || parts[0] != QLatin1String("OK")) return std::nullopt;
    // command is only the second blank-separated word, so for OK rxname(1)="Lead Vox" it stops at
    // "Lead; this is why name() reads the whole line instead.
    return Answer{*text, parts[1]};
}

QString channel(const QString& command) { return command.size() > 7 ? command.mid(7, 1) : QString(); }

std::optional<QStringList> channelFields(const QString& command) {
    // From the first value, without the closing brace.
    if (command.size() < 12) return std::nullopt;
    // Index 11 is just past "rxstat(1)={", so rxstat(1)={1,0}, 15 characters long, gives mid(11,
    // 3), which is "1,0".
    return command.mid(11, command.size() - 12).split(QLatin1Char(','));
}

std::optional<QStringList> listValues(const QString& command) {
    const QStringList halves = command.split(QLatin1Char('='));
    if (halves.size() != 2) return std::nullopt;
    const QString& value = halves[1];
    if (value.size() < 2) return QStringList();
    // The first and last characters are dropped unchecked, so "{5,7}" gives the list 5 and 7.
    return value.mid(1, value.size() - 2).split(QLatin1Char(','));
}

QString name(const Answer& answer) {
    // OK rxname(1)="<name>": the name starts at index 14 and the closing quote ends the line.
    if (answer.line.size() <= 15) return QString();
    return answer.line.mid(14, answer.line.size() - 15);
}

}  // namespace LectroReply

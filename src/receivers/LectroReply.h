#pragma once

#include "receivers/PeerFrameBuffer.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

// The answer lines of the Lectrosonics network receivers (Venue 2 and D2): "OK", a blank, the
// command with the channel in brackets, "=" and the value, ended by a line feed; a carriage return
// starts a line afresh. Every connection cuts its bytes with its own capped line buffer, so a peer
// that never ends a line costs at most kMaxLineBytes.
//
// Thread contract: none (plain functions).
namespace LectroReply {

constexpr qsizetype kMaxLineBytes = 1024;
PeerFrameBuffer::Options lineFraming();

struct Answer {
    QString line;  // the whole answer, without the line feed
    QString command;  // the part after "OK ": e.g. rxstat(1)={1,0,...}
};

// The answer in a frame (the bytes up to a line feed): what follows its last carriage return,
// decoded as UTF-8; nothing unless it begins with "OK" and a blank.
std::optional<Answer> parse(QByteArrayView frame);
// The channel character of a command such as rxstat(1)... (its 8th character), empty when short.
QString channel(const QString& command);
// The comma-separated fields of a per-channel command such as rxstat(1)={f0,f1,...}.
std::optional<QStringList> channelFields(const QString& command);
// The comma-separated values of an all-channel command such as rxrmeter(*)={v1,v2,...}, element
// k for channel k + 1; nothing unless the command holds exactly one "=".
std::optional<QStringList> listValues(const QString& command);
// The name of an rxname answer (OK rxname(1)="Lead Vox"): empty when there is none.
QString name(const Answer& answer);

}  // namespace LectroReply

#pragma once

#include <QString>

// The texts of the player window's live view, kept apart from the widgets so they can be checked
// value by value.
//
// Thread contract: none (pure functions).
namespace PlayerWindowText {

struct TimeLabels {
    QString left, middle, right;
};

// The three time labels under the history: `visibleX` and `visibleWidth` of the history view's
// visible part within its whole width `documentWidth`, with a history of `ringLen` columns of
// 0.1 s. Each reads "<m> m <s> s ago"; the right one "Now" when it is the present.
TimeLabels timeLabels(float visibleX, float visibleWidth, float documentWidth, int ringLen);

// The replay status: "PLAYING BACK <m> MIN <s> SECS AGO", or "PLAYING BACK <s> SECS AGO" under a
// minute, for a replay `delay` samples back at `sampleRate`.
QString replayStatus(qint64 delay, float sampleRate);

}  // namespace PlayerWindowText

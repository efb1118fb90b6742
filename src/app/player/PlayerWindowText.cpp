/*
 * Formats the player window's time texts from plain numbers, with no state.
 */
#include "app/player/PlayerWindowText.h"

namespace PlayerWindowText {

namespace {

// Example: 125 seconds gives "2 m 5 s ago".
QString ago(int seconds) { return QStringLiteral("%1 m %2 s ago").arg(seconds / 60).arg(seconds % 60); }

}  // namespace

TimeLabels timeLabels(float visibleX, float visibleWidth, float documentWidth, int ringLen) {
    // A zero or negative width yields three empty labels rather than dividing by zero.
    if (documentWidth <= 0.0f) return {};
    const float fRight = (visibleX + visibleWidth) / documentWidth;
    const float fLeft = visibleX / documentWidth;
    // Example: ringLen 6000 gives 600 s. A view showing the left half (fLeft 0, fRight 0.5) gives
    // left 600, right 300 and middle 450, read as "10 m 0 s ago", "5 m 0 s ago" and "7 m 30 s
    // ago".
    const int seconds = ringLen / 10;  // whole seconds of the ring (0.1 s columns)
    const auto span = float(seconds);
    const int right = int(span - fRight * span);
    const int left = int(span - fLeft * span);
    const int middle = (left + right) / 2;
    return {ago(left), ago(middle), right / 60 == 0 && right % 60 == 0 ? QStringLiteral("Now") : ago(right)};
}

QString replayStatus(qint64 delay, float sampleRate) {
    // A rate of zero or below yields an empty status.
    if (sampleRate <= 0.0f) return {};
    const float s = float(delay) / sampleRate;
    const int minutes = int(s) / 60;
    // Example: a delay of 4,320,000 samples at 48000 Hz is 90 s, which reads "PLAYING BACK 1 MIN
    // 30 SECS AGO".
    const int seconds = int(s - 60.0f * float(minutes));
    if (minutes == 0) return QStringLiteral("PLAYING BACK %1 SECS AGO").arg(seconds);
    return QStringLiteral("PLAYING BACK %1 MIN %2 SECS AGO").arg(minutes).arg(seconds);
}

}  // namespace PlayerWindowText

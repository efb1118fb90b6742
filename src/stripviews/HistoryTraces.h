#pragma once

#include <QtGlobal>

#include <cstdint>

class CharRingBuffer;

// The arithmetic of the single-strip history view, kept apart from the widget so that it can be
// checked value by value.
//
// Coordinates are normalised: x from -1 (left edge, the oldest column) to +1 (right edge, the
// newest), y from -1 (bottom) to +1 (top).
//
// Thread contract: none (pure functions).
namespace HistoryTraces {

// y of a value that has none (an RF byte of 128 or more): below every drawn point.
constexpr float kMissing = -2.0f;

// Ring column shown by point i of n-point traces over a ring whose newest column is `start`
// and whose length is `len`: (start + 1 + i) mod len, so point 0 is the oldest column.
int columnOf(int i, int start, int len);
// x of point i of n points: i / (n / 2) - 1.
float pointX(int i, int n);
// Audio level byte: 0 (also a negative byte) at -0.9, 100 and above at +0.9.
float audioY(std::uint8_t level);
// Quality byte 0..5: -0.91 .. +0.91.
float qualityY(std::uint8_t quality);
// RF byte: 0..100 to -0.9 .. +0.9, above 100 at +0.9; a negative byte (no value) gives kMissing.
float rfY(std::uint8_t rf);

// The replay delay a click at `cursor` (fraction of the view's width, 0 = left edge) asks for,
// with a history of `ringLen` columns of 0.1 s at `sampleRate`: the point rounded back to a
// multiple of 4096 samples, then two blocks (8192 samples) further back; never more than the
// history span less one block.
qint32 replayDelay(float cursor, int ringLen, float sampleRate);

// Alert marks in the alert history.
enum AlertLine : std::uint8_t { AlertLineNone = 0, AlertLineAlert = 1, AlertLineMarker = 2 };
// What point i of the alert ring shows, the ring read oldest first like the traces: a red line
// at the first column of an alert stretch (previous point 0, this one 1; the point before the
// oldest counts as 0), a blue line at every operator marker (2).
AlertLine alertLineAt(const CharRingBuffer& ring, int row, int i);

}  // namespace HistoryTraces

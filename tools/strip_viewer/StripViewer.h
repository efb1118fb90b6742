#pragma once

#include <QString>
#include <QStringList>

// Builds a console page of 128 strips in a strip area (10 columns): strips on the built-in demo
// receiver take its simulated audio level, RF, battery and quality; the other strips take their
// levels from their inputs; some strips are soloed, muted or warned so every look appears. Runs
// `ticks` level-history ticks (0.1 s each, two grid frames per tick), then saves the strip area
// as "strip_page_dpr1.png" and "strip_page_dpr2.png" in `folder`.
//
// Feed::Engine: the console's audio engine on a private dummy JACK server captures a test device
// of 128 channels, each a 1 kHz sine whose amplitude sweeps up and down (a different phase per
// channel), and its level columns reach the page through the level history as in the console;
// the ticks follow the engine's audio time (0.1 s each). Feed::Synthetic: the same sweep pushed
// into the level history directly, without waiting: the pictures come out the same on every run
// (for comparing pictures by pixels).
//
// Returns the paths written; empty with `error` set when the folder or a file cannot be written,
// or the server, the device or the engine does not come up.
enum class StripViewerFeed { Engine, Synthetic };
QStringList saveStripPage(const QString& folder, int ticks, QString* error,
                          StripViewerFeed feed = StripViewerFeed::Engine);

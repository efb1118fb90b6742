#pragma once

#include <QString>
#include <QStringList>

// Builds a console page of 128 strips in a strip area (10 columns): strips on the built-in demo
// receiver take its simulated audio level, RF, battery and quality; the other strips get a test
// signal (a slow level sweep, different per strip) through the level history as the audio engine
// would deliver it; some strips are soloed, muted or warned so every look appears. Runs `ticks`
// level-history ticks (0.1 s each, two grid frames per tick) without waiting, then saves the
// strip area as "strip_page_dpr1.png" and "strip_page_dpr2.png" in `folder`.
//
// Returns the paths written; empty with `error` set when the folder or a file cannot be written.
QStringList saveStripPage(const QString& folder, int ticks, QString* error);

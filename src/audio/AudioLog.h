#pragma once

#include <QLoggingCategory>

// The console log of the audio engine: devices chosen, start and stop, late or dropped blocks.
// Main thread only: the audio callback logs nothing (it counts, and the main thread reports).
Q_DECLARE_LOGGING_CATEGORY(lcAudio)

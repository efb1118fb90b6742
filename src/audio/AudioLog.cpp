/*
 * Defines the audio log category that AudioLog.h declares.
 */
#include "AudioLog.h"

Q_LOGGING_CATEGORY(lcAudio, "kelmora.audio")

/*
 * Defines the lcPlatform logging category, named "kelmora.platform".
 */
#include "PlatformLog.h"

Q_LOGGING_CATEGORY(lcPlatform, "kelmora.platform")

#include "ReceiverLog.h"

// Defines the logging category that the header declares for all receiver lines.
Q_LOGGING_CATEGORY(lcReceivers, "kelmora.receivers")

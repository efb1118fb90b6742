#pragma once

#include <QLoggingCategory>

// The console log of the receiver drivers: searches, findings, time-outs and reply errors.
// Nothing here is shown to the operator.
Q_DECLARE_LOGGING_CATEGORY(lcReceivers)

#pragma once

#include <QLoggingCategory>

// The console log of the platform layers: unreadable settings and key files set aside.
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)

#pragma once

#include <QLoggingCategory>

// Console log of the cast list and its pictures.
Q_DECLARE_LOGGING_CATEGORY(lcPlayers)

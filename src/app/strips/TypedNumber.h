#pragma once

#include <QString>

// The integer value of a typed number, as the strip list's number fields and prompts read it:
// leading blanks, a sign and the digits that follow ("12 strips" is 12; 0 when there are none),
// saturated to the integer range.
int typedInteger(const QString& text);

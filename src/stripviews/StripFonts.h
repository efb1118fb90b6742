#pragma once

#include <QFont>

// The fonts of the strip views. The console's artwork names a bold and a light face of one
// family; Kelmora uses Lato (Debian's fonts-lato), asked for by family name, with the system's
// sans-serif face as the fallback when Lato is not installed.
namespace StripFonts {

inline constexpr const char* kFamily = "Lato";

// Bold face at a size in points (device-independent pixels at 72 dpi, so a size in pixels).
QFont bold(double pointSize);
// Light face.
QFont light(double pointSize);
// Labels of the group buttons and the main window's image buttons.
QFont label(double pointSize);
// YES when the chosen family is really installed (else the fallback draws).
bool familyInstalled();

}  // namespace StripFonts

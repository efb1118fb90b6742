/*
 * Builds the strip views' fonts from one helper that asks for the configured family with two
 * fallbacks and sets a pixel size and weight; familyInstalled reports whether that first family is
 * present.
 */
#include "stripviews/StripFonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace StripFonts {

namespace {
QFont make(double pixelSize, QFont::Weight weight) {
    QFont f;
    f.setFamilies({QString::fromLatin1(kFamily), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    // The sizes are given in the console's points, which are device-independent pixels.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(weight);
    return f;
}
}  // namespace

QFont bold(double pointSize) { return make(pointSize, QFont::Bold); }
QFont light(double pointSize) { return make(pointSize, QFont::Light); }
QFont label(double pointSize) { return make(pointSize, QFont::Medium); }

bool familyInstalled() { return QFontDatabase::hasFamily(QString::fromLatin1(kFamily)); }

}  // namespace StripFonts

#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QSizeF>
#include <QString>

class QPainter;
class QPen;
class QRectF;

// One line of a tile's text, laid out once when its text or font changes and then drawn as
// ready glyph runs. Drawing needs no font on the painter (QPainter::setFont makes a resolved copy
// of the font on the heap each time it is called) and no layout, so a repaint of the text
// allocates nothing. The glyphs are rasterised at the painter's own scale, so the text is as sharp
// at a device pixel ratio of 2 as text drawn with the font.
//
// Thread contract: main thread only (the glyph runs share the application's font engines).
class StripText {
public:
    // Far more characters than any tile shows; a longer text is laid out only this far (and then
    // shows its start, where a shorter one shows its middle), so the work stays bounded whatever
    // length a file gave.
    static constexpr qsizetype kMaxShownLength = 1024;

    // Lays `text` out in `font` (plain text, one line, as QStaticText lays it out).
    void set(const QString& text, const QFont& font);
    // Characters laid out for the current text (at most kMaxShownLength).
    qsizetype shownLength() const { return shownLength_; }

    // Draws the text with its bounding box centred in `frame`, in the colour of `pen`.
    void drawCentred(QPainter& painter, const QRectF& frame, const QPen& pen) const;

private:
    QString text_;
    QFont font_;
    QList<QGlyphRun> runs_;
    qsizetype shownLength_ = 0;
    QSizeF size_;  // the layout's bounding size (the line's height with its leading, the text's width)
};

#include "stripviews/StripText.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>

void StripText::set(const QString& text, const QFont& font) {
    // Receivers report the same values again and again: the same text keeps its layout.
    if (text == text_ && font == font_ && (text.isEmpty() || !runs_.isEmpty())) return;
    text_ = text;
    font_ = font;
    runs_.clear();
    size_ = QSizeF();
    shownLength_ = 0;
    if (text.isEmpty()) return;
    qsizetype shown = std::min(text.size(), kMaxShownLength);
    if (shown < text.size() && text.at(shown - 1).isHighSurrogate()) --shown;
    shownLength_ = shown;
    QTextLayout layout(shown < text.size() ? text.left(shown) : text, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLeadingIncluded(true);
        // Wider than any layout can be: no wrapping, and the bounding width is the text's own.
        line.setLineWidth(1e12);
        line.setPosition(QPointF(0, y));
        y += line.height();
        if (line.leading() < 0) y += std::ceil(line.leading());
    }
    layout.endLayout();
    size_ = layout.boundingRect().size();
    // QPainter::drawGlyphRun keeps the positions of up to 128 glyphs on the stack and takes the
    // heap for more: a longer run (a very long title) is drawn in parts.
    constexpr qsizetype kMaxGlyphs = 128;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QList<quint32> glyphs = run.glyphIndexes();
        if (glyphs.size() <= kMaxGlyphs) {
            runs_.push_back(run);
            continue;
        }
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); i += kMaxGlyphs) {
            QGlyphRun part(run);
            part.setGlyphIndexes(glyphs.mid(i, kMaxGlyphs));
            part.setPositions(positions.mid(i, kMaxGlyphs));
            runs_.push_back(part);
        }
    }
}

void StripText::drawCentred(QPainter& painter, const QRectF& frame, const QPen& pen) const {
    if (runs_.isEmpty()) return;
    painter.setPen(pen);
    const QPointF topLeft(frame.x() + (frame.width() - size_.width()) / 2,
                          frame.y() + (frame.height() - size_.height()) / 2);
    for (const QGlyphRun& run : runs_) painter.drawGlyphRun(topLeft, run);
}

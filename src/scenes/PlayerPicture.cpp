/*
 * Converts between picture bytes and images and makes the placeholder picture. decode detects the
 * format from the bytes themselves, reduce scales a wide picture with reducedSize and encodes it
 * through encodeJpeg, and placeholder draws a grey picture once and keeps its encoded bytes.
 * Failures come back as nothing or empty bytes for the caller to test. The lcPlayers log category
 * declared in ScenesLog.h is defined here.
 */
#include "scenes/PlayerPicture.h"

#include "scenes/ScenesLog.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

Q_LOGGING_CATEGORY(lcPlayers, "kelmora.players")

namespace PlayerPicture {

std::optional<QImage> decode(const QByteArray& bytes) {
    if (bytes.isEmpty()) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // The reader's allocation limit stays at its default: these bytes come from outside.
    QImageReader reader(&buffer);
    // A QBuffer has no file name to guess from, so the format must come from the bytes' header.
    reader.setDecideFormatFromContent(true);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

QSize reducedSize(const QSize& size) {
    // A height of 0 or less is returned unchanged, which keeps the ratio below from dividing by
    // zero. Example: 1024 × 768 gives ratio 1.3333334 and height 192, so 256 × 192.
    if (size.width() <= kMaxWidth || size.height() <= 0) return size;
    const float ratio = static_cast<float>(static_cast<double>(size.width()) / static_cast<double>(size.height()));
    const float height = static_cast<float>(kMaxWidth) / ratio;
    return QSize(kMaxWidth, qRound(height));
}

QByteArray encodeJpeg(const QImage& image) {
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) return {};
    buffer.close();
    return bytes;
}

std::optional<Reduced> reduce(const QImage& image) {
    if (image.isNull() || image.width() < kMinWidth) return std::nullopt;
    Reduced result;
    // Starting from the original lets a picture that fails to scale still be encoded unscaled.
    result.image = image;
    if (image.width() > kMaxWidth) {
        const QSize target = reducedSize(image.size());
        QImage scaled;
        // Example: 3000 × 1 gives height 256 / 3000 ≈ 0.085, which rounds to 0; the empty target
        // skips scaling and the picture is encoded at full width.
        if (!target.isEmpty()) scaled = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull()) {
            qCInfo(lcPlayers) << "Invalid Image";
        } else {
            result.image = scaled;
            result.scaled = true;
        }
    }
    result.jpeg = encodeJpeg(result.image);
    // Empty JPEG bytes count as failure, so a returned Reduced always carries bytes.
    if (result.jpeg.isEmpty()) return std::nullopt;
    return result;
}

namespace {

QImage drawPlaceholder() {
    constexpr int kSide = 128;
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(QColor(236, 236, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen frame(QColor(150, 150, 150), 4, Qt::DashLine);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(8, 8, kSide - 16, kSide - 16), 10, 10);
    // An arrow pointing down into a tray: "drop here".
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(110, 110, 110));
    p.drawRect(QRectF(56, 28, 16, 34));
    p.drawPolygon(QPolygonF({QPointF(40, 60), QPointF(88, 60), QPointF(64, 86)}));
    QPen tray(QColor(110, 110, 110), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tray);
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(32, 84), QPointF(32, 100), QPointF(96, 100), QPointF(96, 84)}));
    p.end();
    return image;
}

QByteArray encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, format);
    // Every player without a picture carries these bytes into the stored settings: compressed
    // (LZW for TIFF), the flat grey drawing takes a few kilobytes instead of 48.
    writer.setCompression(1);
    if (!writer.write(image)) return {};
    buffer.close();
    return bytes;
}

}  // namespace

QByteArray placeholder() {
    // Built on the first call and kept for the program's life; if both encoders fail, the empty
    // result is kept too and never retried.
    static const QByteArray bytes = [] {
        // Grey only: eight bits a pixel are all it needs.
        const QImage image = drawPlaceholder().convertToFormat(QImage::Format_Grayscale8);
        QByteArray b = encode(image, "tiff");
        if (b.isEmpty()) b = encode(image, "png");
        return b;
    }();
    return bytes;
}

}  // namespace PlayerPicture

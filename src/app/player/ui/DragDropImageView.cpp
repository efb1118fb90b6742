/*
 * A QLabel that keeps a picture's JPEG bytes in imageData_, separately from what it shows. Each
 * way in goes through reduceBytes: a picture file through setWithURL, a dropped local file, or
 * dropped image data re-encoded as PNG. reduceBytes decodes the bytes, refuses pictures narrower
 * than PlayerPicture::kMinWidth and reduces the rest. takeReduced then logs the sizes, stores the
 * reduced JPEG and shows it. highlight_ is raised when an acceptable drag enters and lowered on
 * leave or drop; paintEvent draws it as a frame. A left press stored in pressedAt_, followed by a
 * long enough move, drags out the mime data that dragMimeData builds.
 */
#include "app/player/ui/DragDropImageView.h"

#include "core/FileLogger.h"
#include "platform/ChosenFile.h"
#include "platform/MainThread.h"
#include "scenes/PlayerPicture.h"

#include <QApplication>
#include <QBuffer>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>

namespace {

// Larger files are not read into memory at all: no picture a cast list needs comes near it.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

}  // namespace

DragDropImageView::DragDropImageView(QWidget* parent) : QLabel(parent) {
    KELMORA_ASSERT_MAIN_THREAD();
    setAcceptDrops(true);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(64, 64);
}

void DragDropImageView::setImageData(const QByteArray& data) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The shown pixmap is left alone; callers pair this with showImage when both should change.
    imageData_ = data;
}

void DragDropImageView::showImage(const QByteArray& data) {
    KELMORA_ASSERT_MAIN_THREAD();
    QPixmap pixmap;
    // Bytes that do not decode, or that give a null pixmap, clear the label instead of keeping the
    // old picture.
    const auto decoded = PlayerPicture::decode(data);
    if (decoded) pixmap = QPixmap::fromImage(*decoded);
    if (pixmap.isNull()) {
        clear();
        return;
    }
    // The picture is scaled once, to the widget's size at this moment, keeping its aspect ratio.
    setPixmap(pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

bool DragDropImageView::takeImageBytes(const QByteArray& bytes) {
    // An undecodable or too-narrow picture returns false with imageData_ and the display
    // unchanged.
    const std::optional<PlayerPicture::Reduced> reduced = reduceBytes(bytes);
    if (!reduced) return false;
    takeReduced(bytes.size(), *reduced);
    return true;
}

std::optional<PlayerPicture::Reduced> DragDropImageView::reduceBytes(const QByteArray& bytes) {
    const std::optional<QImage> image = PlayerPicture::decode(bytes);
    if (!image || image->width() < PlayerPicture::kMinWidth) return std::nullopt;
    return PlayerPicture::reduce(*image);
}

void DragDropImageView::takeReduced(qsizetype originalBytes, const PlayerPicture::Reduced& reduced) {
    FileLogger::writeToLogString(QStringLiteral("Orig size %1 bytes").arg(originalBytes));
    FileLogger::writeToLogString(QStringLiteral("Compressed size %1 bytes").arg(reduced.jpeg.size()));
    // The reduced JPEG is stored, never the original bytes.
    imageData_ = reduced.jpeg;
    showImage(imageData_);
}

bool DragDropImageView::setWithURL(const QString& path) {
    KELMORA_ASSERT_MAIN_THREAD();
    // This is cleared first, so lastError() reflects only this call.
    lastError_.clear();
    // Read, decoded and reduced off the main loop when the file is large (images are thread-safe).
    std::optional<PlayerPicture::Reduced> reduced;
    const ChosenFile::Read file =
        ChosenFile::readOffMainLoopWhenLarge(path, kMaxFileBytes, [&reduced](const ChosenFile::Read& read) {
            if (read.ok()) reduced = reduceBytes(read.bytes);
        });
    // Only a failed read sets lastError_ and emits fileRefused; a file that reads but does not
    // decode returns false silently.
    if (!file.ok()) {
        lastError_ = file.error;
        emit fileRefused(lastError_);
        return false;
    }
    if (!reduced) return false;
    takeReduced(file.bytes.size(), *reduced);
    return true;
}

void DragDropImageView::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Drags carrying neither an image nor URLs are not accepted and raise no highlight.
    if (mime->hasImage() || mime->hasUrls()) {
        highlight_ = true;
        update();
        event->acceptProposedAction();
    }
}

void DragDropImageView::dragLeaveEvent(QDragLeaveEvent*) {
    highlight_ = false;
    update();
}

void DragDropImageView::dropEvent(QDropEvent* event) {
    highlight_ = false;
    update();
    const QMimeData* mime = event->mimeData();
    // A drop of the well's own picture is ignored, after the highlight has been cleared.
    if (event->source() == this) return;
    QString title = QStringLiteral("(no name)");
    // URLs take precedence over image data, and only the first URL counts. A URL that is not a
    // local file changes nothing but is still accepted, and becomes the title.
    if (mime->hasUrls() && !mime->urls().isEmpty()) {
        const QUrl url = mime->urls().constFirst();
        title = url.toString();
        if (url.isLocalFile() && !setWithURL(url.toLocalFile())) return;
    } else if (mime->hasImage()) {
        // Dropped image data is encoded as PNG so that it goes through the same decode, width
        // check and reduction as file bytes.
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG") || !takeImageBytes(png)) return;
    }
    // The drop is accepted and reported only when the picture was taken, or for a non-local URL.
    event->acceptProposedAction();
    emit dropped(title);
}

void DragDropImageView::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!highlight_) return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::gray, 5));
    // The rectangle is inset so that the 5-pixel pen stays inside the widget.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

std::unique_ptr<QMimeData> DragDropImageView::dragMimeData() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Null both when the well is empty and when its bytes do not decode.
    if (imageData_.isEmpty()) return nullptr;
    const auto decoded = PlayerPicture::decode(imageData_);
    if (!decoded) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("image/jpeg"), imageData_);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The PNG form is added only when encoding succeeds; the JPEG and the image data are always
    // present.
    if (decoded->save(&buffer, "PNG")) mime->setData(QStringLiteral("image/png"), png);
    mime->setImageData(*decoded);
    return mime;
}

void DragDropImageView::mousePressEvent(QMouseEvent* event) {
    // Any other button stores (-1, -1), which disables the drag check in mouseMoveEvent.
    pressedAt_ = event->button() == Qt::LeftButton ? event->position().toPoint() : QPoint(-1, -1);
    QLabel::mousePressEvent(event);
}

void DragDropImageView::mouseMoveEvent(QMouseEvent* event) {
    QLabel::mouseMoveEvent(event);
    if (!(event->buttons() & Qt::LeftButton) || pressedAt_.x() < 0) return;
    if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // The press is consumed, so one press starts at most one drag.
    pressedAt_ = QPoint(-1, -1);
    std::unique_ptr<QMimeData> mime = dragMimeData();
    if (!mime) return;
    auto* drag = new QDrag(this);
    // The QDrag takes ownership of the mime data.
    drag->setMimeData(mime.release());
    if (!pixmap().isNull()) drag->setPixmap(pixmap());
    drag->setHotSpot(QPoint(pixmap().width() / 2, pixmap().height() / 2));
    // The drag offers only a copy, with the hot spot at the pixmap's centre.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

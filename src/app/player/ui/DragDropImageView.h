#pragma once

#include "scenes/PlayerPicture.h"

#include <QByteArray>
#include <QLabel>
#include <QPoint>

#include <memory>
#include <optional>

class QMimeData;

// The picture well of the player editor: takes a picture dropped on it or chosen from a file,
// scales it to 256 wide when wider, re-encodes it as JPEG and keeps those bytes (imageData) for
// the editor, which stores them in the player. Pictures are outside input: they are read with
// the image reader's allocation limit on, and a file that is no picture (or one too small, or too
// large for the limit) leaves the well as it was. Its picture can be dragged out to other
// applications.
//
// Thread contract: main thread only (each public entry but the plain getters asserts it).
class DragDropImageView : public QLabel {
    Q_OBJECT
public:
    explicit DragDropImageView(QWidget* parent = nullptr);

    const QByteArray& imageData() const { return imageData_; }
    // Keeps the bytes; the shown picture does not change.
    void setImageData(const QByteArray& data);
    // Shows encoded picture bytes (scaled to fit); none clears the well.
    void showImage(const QByteArray& data);
    // Loads a picture file and reduces it; false (nothing changed) when it is no usable picture, or
    // no regular file of at most 64 MiB (then also fileRefused with the reason).
    bool setWithURL(const QString& path);
    // Why the last setWithURL() refused the file; empty when it could read it.
    const QString& lastError() const { return lastError_; }
    bool highlight() const { return highlight_; }
    // What a drag out of the well carries: the kept JPEG bytes as "image/jpeg", the picture as
    // "image/png" and as an image other applications can take in their own format. Null when the
    // well is empty.
    std::unique_ptr<QMimeData> dragMimeData() const;

signals:
    // A picture was dropped: the dropped file's URL, or "(no name)".
    void dropped(const QString& title);
    // A chosen or dropped file was refused before it was read (a pipe, a device, too large...).
    void fileRefused(const QString& why);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // A press then a move past the platform's drag distance drags the picture out (a copy).
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QByteArray imageData_;
    bool highlight_ = false;
    QPoint pressedAt_{-1, -1};
    QString lastError_;
    bool takeImageBytes(const QByteArray& bytes);
    static std::optional<PlayerPicture::Reduced> reduceBytes(const QByteArray& bytes);
    void takeReduced(qsizetype originalBytes, const PlayerPicture::Reduced& reduced);
};

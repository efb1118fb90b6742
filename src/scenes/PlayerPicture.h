#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The one picture reduction of the console: pictures wider than 256 are scaled to 256 wide
// keeping their aspect, pictures less than 10 wide are left alone, and the result is stored as
// JPEG at quality 20.
//
// Picture bytes come from files and from the network: they are decoded by QImageReader with its
// allocation limit on.
namespace PlayerPicture {

inline constexpr int kMaxWidth = 256;
inline constexpr int kMinWidth = 10;
inline constexpr int kJpegQuality = 20;

// Decodes encoded picture bytes; nothing when they are not a picture the readers know.
std::optional<QImage> decode(const QByteArray& bytes);

// The size a picture wider than kMaxWidth is scaled to: kMaxWidth wide, kMaxWidth / r high,
// where r = width / height as a 32-bit float, rounded to whole pixels. Other sizes are returned
// unchanged.
QSize reducedSize(const QSize& size);

struct Reduced {
    QByteArray jpeg;  // the encoded result
    QImage image;  // the picture that was encoded
    bool scaled = false;
};

// Scales (when wider than kMaxWidth) and encodes a picture. Nothing when the picture is less than
// kMinWidth wide or could not be encoded. A picture that could not be scaled is encoded unscaled
// and reported as not scaled.
std::optional<Reduced> reduce(const QImage& image);

// JPEG bytes of a picture at kJpegQuality; empty when it could not be encoded.
QByteArray encodeJpeg(const QImage& image);

// The picture a player without one gets: a framed area with an arrow pointing into it, encoded as
// a compressed grey TIFF of a few kilobytes (PNG when no TIFF writer is installed).
QByteArray placeholder();

}  // namespace PlayerPicture

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <vector>

// What a client station does with the console's audio-stream messages, written apart from the
// console's encoder: raw AAC-LC packets decoded with libavcodec's decoder, configured from an
// AudioSpecificConfig built here bit by bit; PCM data read as 32-bit floats; and a tone's
// frequency measured from its zero crossings.
namespace kelmora::test {

// The two-byte AudioSpecificConfig of AAC-LC at 48000 Hz with 1 or 2 channels.
QByteArray aacLcConfig(int channels);

// Decodes raw AAC-LC packets at 48000 Hz into one sample array per channel. Empty, with the
// reason in *error, when the decoder refuses them.
std::vector<std::vector<float>> decodeAac(const QList<QByteArray>& packets, int channels, QString* error = nullptr);

// Little-endian 32-bit floats of a "StreamData" value (a trailing partial sample is dropped).
std::vector<float> floatsOf(const QByteArray& bytes);

// Frequency of a steady tone in samples[skip..], from the median period between rising zero
// crossings (interpolated); 0 when there are fewer than two.
double toneFrequency(const std::vector<float>& samples, double rate, std::size_t skip = 0);

// Root mean square of samples[skip..].
double rms(const std::vector<float>& samples, std::size_t skip = 0);

}  // namespace kelmora::test

/*
 * Builds, escapes, checks and decodes the Wisycom frames. An outgoing MRK frame is made by
 * mrk_build_frame, which takes its number from the shared sequence counter, and mrk_escape then
 * prepares it for the wire. Incoming bytes go through mrk_unescape and then mrk_check_frame, whose
 * error mask callers test before reading fields with mrk_decode_status or the serial decoders.
 * Both the builder and the checker use the same checksum: the XOR of every byte from the source
 * byte to the end of the payload. The 980 functions work on fixed offsets, checked against the
 * given length, and have no shared state.
 */
#include "WisycomCodec.h"

#include "receivers/ReceiverLog.h"

#include <QByteArray>

#include <atomic>
#include <cstring>

namespace wisycom {

namespace {

std::atomic<std::uint8_t> gSequence{0};

// The payload length a reply to each command must carry; 0 for commands the console does not know.
std::size_t expectedPayload(std::uint8_t command) {
    // MRK_UNNAMED and unknown commands both give 0, so an unknown command with an empty payload
    // passes the length test and is caught only by knownCommand.
    switch (command) {
        case MRK_OPEN: return 1;
        case MRK_UNNAMED: return 0;
        case MRK_SERIAL: return 10;
        case MRK_STATUS: return 6;
        case MRK_NETBUILD: return 4;
        case MRK_NAME: return kMrkNameLength;
        default: return 0;
    }
}

bool knownCommand(std::uint8_t command) {
    // MRK_NAME_SERIAL (35) is not in this list, so mrk_check_frame marks a frame with that command
    // MRK_ERR_UNKNOWN_COMMAND.
    return command == MRK_OPEN || command == MRK_UNNAMED || command == MRK_SERIAL || command == MRK_STATUS ||
           command == MRK_NETBUILD || command == MRK_NAME;
}

// The start byte at index 0 and the end byte at the last index are the delimiters and stay as they
// are; the escape byte is escaped wherever it sits.
bool mustEscape(std::uint8_t byte, std::size_t index, std::size_t length) {
    if (byte == kEscapeByte) return true;
    if (byte == kStartByte && index != 0) return true;
    if (byte == kEndByte && index + 1 != length) return true;
    return false;
}

}  // namespace

std::uint8_t mrk_sequence() { return gSequence.load(std::memory_order_relaxed); }
void mrk_set_sequence(std::uint8_t value) { gSequence.store(value, std::memory_order_relaxed); }

std::size_t mrk_build_frame(std::uint8_t command, std::uint8_t destination, std::uint8_t* out, std::size_t capacity) {
    // Only NETBUILD carries a payload (three bytes), so a built frame is 9 or 12 bytes, the
    // kMrkMaxBuiltFrame size.
    const std::size_t payload = command == MRK_NETBUILD ? 3 : 0;
    const std::size_t length = kMrkMinFrameLength + payload;
    // The capacity test comes before fetch_add, so a refused call leaves the sequence counter
    // unchanged.
    if (!out || capacity < length) return 0;
    out[0] = kStartByte;
    out[1] = 0;
    out[2] = destination;
    out[3] = gSequence.fetch_add(1, std::memory_order_relaxed);  // wraps from 255 to 0
    out[4] = std::uint8_t(payload);
    out[5] = 0;
    out[6] = command;
    if (payload) {
        out[7] = 0x04;
        out[8] = 0x01;
        out[9] = 0xFE;
    }
    // For a 9-byte frame, bytes 1..6 are XORed, the sum goes to byte 7 and the end byte to byte 8.
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < kMrkHeaderLength + payload; ++i) sum ^= out[i];
    out[kMrkHeaderLength + payload] = sum;
    out[kMrkHeaderLength + payload + 1] = kEndByte;
    return length;
}

std::size_t mrk_escape(const std::uint8_t* frame, std::size_t length, std::uint8_t* out, std::size_t capacity) {
    if (!frame || !out) return 0;
    std::size_t needed = 0;
    // A first pass counts the escaped length, so nothing is written when the result would not fit.
    for (std::size_t i = 0; i < length; ++i) needed += mustEscape(frame[i], i, length) ? 2 : 1;
    if (needed > capacity) return 0;
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (mustEscape(frame[i], i, length)) {
            out[o++] = kEscapeByte;
            // For example, an inner 0xC0 goes out as 0x7D 0xE0, and 0x7D as 0x7D 0x5D.
            out[o++] = frame[i] ^ 0x20;
        } else {
            out[o++] = frame[i];
        }
    }
    return o;
}

std::size_t mrk_unescape(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out, std::size_t capacity) {
    if (!bytes || !out) return 0;
    std::size_t o = 0;
    // Reaching capacity stops the loop quietly; the caller gets the partial length and no error.
    for (std::size_t i = 0; i < length && o < capacity; ++i) {
        if (bytes[i] == kEscapeByte) {
            if (++i >= length) break;  // a dangling escape at the end carries nothing
            out[o++] = bytes[i] ^ 0x20;
        } else {
            out[o++] = bytes[i];
        }
    }
    return o;
}

// The command sits at index 6, so at least 7 bytes are needed.
int mrk_frame_command(const std::uint8_t* frame, std::size_t length) { return frame && length > 6 ? frame[6] : -1; }

int mrk_frame_source(const std::uint8_t* frame, std::size_t length) { return frame && length > 1 ? frame[1] : -1; }

std::uint32_t mrk_check_frame(const std::uint8_t* frame, std::size_t length, MrkCheckOutput* output) {
    // A null or empty frame returns before output is touched.
    if (!frame || length == 0) return MRK_ERR_TRUNCATED;
    std::uint32_t mask = 0;
    if (frame[0] != kStartByte) mask |= MRK_ERR_START;
    // The source is handed out before the length checks, so even a truncated frame reports it.
    if (length >= 2 && output) output->source = frame[1];
    if (length < kMrkMinFrameLength) return mask | MRK_ERR_TRUNCATED;
    // n is one byte (0..255), so the frame must hold 9 + n bytes, at most 264.
    const std::size_t n = frame[4];
    // 64-bit sizes: the payload length is one byte, the frame length whatever arrived.
    if (length < kMrkMinFrameLength + n) return mask | MRK_ERR_TRUNCATED;

    const std::uint8_t status = frame[5];
    const std::uint8_t command = frame[6];
    const std::uint8_t* payload = frame + kMrkHeaderLength;
    // The low six status bits are copied straight into the mask as the unit's own error code.
    mask |= status & MRK_ERR_UNIT_CODE;
    if (frame[1] == 0) mask |= MRK_ERR_SOURCE_ZERO;
    if (frame[2] != 0) mask |= MRK_ERR_DEST_NOT_ZERO;
    // The top two status bits must be 01, that is, a status from 0x40 to 0x7F.
    if ((status >> 6) != 1) mask |= MRK_ERR_STATUS_TOP;
    if (!knownCommand(command)) mask |= MRK_ERR_UNKNOWN_COMMAND;
    if (n != expectedPayload(command)) mask |= MRK_ERR_PAYLOAD_LENGTH;
    if (command == MRK_OPEN && n >= 1 && payload[0] != 0) mask |= MRK_ERR_OPEN_PAYLOAD;
    if (command == MRK_NETBUILD && n >= 1 && payload[0] != 4) mask |= MRK_ERR_NETBUILD_PAYLOAD;
    // The end byte sits at 7 + n + 1, which the length check above keeps inside the frame.
    if (frame[kMrkHeaderLength + n + 1] != kEndByte) mask |= MRK_ERR_END;
    std::uint8_t sum = 0;
    for (std::size_t i = 1; i < kMrkHeaderLength + n; ++i) sum ^= frame[i];
    const std::uint8_t received = frame[kMrkHeaderLength + n];
    if (received != sum) {
        mask |= MRK_ERR_CHECKSUM;
        receiverLogLine(
            "Warning! Invalid CRC. received:0x%x computed:0x%x.",
            QString::asprintf("Warning! Invalid CRC. received:0x%x computed:0x%x.", unsigned(received), unsigned(sum)));
    }
    // For NETBUILD, the low three bits of the fourth payload byte must equal 1.
    if (command == MRK_NETBUILD && n >= 4 && (payload[3] & 0x07) != 1) mask |= MRK_ERR_NETBUILD_KIND;

    if (command == MRK_NAME && n >= kMrkNameLength) {
        // The zeroed buffer has one byte more than the name, so the copy stays terminated even
        // when all 12 bytes are non-zero.
        char name[kMrkNameLength + 1] = {};
        std::memcpy(name, payload, kMrkNameLength);
        if (output) std::memcpy(output->name, name, sizeof name);
        receiverLog("NAME:%1", QString::fromLatin1(name));
    } else if (command == MRK_SERIAL && n >= 10) {
        const QByteArray serial(reinterpret_cast<const char*>(payload), 10);
        receiverLog("SERIAL:%1", QString::fromLatin1(serial));
    }
    return mask;
}

bool mrk_decode_status(const std::uint8_t* frame, std::size_t length, MrkStatus* status) {
    if (!frame || !status || length < 13) return false;
    // The raw 0..255 value is scaled to 0..100 with integer division; 128 gives 12800 / 255 = 50.
    status->rssiA = int(frame[8]) * 100 / 255;
    status->rssiB = int(frame[9]) * 100 / 255;
    status->antennaA = frame[11] & 0x01;
    status->antennaB = frame[11] & 0x02;
    const std::uint8_t battery = frame[12];
    // Battery data count as valid only when both low bits are set. The level comes from bits 4..6:
    // 0x53 gives level 5, so (5 + 1) * 12.5 = 75. Level 7 gives 100 and level 0 gives 0.
    if ((battery & 0x03) == 0x03) {
        const int level = (battery >> 4) & 0x07;
        status->battery = level == 0 ? 0 : int((level + 1) * 12.5);
    } else {
        status->battery = -1;
    }
    return true;
}

std::int64_t mrk_serial_frequency(const std::uint8_t* frame, std::size_t length) {
    if (!frame || length < 10) return -1;
    // The value is little-endian over bytes 7..9. Bytes 0x80 0x84 0x1E give 2,000,000 steps, times
    // 250 Hz is 500,000,000 Hz, which is 500,000 kHz.
    const std::int64_t steps = std::int64_t(frame[7]) | (std::int64_t(frame[8]) << 8) | (std::int64_t(frame[9]) << 16);
    return steps * 250 / 1000;
}

bool mrk_serial_decode_status(const std::uint8_t* frame, std::size_t length, MrkSerialStatus* status) {
    if (!frame || !status || length < 12) return false;
    // RSSI bytes are read as signed, so 0xFF gives -1.
    status->rssiA = std::int8_t(frame[8]);
    status->rssiB = std::int8_t(frame[9]);
    status->antennaA = frame[10] & 0x01;
    status->antennaB = frame[10] & 0x02;
    // Bit 1 marks valid battery data; the high nibble holds the level.
    status->batteryValid = frame[11] & 0x02;
    status->batteryLevel = (frame[11] >> 4) & 0x0F;
    return true;
}

std::size_t mrk980_build_command(std::uint8_t command, std::uint8_t* out, std::size_t capacity) {
    if (!out || capacity < kMrk980CommandLength) return 0;
    // A fixed 12-byte frame with the command at byte 8. No checksum is computed and no escaping is
    // done.
    const std::uint8_t frame[kMrk980CommandLength] = {kStartByte, 0, 0, 0xFE, 0, 0, 0, 0, command, 0, 0, kEndByte};
    std::memcpy(out, frame, sizeof frame);
    return sizeof frame;
}

std::size_t mrk980_build_name_request(std::uint8_t* out, std::size_t capacity, std::uint8_t channel) {
    if (!out || capacity < kMrk980NameRequestLength) return 0;
    // The requested channel goes into byte 11.
    const std::uint8_t frame[kMrk980NameRequestLength] = {kStartByte, 0, 0, 0xFE,    0, 0, 0,    0x40,
                                                          0x01,       4, 0, channel, 0, 0, 0x04, kEndByte};
    std::memcpy(out, frame, sizeof frame);
    return sizeof frame;
}

int mrk980_reply_kind(const std::uint8_t* frame, std::size_t length) {
    if (!frame || length < 12) return MRK980_KIND_OTHER;
    // Byte 9 is the payload length and the end byte is expected at 11 + length. A 12-byte frame
    // with length 0 ends at byte 11.
    const std::size_t end = 11 + std::size_t(frame[9]);
    if (frame[0] != kStartByte || frame[6] != 0x40 || end >= length || frame[end] != kEndByte) return MRK980_KIND_OTHER;
    const std::uint8_t kind = frame[7];
    const std::uint8_t command = frame[8];
    if (kind == 0x40) return command == 1 ? MRK980_KIND_NAME : MRK980_KIND_OTHER;
    if (kind == 0x00)
        return (command == 0 || command == 1 || command == 3 || command == 11) ? int(command) : int(MRK980_KIND_OTHER);
    return MRK980_KIND_OTHER;
}

bool mrk980_extract_name(const std::uint8_t* frame, std::size_t length, char name[kMrk980NameLength + 1],
                         int* channel) {
    if (!frame || !name || length < 16) return false;
    // The channel is set before the name is read.
    if (channel) *channel = frame[11];
    // The name ends at a zero byte, after 13 characters, or before the frame's end byte.
    const std::size_t limit = std::min<std::size_t>(15 + kMrk980NameLength, length - 1);
    std::size_t n = 0;
    for (std::size_t i = 15; i < limit && frame[i] != 0; ++i) name[n++] = char(frame[i]);
    name[n] = 0;
    return true;
}

bool mrk980_decode_status(const std::uint8_t* frame, std::size_t length, mrk_980_status* status) {
    // 41 bytes: 13 header bytes followed by two receiver blocks of 14 bytes each.
    if (!frame || !status || length < kMrk980StatusLength) return false;
    const std::uint8_t unit = frame[11];
    status->main.device_boot_failed = unit & 0x01;
    status->main.panel_locked = unit & 0x02;
    status->main.booster_antenna_a = unit & 0x10;
    status->main.booster_antenna_b = unit & 0x20;
    for (int r = 0; r < 2; ++r) {
        // The blocks start at bytes 13 and 27; the last byte read is 27 + 13 = 40.
        const std::uint8_t* b = frame + 13 + 14 * r;
        mrk_980_status_rxn& rx = status->rx[r];
        rx.pll_locked = b[0] & 0x04;
        rx.receiver_busy = b[0] & 0x08;
        rx.rssi_a = std::int8_t(b[2]);
        rx.rssi_b = std::int8_t(b[3]);
        rx.link_quality_a = b[4];
        rx.link_quality_b = b[5];
        rx.rf_a_on = b[6] & 0x01;
        rx.rf_b_on = b[6] & 0x02;
        rx.out_main_on = b[6] & 0x04;
        rx.out_aux_on = b[6] & 0x08;
        rx.tsq_set_active = b[6] & 0x10;
        rx.tsq_valid_received = b[6] & 0x20;
        rx.calibration_tone_active = b[6] & 0x40;
        rx.tx_battery_detection_active = b[6] & 0x80;
        rx.tx_battery_data_valid_received = b[7] & 0x01;
        rx.audio_deviation_rms = std::uint16_t(b[8] | (b[9] << 8));
        rx.audio_deviation_peak = std::uint16_t(b[10] | (b[11] << 8));
        rx.tx_battery_level = b[12];
        rx.tx_battery_percentage = b[13];
        // The result is truncated toward zero, so an RSSI of -35 gives -50.
        rx.rssi_a_percentage = std::int32_t(double(rx.rssi_a) / 70.0 * 100.0);
        rx.rssi_b_percentage = std::int32_t(double(rx.rssi_b) / 70.0 * 100.0);
        rx.led_rf_a_on = rx.rf_a_on;
        rx.led_rf_b_on = rx.rf_b_on;
        // When either flag is clear, battery_level_percentage keeps whatever value the caller's
        // struct already held.
        if (rx.tx_battery_detection_active && rx.tx_battery_data_valid_received)
            rx.battery_level_percentage = rx.tx_battery_percentage;
    }
    return true;
}

}  // namespace wisycom

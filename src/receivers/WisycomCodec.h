#pragma once

#include <cstddef>
#include <cstdint>

// The framed byte protocol of Wisycom receivers (MRK frames over TCP 2101 and USB serial lines,
// and the fixed frames of the 980 units). Plain functions; the only state is the 8-bit sequence
// counter that every MRK frame takes its number from.
//
// Every function that reads bytes takes their length and checks it: a frame too short for the
// field asked for gives an error (or false), never a read past its end. Output buffers come with
// their capacity; a function whose result would not fit writes nothing and returns 0.
//
// Thread contract: main thread only (the sequence counter is shared by every caller).
namespace wisycom {

inline constexpr std::uint8_t kStartByte = 0xC0;
inline constexpr std::uint8_t kEndByte = 0xC1;
inline constexpr std::uint8_t kEscapeByte = 0x7D;

// MRK commands.
enum MrkCommand : std::uint8_t {
    MRK_OPEN = 0,
    MRK_UNNAMED = 1,
    MRK_SERIAL = 3,
    MRK_STATUS = 13,
    MRK_NETBUILD = 17,
    MRK_NAME = 32,  // network receivers
    MRK_NAME_SERIAL = 35,  // receivers on a serial line
};

// Bits of the mrk_check_frame() error mask.
enum MrkError : std::uint32_t {
    MRK_ERR_UNIT_CODE = 0x3F,  // the unit's own error code (low six status bits)
    MRK_ERR_START = 0x80,
    MRK_ERR_SOURCE_ZERO = 0x100,
    MRK_ERR_DEST_NOT_ZERO = 0x200,
    MRK_ERR_STATUS_TOP = 0x400,
    MRK_ERR_UNKNOWN_COMMAND = 0x800,
    MRK_ERR_PAYLOAD_LENGTH = 0x1000,
    MRK_ERR_OPEN_PAYLOAD = 0x2000,
    MRK_ERR_NETBUILD_PAYLOAD = 0x4000,
    MRK_ERR_END = 0x8000,
    MRK_ERR_CHECKSUM = 0x10000,
    MRK_ERR_NETBUILD_KIND = 0x20000,
    // The frame is shorter than its header, or than its payload length says; nothing past the
    // bytes given was read.
    MRK_ERR_TRUNCATED = 0x40000,
};

inline constexpr std::size_t kMrkHeaderLength = 7;  // start, source, destination, sequence, length, status, command
inline constexpr std::size_t kMrkMinFrameLength = 9;  // header, checksum, end
inline constexpr std::size_t kMrkMaxBuiltFrame = 12;
inline constexpr std::size_t kMrkNameLength = 12;
inline constexpr std::size_t kMrk980NameLength = 13;

// The sequence number the next built frame takes (tests set it).
std::uint8_t mrk_sequence();
void mrk_set_sequence(std::uint8_t value);

// Writes an unescaped MRK frame for `command` to `destination` with the next sequence number:
// 9 bytes, 12 for NETBUILD. Returns the length, 0 when `capacity` is too small (the counter then
// does not move).
std::size_t mrk_build_frame(std::uint8_t command, std::uint8_t destination, std::uint8_t* out, std::size_t capacity);

// Escapes a frame for the wire: inner 0xC0, inner 0xC1 and every 0x7D become 0x7D, byte ^ 0x20;
// the first and last bytes go as they are. Returns the escaped length (at most twice the frame
// length), 0 when it does not fit.
std::size_t mrk_escape(const std::uint8_t* frame, std::size_t length, std::uint8_t* out, std::size_t capacity);

// Undoes the escaping: 0x7D is dropped and the next byte kept ^ 0x20. A 0x7D as the last byte is
// dropped. Returns the unescaped length (never more than `length`); stops at `capacity`.
std::size_t mrk_unescape(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out, std::size_t capacity);

// Byte 6 of an unescaped frame; -1 when the frame is shorter.
int mrk_frame_command(const std::uint8_t* frame, std::size_t length);
// Byte 1 (source address) of an unescaped frame; -1 when the frame is shorter.
int mrk_frame_source(const std::uint8_t* frame, std::size_t length);

struct MrkCheckOutput {
    char name[kMrkNameLength + 1] = {};  // NAME replies: the 12 payload bytes and a zero byte
    std::uint8_t source = 0;
};
// Checks an unescaped frame; returns the OR of the MrkError bits (0: a good frame). The source
// address is handed out whenever the frame has one; NAME replies also hand out the name.
std::uint32_t mrk_check_frame(const std::uint8_t* frame, std::size_t length, MrkCheckOutput* output);

// Network STATUS reply (frame bytes 7..12).
struct MrkStatus {
    int battery = -1;  // percent, -1 when the transmitter's battery data are not valid
    int rssiA = 0;  // percent 0..100
    int rssiB = 0;
    bool antennaA = false;
    bool antennaB = false;
};
bool mrk_decode_status(const std::uint8_t* frame, std::size_t length, MrkStatus* status);

// Serial NAME reply: the 24-bit frequency at bytes 7..9 in 250 Hz steps, as kHz; -1 when short.
std::int64_t mrk_serial_frequency(const std::uint8_t* frame, std::size_t length);

struct MrkSerialStatus {
    int rssiA = 0;  // signed raw value
    int rssiB = 0;
    bool antennaA = false;
    bool antennaB = false;
    bool batteryValid = false;
    int batteryLevel = 0;  // 0..15
};
bool mrk_serial_decode_status(const std::uint8_t* frame, std::size_t length, MrkSerialStatus* status);

// --- Wisycom 980 ---

inline constexpr std::size_t kMrk980CommandLength = 12;
inline constexpr std::size_t kMrk980NameRequestLength = 16;
inline constexpr std::size_t kMrk980StatusLength = 41;

enum Mrk980Kind : int {
    MRK980_KIND_NAME = 12,
    MRK980_KIND_OTHER = 13,
    MRK980_KIND_STATUS = 11,
};

struct mrk_980_status_main {
    bool device_boot_failed = false;
    bool panel_locked = false;
    bool booster_antenna_a = false;
    bool booster_antenna_b = false;
};

struct mrk_980_status_rxn {
    bool pll_locked = false;
    bool receiver_busy = false;
    std::int8_t rssi_a = 0;
    std::int8_t rssi_b = 0;
    std::uint8_t link_quality_a = 0;
    std::uint8_t link_quality_b = 0;
    bool rf_a_on = false;
    bool rf_b_on = false;
    bool out_main_on = false;
    bool out_aux_on = false;
    bool tsq_set_active = false;
    bool tsq_valid_received = false;
    bool calibration_tone_active = false;
    bool tx_battery_detection_active = false;
    bool tx_battery_data_valid_received = false;
    std::uint16_t audio_deviation_rms = 0;
    std::uint16_t audio_deviation_peak = 0;
    std::uint8_t tx_battery_level = 0;
    std::uint8_t tx_battery_percentage = 0;
    std::int32_t battery_level_percentage = 0;
    std::int32_t rssi_a_percentage = 0;  // rssi / 70 * 100, not limited (-182..181)
    std::int32_t rssi_b_percentage = 0;
    std::int32_t led_rf_a_on = 0;
    std::int32_t led_rf_b_on = 0;
};

struct mrk_980_status {
    mrk_980_status_main main;
    mrk_980_status_rxn rx[2];
};

std::size_t mrk980_build_command(std::uint8_t command, std::uint8_t* out, std::size_t capacity);
std::size_t mrk980_build_name_request(std::uint8_t* out, std::size_t capacity, std::uint8_t channel);
// 0, 1, 3 or 11 (a command of class 0x00), 12 (a name reply) or 13 (anything else, short frames too).
int mrk980_reply_kind(const std::uint8_t* frame, std::size_t length);
// A name reply's channel (byte 11) and name (bytes 15.., at most 13, cut at a zero byte or the
// frame's end byte). `name` gets a terminating zero. False when the frame is too short.
bool mrk980_extract_name(const std::uint8_t* frame, std::size_t length, char name[kMrk980NameLength + 1], int* channel);
// Fills `status` from a status reply (41 bytes at least); false, and `status` untouched, when short.
bool mrk980_decode_status(const std::uint8_t* frame, std::size_t length, mrk_980_status* status);

}  // namespace wisycom

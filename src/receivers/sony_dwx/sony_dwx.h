#pragma once

#include <cstdint>

// The Sony DWX receiver protocol as plain functions that know only bytes: request frames are built
// by `get`, replies decoded by `set`, and decoded values handed to the owner through the callbacks
// of the function table. No sockets, no clock, no allocation after the owner made the record.
//
// A frame is 7 header bytes (01, sequence number, 00, probe flag, command, payload length as a
// big-endian word), the payload, and a big-endian checksum word: the sum of every byte before it,
// negated, modulo 65536. A request carries one payload byte (10 bytes in all).
//
// Thread contract: one table is used from one thread at a time (the console: main thread).

enum : int32_t { SONY_DWX_TCP = 1, SONY_DWX_UDP = 2 };

// The connection record the owner allocates once and puts in `pdata` before init.
struct sony_dwx_connection {
    char host[256];
    int32_t type;
    int32_t port;
    uint8_t sequence;
};

struct DQAPI {
    int (*init)(DQAPI* api, const char* host, void* owner);
    void (*exit)(DQAPI* api);
    int (*get)(DQAPI* api, uint8_t* buffer, int size);
    int (*set)(DQAPI* api, const uint8_t* reply, int length);
    int (*get_connection_type)(DQAPI* api);
    int (*get_connection_port)(DQAPI* api);
    const char* (*get_connection_host)(DQAPI* api);
    sony_dwx_connection* pdata;
    void* ref;
    void (*callback_battery)(int channel, int percent, void* ref);
    void (*callback_batteryTime)(int channel, int minutes, void* ref);
    void (*callback_quality)(int channel, int quality, void* ref);
    void (*callback_rf_level)(int channel, int levelA, int levelB, int diversity, void* ref);
    void (*callback_name)(int channel, const char* name, void* ref);
};

constexpr int SONY_DWX_PROBE_PORT = 51010;
constexpr int SONY_DWX_TCP_PORT = 51000;
constexpr int SONY_DWX_REQUEST_LENGTH = 10;
constexpr int SONY_DWX_HEADER_LENGTH = 7;
constexpr int SONY_DWX_MAX_FRAME = 2048;  // the longest status reply is 409 bytes
constexpr int SONY_DWX_LAYOUT_A_LENGTH = 409;
constexpr int SONY_DWX_LAYOUT_B_MIN_LENGTH = 287;
constexpr uint8_t SONY_DWX_PROBE = 0x0B;
constexpr uint8_t SONY_DWX_STATUS = 0x10;

// Fills the table's operations, clears its callbacks, sets its owner and resets the record: the
// host (cut to 255 bytes), UDP, port 51010, sequence 0. -1 when the table has no record.
int sony_dwx_init(DQAPI* api, const char* host, void* owner);
// Frees the record (allocated by the owner with new).
void sony_dwx_exit(DQAPI* api);
// Writes the next request (the probe while UDP, the status request while TCP): 10, or -1 when the
// buffer is shorter than that.
int sony_dwx_get_buffer(DQAPI* api, uint8_t* buffer, int size);
// Decodes one whole reply frame and calls the callbacks. 0.
int sony_dwx_set_buffer(DQAPI* api, const uint8_t* reply, int length);
int sony_dwx_get_connection_type(DQAPI* api);
int sony_dwx_get_connection_port(DQAPI* api);
const char* sony_dwx_get_connection_host(DQAPI* api);

// The length of the frame at the start of `bytes`: > 0 a whole frame whose checksum holds, 0 when
// more bytes are needed, -1 when no frame starts here (bad checksum, or a length beyond
// SONY_DWX_MAX_FRAME): the reader then drops one byte and looks again. After garbage, a false
// header can hold the reader until as many bytes as it promises have come (at most
// SONY_DWX_MAX_FRAME); its checksum then fails and reading goes on.
int sony_dwx_frame_length(const uint8_t* bytes, int available);
// The checksum word of the first `length` bytes.
uint16_t sony_dwx_checksum(const uint8_t* bytes, int length);

/*
 * Implements a DQAPI driver for Sony DWX receivers. sony_dwx_init fills the function table and
 * resets the connection record to UDP probing. sony_dwx_get_buffer builds a 10-byte request: a
 * probe while in UDP mode, a status request afterwards. sony_dwx_set_buffer switches to TCP on a
 * probe reply and turns status replies into name, RF, battery, battery-time and quality callbacks,
 * using one of two byte layouts chosen by reply length.
 */
#include "sony_dwx.h"

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace {

// qFatal stops the program when the table is missing; record additionally demands pdata.
void requireTable(const DQAPI* api, const char* operation) {
    if (!api) qFatal("%s: no DQAPI table", operation);
}

sony_dwx_connection* record(DQAPI* api, const char* operation) {
    requireTable(api, operation);
    if (!api->pdata) qFatal("%s: no connection record", operation);
    return api->pdata;
}

// Reads a big-endian 16-bit value.
int word(const uint8_t* bytes, int offset) { return (bytes[offset] << 8) | bytes[offset + 1]; }

// 5040 gives 5 and 5039 gives 4; 4940..5038 gives 3, so 4700 falls in 4540..4939 and gives 2.
int quality(int w) {
    if (w == 5040) return 5;
    if (w == 5039) return 4;
    if (w > 4939) return 3;
    if (w > 4539) return 2;
    if (w > 3539) return 1;
    return 0;
}

// A name of at most 16 bytes up to the first NUL, NUL-terminated in `out`.
void name16(const uint8_t* bytes, char (&out)[17]) {
    std::memcpy(out, bytes, 16);
    out[16] = 0;
}

struct Layout {
    int on, name, rfA, rfB, diversity, battery, hours, minutes, valid, quality;
};
constexpr Layout kLayoutA[2] = {{273, 246, 146, 147, 144, 231, 235, 236, 245, 150},
                                {406, 379, 279, 280, 277, 364, 368, 369, 378, 283}};
// Layout B has no battery-time fields; -1 marks them, and statusB never reads them.
constexpr Layout kLayoutB[2] = {{172, 145, 64, 65, 63, 130, -1, -1, -1, 66},
                                {286, 259, 178, 179, 177, 244, -1, -1, -1, 180}};

void rfLevel(DQAPI* api, const uint8_t* r, const Layout& l, int channel) {
    if (!api->callback_rf_level) return;
    const bool on = r[l.on] != 0;
    // Diversity is -1 when the channel is off, 1 when the byte and its neighbour are equal, and 2
    // otherwise; the RF levels are reported even when the channel is off.
    const int diversity = !on ? -1 : (r[l.diversity] == r[l.diversity + 1] ? 1 : 2);
    api->callback_rf_level(channel, r[l.rfA], r[l.rfB], diversity, api->ref);
}

void names(DQAPI* api, const uint8_t* r, const Layout (&layout)[2]) {
    if (!api->callback_name) return;
    for (int n = 0; n < 2; ++n) {
        if (r[layout[n].on] == 0) continue;
        char name[17];
        name16(r + layout[n].name, name);
        api->callback_name(n + 1, name, api->ref);
    }
}

void batteries(DQAPI* api, const uint8_t* r, const Layout (&layout)[2]) {
    if (!api->callback_battery) return;
    for (int n = 0; n < 2; ++n)
        if (r[layout[n].on] != 0) api->callback_battery(n + 1, 100 - 5 * (r[layout[n].battery] & 0x1F), api->ref);
}

void qualities(DQAPI* api, const uint8_t* r, const Layout (&layout)[2]) {
    if (!api->callback_quality) return;
    for (int n = 0; n < 2; ++n) api->callback_quality(n + 1, quality(word(r, layout[n].quality)), api->ref);
}

void statusA(DQAPI* api, const uint8_t* r) {
    names(api, r, kLayoutA);
    for (int n = 0; n < 2; ++n) rfLevel(api, r, kLayoutA[n], n + 1);
    batteries(api, r, kLayoutA);
    if (api->callback_batteryTime) {
        for (int n = 0; n < 2; ++n) {
            const Layout& l = kLayoutA[n];
            // The time counts only when the top two bits are 10. Hours 2 and minutes 15 give 135
            // minutes; otherwise -1.
            const bool valid = (r[l.valid] & 0xC0) == 0x80;
            api->callback_batteryTime(n + 1, valid ? r[l.hours] * 60 + r[l.minutes] : -1, api->ref);
        }
    }
    qualities(api, r, kLayoutA);
}

void statusB(DQAPI* api, const uint8_t* r) {
    if (api->callback_name) {
        char receiver[17];
        // The receiver's own name sits at offset 16 and is reported as channel 0.
        name16(r + 16, receiver);
        api->callback_name(0, receiver, api->ref);
    }
    names(api, r, kLayoutB);
    batteries(api, r, kLayoutB);
    for (int n = 0; n < 2; ++n) rfLevel(api, r, kLayoutB[n], n + 1);
    qualities(api, r, kLayoutB);
}

}  // namespace

uint16_t sony_dwx_checksum(const uint8_t* bytes, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += bytes[i];
    // Two's complement of the 16-bit byte sum: a sum of 0x0102 gives 0xFEFE, and a sum of 0 wraps
    // to 0.
    return uint16_t(0x10000u - (sum & 0xFFFFu));
}

// Returns 0 when more bytes are needed and -1 for an oversized frame or a bad checksum. The length
// is the header, plus the payload word at offset 5, plus 2 checksum bytes.
int sony_dwx_frame_length(const uint8_t* bytes, int available) {
    if (available < SONY_DWX_HEADER_LENGTH) return 0;
    const int length = SONY_DWX_HEADER_LENGTH + word(bytes, 5) + 2;
    if (length > SONY_DWX_MAX_FRAME) return -1;
    if (available < length) return 0;
    return word(bytes, length - 2) == sony_dwx_checksum(bytes, length - 2) ? length : -1;
}

int sony_dwx_init(DQAPI* api, const char* host, void* owner) {
    requireTable(api, "sony_dwx_init");
    // Without a connection record, init fails before touching the table. All callbacks are
    // cleared, and the host is copied truncated and NUL-terminated.
    if (!api->pdata) return -1;
    api->init = sony_dwx_init;
    api->exit = sony_dwx_exit;
    api->get = sony_dwx_get_buffer;
    api->set = sony_dwx_set_buffer;
    api->get_connection_type = sony_dwx_get_connection_type;
    api->get_connection_port = sony_dwx_get_connection_port;
    api->get_connection_host = sony_dwx_get_connection_host;
    api->ref = owner;
    api->callback_battery = nullptr;
    api->callback_batteryTime = nullptr;
    api->callback_quality = nullptr;
    api->callback_rf_level = nullptr;
    api->callback_name = nullptr;
    sony_dwx_connection* c = api->pdata;
    std::memset(c->host, 0, sizeof c->host);
    if (host) std::strncpy(c->host, host, sizeof c->host - 1);
    c->type = SONY_DWX_UDP;
    c->port = SONY_DWX_PROBE_PORT;
    c->sequence = 0;
    return 0;
}

void sony_dwx_exit(DQAPI* api) {
    requireTable(api, "sony_dwx_exit");
    // Uses delete, so pdata must come from new; it is nulled so the record functions stop on it.
    delete api->pdata;
    api->pdata = nullptr;
}

int sony_dwx_get_buffer(DQAPI* api, uint8_t* buffer, int size) {
    sony_dwx_connection* c = record(api, "sony_dwx_get_buffer");
    if (!buffer || size < SONY_DWX_REQUEST_LENGTH) return -1;
    const bool probe = c->type == SONY_DWX_UDP;
    // The sequence advances before each request, so the first request carries 1.
    ++c->sequence;
    const uint8_t frame[8] = {
        0x01, c->sequence, 0x00, uint8_t(probe ? 0x01 : 0x00), probe ? SONY_DWX_PROBE : SONY_DWX_STATUS,
        0x00, 0x01,        0x00};
    std::memcpy(buffer, frame, 8);
    const uint16_t sum = sony_dwx_checksum(frame, 8);
    buffer[8] = uint8_t(sum >> 8);
    buffer[9] = uint8_t(sum & 0xFF);
    return SONY_DWX_REQUEST_LENGTH;
}

int sony_dwx_set_buffer(DQAPI* api, const uint8_t* reply, int length) {
    sony_dwx_connection* c = record(api, "sony_dwx_set_buffer");
    if (!reply || length < 5) return 0;
    // A probe reply moves the connection to TCP once; later probe replies change nothing.
    if (reply[4] == SONY_DWX_PROBE) {
        if (c->type == SONY_DWX_UDP) {
            c->type = SONY_DWX_TCP;
            c->port = SONY_DWX_TCP_PORT;
        }
        return 0;
    }
    if (reply[4] != SONY_DWX_STATUS) return 0;
    // Layout A needs its exact length; layout B needs at least its minimum, and shorter replies
    // are ignored. The result is 0 on every path.
    if (length == SONY_DWX_LAYOUT_A_LENGTH)
        statusA(api, reply);
    else if (length >= SONY_DWX_LAYOUT_B_MIN_LENGTH)
        statusB(api, reply);
    return 0;
}

int sony_dwx_get_connection_type(DQAPI* api) { return record(api, "sony_dwx_get_connection_type")->type; }

int sony_dwx_get_connection_port(DQAPI* api) { return record(api, "sony_dwx_get_connection_port")->port; }

const char* sony_dwx_get_connection_host(DQAPI* api) { return record(api, "sony_dwx_get_connection_host")->host; }

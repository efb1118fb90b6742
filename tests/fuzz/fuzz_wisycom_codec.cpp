// Wisycom frames as they arrive from a receiver network, a serial line or a 980 unit: unescaping,
// the frame check and every payload decoder, on whatever bytes come.
#include "receivers/WisycomCodec.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace wisycom;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.receivers=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Exactly sized copies, so a read past the end is caught.
    std::vector<std::uint8_t> raw(data, data + size);
    std::vector<std::uint8_t> frame(size);
    frame.resize(mrk_unescape(raw.data(), raw.size(), frame.data(), frame.size()));
    std::vector<std::uint8_t> exact(frame);

    MrkCheckOutput check;
    (void)mrk_check_frame(exact.data(), exact.size(), &check);
    if (check.name[kMrkNameLength] != 0) __builtin_trap();
    MrkStatus status;
    if (mrk_decode_status(exact.data(), exact.size(), &status)) {
        if (status.rssiA < 0 || status.rssiA > 100 || status.battery < -1 || status.battery > 100) __builtin_trap();
    }
    MrkSerialStatus serial;
    (void)mrk_serial_decode_status(exact.data(), exact.size(), &serial);
    if (mrk_serial_frequency(exact.data(), exact.size()) > 4194303) __builtin_trap();
    (void)mrk_frame_command(exact.data(), exact.size());

    (void)mrk980_reply_kind(exact.data(), exact.size());
    char name[kMrk980NameLength + 1];
    int channel = 0;
    if (mrk980_extract_name(exact.data(), exact.size(), name, &channel) && std::strlen(name) > kMrk980NameLength)
        __builtin_trap();
    mrk_980_status s980;
    (void)mrk980_decode_status(exact.data(), exact.size(), &s980);

    // Escaping any frame and reading it back gives the frame again.
    std::vector<std::uint8_t> wire(2 * raw.size());
    wire.resize(mrk_escape(raw.data(), raw.size(), wire.data(), wire.size()));
    std::vector<std::uint8_t> back(wire.size());
    back.resize(mrk_unescape(wire.data(), wire.size(), back.data(), back.size()));
    if (back != raw) __builtin_trap();
    return 0;
}

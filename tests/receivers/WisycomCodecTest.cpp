// The Wisycom frame codec: building, escaping, checking and decoding, with short and hostile frames.
#include "ReceiverTestSupport.h"
#include "receivers/WisycomCodec.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

using namespace wisycom;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Sets the shared counter first, so the sequence byte at index 3 is known. The buffer is then cut
// to the returned length, and a zero return leaves an empty vector.
Bytes build(std::uint8_t command, std::uint8_t destination, std::uint8_t sequence) {
    mrk_set_sequence(sequence);
    Bytes out(kMrkMaxBuiltFrame);
    out.resize(mrk_build_frame(command, destination, out.data(), out.size()));
    return out;
}

// Twice the input is the most that escaping can need, since each byte becomes at most a two-byte
// pair. A zero return from mrk_escape gives an empty vector.
Bytes escape(const Bytes& frame) {
    Bytes out(2 * frame.size());
    out.resize(mrk_escape(frame.data(), frame.size(), out.data(), out.size()));
    return out;
}

// The input size is enough room, because each escape pair collapses to one byte.
Bytes unescape(const Bytes& wire) {
    Bytes out(wire.size());
    out.resize(mrk_unescape(wire.data(), wire.size(), out.data(), out.size()));
    return out;
}

// A reply from `source` with status 0x40 and a right checksum.
Bytes reply(std::uint8_t source, std::uint8_t command, const Bytes& payload, std::uint8_t status = 0x40) {
    // The head is start 0xC0, source, destination 0, sequence 7, payload length, status and
    // command. The payload, checksum and end byte 0xC1 follow it.
    Bytes f{0xC0, source, 0, 7, std::uint8_t(payload.size()), status, command};
    // Byte by byte: GCC 12 at -O2 misreads a range insert after the brace-initialised head as an
    // out-of-bounds copy (-Warray-bounds).
    f.reserve(f.size() + payload.size() + 2);
    for (std::uint8_t byte : payload) f.push_back(byte);
    std::uint8_t sum = 0;
    // The checksum is the XOR of every byte after the start byte, up to the end of the payload.
    for (std::size_t i = 1; i < f.size(); ++i) sum ^= f[i];
    f.push_back(sum);
    f.push_back(0xC1);
    return f;
}

Bytes nameReply(std::uint8_t source) {
    // The literal holds 10 letters and two explicit zeros, so the 12 bytes copied stay inside it.
    const char* name = "Lead Vocal\0\0";
    return reply(source, MRK_NAME, Bytes(name, name + 12));
}

}  // namespace

TEST(WisycomCodec, BuildsFramesWithTheSharedSequence) {
    // The checksum 0xFF is the XOR of 00 FF 00 00 00 00. In the next frame, 0x02 ^ 0x7D ^ 0x0D
    // gives 0x72.
    EXPECT_EQ(build(MRK_OPEN, 255, 0), (Bytes{0xC0, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC1}));
    EXPECT_EQ(build(MRK_STATUS, 2, 0x7D), (Bytes{0xC0, 0x00, 0x02, 0x7D, 0x00, 0x00, 0x0D, 0x72, 0xC1}));
    EXPECT_EQ(build(MRK_NETBUILD, 255, 1),
              (Bytes{0xC0, 0x00, 0xFF, 0x01, 0x03, 0x00, 0x11, 0x04, 0x01, 0xFE, 0x17, 0xC1}));
    // The counter wraps from 255 to 0 and is shared by every frame.
    EXPECT_EQ(build(MRK_OPEN, 1, 255)[3], 255);
    // Building the frame with sequence 255 advanced the counter, and it wrapped to 0.
    EXPECT_EQ(mrk_sequence(), 0);
    std::uint8_t small[8];
    // The OPEN frame needs 9 bytes, as the first expectation shows, so 8 bytes of room makes the
    // build return 0.
    EXPECT_EQ(mrk_build_frame(MRK_OPEN, 1, small, sizeof small), 0u);
    EXPECT_EQ(mrk_sequence(), 0) << "a frame that does not fit takes no number";
}

TEST(WisycomCodec, EscapingRoundTripsEveryByte) {
    // 0x7D is written as 0x7D followed by the byte XOR 0x20, so 0x7D becomes 7D 5D. In the same
    // way 0xC0 becomes 7D E0 and 0xC1 becomes 7D E1.
    EXPECT_EQ(escape(build(MRK_STATUS, 2, 0x7D)), (Bytes{0xC0, 0x00, 0x02, 0x7D, 0x5D, 0x00, 0x00, 0x0D, 0x72, 0xC1}));
    // Inner 0xC0 and 0xC1 are escaped; the first and last bytes are not.
    EXPECT_EQ(escape(Bytes{0xC0, 0xC1, 0xC0, 0x7D, 0xC1}), (Bytes{0xC0, 0x7D, 0xE1, 0x7D, 0xE0, 0x7D, 0x5D, 0xC1}));
    // This frame holds each of the 256 byte values between the start and end bytes, so every
    // escape case is round-tripped.
    Bytes all{0xC0};
    for (int b = 0; b < 256; ++b) all.push_back(std::uint8_t(b));
    all.push_back(0xC1);
    const Bytes wire = escape(all);
    ASSERT_FALSE(wire.empty());
    EXPECT_LE(wire.size(), 2 * all.size());
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
        EXPECT_NE(wire[i], 0xC0);
        EXPECT_NE(wire[i], 0xC1);
    }
    EXPECT_EQ(unescape(wire), all);
    std::uint8_t tiny[4];
    // Escaping refuses a buffer that is too small: it returns 0 rather than a partial frame.
    EXPECT_EQ(mrk_escape(all.data(), all.size(), tiny, sizeof tiny), 0u);
}

TEST(WisycomCodec, UnescapeOfHostileBytesStaysInBounds) {
    // A lone escape byte with nothing after it yields no output.
    EXPECT_EQ(unescape(Bytes{0x7D}), Bytes{});
    EXPECT_EQ(unescape(Bytes{0xC0, 0x7D}), Bytes{0xC0});
    // The first pair 7D 7D decodes to 0x7D ^ 0x20 = 0x5D, and the dangling third byte is dropped.
    EXPECT_EQ(unescape(Bytes{0x7D, 0x7D, 0x7D}), (Bytes{0x5D}));
    Bytes out(2);
    const Bytes in{1, 2, 3, 4};
    // Unlike escaping, unescaping stops at the output's capacity and reports the 2 bytes it wrote.
    EXPECT_EQ(mrk_unescape(in.data(), in.size(), out.data(), out.size()), 2u);
}

TEST(WisycomCodec, CheckSetsEveryMaskBit) {
    struct Case {
        const char* what;
        Bytes frame;
        std::uint32_t mask;
    };
    Bytes badStart = nameReply(3);
    badStart[0] = 0xC2;
    Bytes wrongSum = nameReply(3);
    // Flipping the low bit of the checksum byte leaves only the checksum bit raised.
    wrongSum[wrongSum.size() - 2] ^= 0x01;
    Bytes badEnd = nameReply(3);
    badEnd.back() = 0x00;
    Bytes toConsole = nameReply(3);
    toConsole[2] = 5;
    // The destination 5 is XORed into the checksum as well, so the only fault left is the
    // destination.
    toConsole[toConsole.size() - 2] ^= 5;
    // The low six bits of the status come back as mask bits. For example, 0x41 gives 0x01 and 0x7F
    // gives 0x3F, while 0x80 sets MRK_ERR_STATUS_TOP instead.
    const std::vector<Case> cases = {
        {"clean NAME reply", nameReply(3), 0},
        {"unit error code", reply(3, MRK_NAME, Bytes(12, 'A'), 0x41), 0x01},
        {"all unit bits", reply(3, MRK_NAME, Bytes(12, 'A'), 0x7F), 0x3F},
        {"start byte", badStart, MRK_ERR_START},
        {"source 0", reply(0, MRK_NAME, Bytes(12, 'A')), MRK_ERR_SOURCE_ZERO},
        {"destination", toConsole, MRK_ERR_DEST_NOT_ZERO},
        {"status top bits", reply(3, MRK_NAME, Bytes(12, 'A'), 0x80), MRK_ERR_STATUS_TOP},
        {"unknown command", reply(3, 99, {}), MRK_ERR_UNKNOWN_COMMAND},
        {"payload length", reply(3, MRK_STATUS, Bytes(5, 0)), MRK_ERR_PAYLOAD_LENGTH},
        {"OPEN payload", reply(3, MRK_OPEN, {1}), MRK_ERR_OPEN_PAYLOAD},
        {"NETBUILD payload", reply(255, MRK_NETBUILD, {5, 0, 8, 1}), MRK_ERR_NETBUILD_PAYLOAD},
        {"end byte", badEnd, MRK_ERR_END},
        {"checksum", wrongSum, MRK_ERR_CHECKSUM},
        {"NETBUILD kind", reply(255, MRK_NETBUILD, {4, 0, 8, 2}), MRK_ERR_NETBUILD_KIND},
        {"good NETBUILD", reply(255, MRK_NETBUILD, {4, 0, 8, 1}), 0},
        {"good OPEN", reply(255, MRK_OPEN, {0}), 0},
        {"good STATUS", reply(4, MRK_STATUS, Bytes(6, 0)), 0},
        {"good SERIAL", reply(4, MRK_SERIAL, Bytes(10, '7')), 0},
        {"good unnamed", reply(4, MRK_UNNAMED, {}), 0},
    };
    for (const Case& c : cases) {
        MrkCheckOutput out;
        EXPECT_EQ(mrk_check_frame(c.frame.data(), c.frame.size(), &out), c.mask) << c.what;
        // The source is reported even for faulty frames, as long as byte 1 exists.
        if (c.frame.size() > 1) { EXPECT_EQ(out.source, c.frame[1]) << c.what; }
    }
    MrkCheckOutput out;
    const Bytes good = nameReply(3);
    ASSERT_EQ(mrk_check_frame(good.data(), good.size(), &out), 0u);
    // The name comes back without its trailing zero bytes.
    EXPECT_STREQ(out.name, "Lead Vocal");
}

TEST(WisycomCodec, ShortFramesAreCheckedNotRead) {
    // Every prefix of a good frame is refused without reading past its end (the sanitizer
    // build would stop on a read past the copy).
    const Bytes good = nameReply(3);
    for (std::size_t n = 0; n < good.size(); ++n) {
        const Bytes prefix(good.begin(), good.begin() + std::ptrdiff_t(n));
        // The copy is sized to exactly n bytes, so any read past n leaves the allocation.
        std::vector<std::uint8_t> exact(prefix);
        MrkCheckOutput out;
        const std::uint32_t mask = mrk_check_frame(exact.data(), exact.size(), &out);
        EXPECT_TRUE(mask & MRK_ERR_TRUNCATED) << n;
        MrkStatus status;
        // The decoders need at least 13, 12 and 10 bytes respectively. The command byte, 32 for
        // this NAME reply, is readable once the frame has index 6.
        EXPECT_EQ(mrk_decode_status(exact.data(), exact.size(), &status), n >= 13) << n;
        MrkSerialStatus serial;
        EXPECT_EQ(mrk_serial_decode_status(exact.data(), exact.size(), &serial), n >= 12) << n;
        EXPECT_EQ(mrk_serial_frequency(exact.data(), exact.size()) >= 0, n >= 10) << n;
        EXPECT_EQ(mrk_frame_command(exact.data(), exact.size()), n > 6 ? 32 : -1);
    }
    // A length byte that claims more than arrived.
    Bytes liar = reply(3, MRK_NAME, Bytes(12, 'A'));
    // The length byte claims 200 payload bytes, but only 12 follow it.
    liar[4] = 200;
    MrkCheckOutput out;
    EXPECT_TRUE(mrk_check_frame(liar.data(), liar.size(), &out) & MRK_ERR_TRUNCATED);
}

TEST(WisycomCodec, DecodesNetworkAndSerialPayloads) {
    struct Battery {
        std::uint8_t byte;
        int percent;
    };
    // The byte 0x03 must both be set for a level: 0x71 and 0x72 read -1. The high nibbles 0, 1, 3,
    // 6 and 7 give 0, 25, 50, 87 and 100.
    for (const Battery& b : {Battery{0x73, 100}, Battery{0x03, 0}, Battery{0x71, -1}, Battery{0x13, 25},
                             Battery{0x33, 50}, Battery{0x63, 87}, Battery{0x72, -1}}) {
        // RSSI 255 maps to 100 and 128 to 50. The antenna byte 0x02 marks B active and A not.
        const Bytes f = reply(4, MRK_STATUS, {0x04, 255, 128, 0, 0x02, b.byte});
        MrkStatus s;
        ASSERT_TRUE(mrk_decode_status(f.data(), f.size(), &s));
        EXPECT_EQ(s.battery, b.percent) << int(b.byte);
        EXPECT_EQ(s.rssiA, 100);
        EXPECT_EQ(s.rssiB, 50);
        EXPECT_FALSE(s.antennaA);
        EXPECT_TRUE(s.antennaB);
    }
    const Bytes name = reply(0, MRK_NAME_SERIAL, {0xE8, 0x1A, 0x20});
    // The little-endian value 0x201AE8 is 2104040, and 2104040 × 250 / 1000 gives 526010.
    EXPECT_EQ(mrk_serial_frequency(name.data(), name.size()), 526010);
    // The largest 24-bit value needs more than 32 bits on the way (0xFFFFFF * 250).
    const Bytes top = reply(0, MRK_NAME_SERIAL, {0xFF, 0xFF, 0xFF});
    // 16777215 × 250 / 1000 truncates to 4194303.
    EXPECT_EQ(mrk_serial_frequency(top.data(), top.size()), 4194303);

    // 0xF6 read as signed gives -10, and 0x3B is 59. 0x03 marks both antennas, and 0x72 gives
    // battery level 7, marked valid.
    const Bytes serial = reply(1, MRK_STATUS, {0x04, 0xF6, 0x3B, 0x03, 0x72});
    MrkSerialStatus s;
    ASSERT_TRUE(mrk_serial_decode_status(serial.data(), serial.size(), &s));
    EXPECT_EQ(s.rssiA, -10);
    EXPECT_EQ(s.rssiB, 59);
    EXPECT_TRUE(s.antennaA && s.antennaB);
    EXPECT_TRUE(s.batteryValid);
    EXPECT_EQ(s.batteryLevel, 7);
}

TEST(WisycomCodec, Frames980) {
    std::uint8_t out[16];
    // The 980 command frame is 12 bytes, with 0xFE at index 3 and the command at index 8.
    ASSERT_EQ(mrk980_build_command(11, out, sizeof out), 12u);
    EXPECT_EQ(Bytes(out, out + 12), (Bytes{0xC0, 0, 0, 0xFE, 0, 0, 0, 0, 11, 0, 0, 0xC1}));
    ASSERT_EQ(mrk980_build_name_request(out, sizeof out, 1), 16u);
    EXPECT_EQ(Bytes(out, out + 16), (Bytes{0xC0, 0, 0, 0xFE, 0, 0, 0, 0x40, 0x01, 0x04, 0, 1, 0, 0, 0x04, 0xC1}));
    // A buffer one byte short of the 12 needed makes the build return 0.
    EXPECT_EQ(mrk980_build_command(11, out, 11), 0u);

    // In a 980 reply, byte 9 places the end byte at index 11 plus its value. Here 11 + 17 puts it
    // at index 28, and the name fills indexes 15 to 27.
    Bytes name(29, 0);
    name[0] = 0xC0;
    name[6] = 0x40;
    name[7] = 0x40;
    name[8] = 1;
    name[9] = 17;
    name[11] = 1;
    const char* text = "Thirteen char";  // 13 characters, no zero byte before the end byte
    for (int i = 0; i < 13; ++i) name[15 + i] = std::uint8_t(text[i]);
    name[28] = 0xC1;
    EXPECT_EQ(mrk980_reply_kind(name.data(), name.size()), MRK980_KIND_NAME);
    char extracted[kMrk980NameLength + 1];
    int channel = -1;
    // The channel is taken from byte 11.
    ASSERT_TRUE(mrk980_extract_name(name.data(), name.size(), extracted, &channel));
    EXPECT_STREQ(extracted, "Thirteen char");
    EXPECT_EQ(channel, 1);

    struct Kind {
        const char* what;
        Bytes frame;
        int kind;
    };
    // Status replies (command 11) and command 3 keep their number as the kind. Anything else,
    // including a byte 9 that points the end past the frame, gives 13.
    const std::vector<Kind> kinds = {
        {"status", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x00, 11, 0, 0, 0xC1}, 11},
        {"command 3", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x00, 3, 0, 0, 0xC1}, 3},
        {"command 5", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x00, 5, 0, 0, 0xC1}, 13},
        {"byte 6 not 0x40", Bytes{0xC0, 0, 0, 0, 0, 0, 0x41, 0x40, 1, 0, 0, 0xC1}, 13},
        {"other class", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x20, 1, 0, 0, 0xC1}, 13},
        {"class 0x40 other command", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x40, 2, 0, 0, 0xC1}, 13},
        {"end byte beyond the frame", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40, 0x00, 11, 200, 0, 0xC1}, 13},
        {"short", Bytes{0xC0, 0, 0, 0, 0, 0, 0x40}, 13},
        {"empty", Bytes{}, 13},
    };
    for (const Kind& k : kinds) EXPECT_EQ(mrk980_reply_kind(k.frame.data(), k.frame.size()), k.kind) << k.what;
    // Fifteen bytes stop before the name, so extraction fails.
    EXPECT_FALSE(mrk980_extract_name(name.data(), 15, extracted, &channel));
}

TEST(WisycomCodec, Status980PercentagesAndBattery) {
    Bytes f(42, 0);
    f[0] = 0xC0;
    f[6] = 0x40;
    f[8] = 11;
    // 11 + 30 puts the end byte at index 41.
    f[9] = 30;
    f[11] = 0x33;  // boot failed, panel locked, both boosters
    f[41] = 0xC1;
    // Each receiver has a 14-byte block from index 13 + 14 × r: receiver 0 covers 13 to 26 and
    // receiver 1 covers 27 to 40.
    auto block = [&f](int r, int byte) -> std::uint8_t& { return f[std::size_t(13 + 14 * r + byte)]; };
    block(0, 0) = 0x0C;
    // The percentage is RSSI × 100 / 70, so 70 gives 100 and 35 gives 50. For receiver 1, -7 gives
    // -10, and -12800 / 70 truncates to -182.
    block(0, 2) = 70;
    block(0, 3) = 35;
    block(0, 6) = 0xFF;
    block(0, 7) = 0x01;
    // Bytes 8 and 9 are little-endian, giving 0x1234.
    block(0, 8) = 0x34;
    block(0, 9) = 0x12;
    block(0, 13) = 80;
    block(1, 2) = std::uint8_t(-7);
    block(1, 3) = std::uint8_t(-128);
    block(1, 6) = 0x80;  // detection active, data not valid
    block(1, 13) = 90;

    mrk_980_status status;
    // The value is set beforehand to show that invalid data leave it unchanged.
    status.rx[1].battery_level_percentage = 44;
    ASSERT_TRUE(mrk980_decode_status(f.data(), f.size(), &status));
    EXPECT_TRUE(status.main.device_boot_failed && status.main.panel_locked && status.main.booster_antenna_a &&
                status.main.booster_antenna_b);
    EXPECT_TRUE(status.rx[0].pll_locked && status.rx[0].receiver_busy);
    EXPECT_EQ(status.rx[0].rssi_a_percentage, 100);
    EXPECT_EQ(status.rx[0].rssi_b_percentage, 50);
    EXPECT_EQ(status.rx[0].audio_deviation_rms, 0x1234);
    EXPECT_EQ(status.rx[0].battery_level_percentage, 80);
    EXPECT_TRUE(status.rx[0].out_main_on && status.rx[0].calibration_tone_active);
    EXPECT_EQ(status.rx[1].rssi_a_percentage, -10);
    EXPECT_EQ(status.rx[1].rssi_b_percentage, -182);
    EXPECT_EQ(status.rx[1].battery_level_percentage, 44) << "kept while the data are not valid";

    mrk_980_status untouched;
    untouched.rx[0].rssi_a = 9;
    // Forty bytes cut off the end byte, so decoding fails and leaves the output untouched.
    EXPECT_FALSE(mrk980_decode_status(f.data(), 40, &untouched));
    EXPECT_EQ(untouched.rx[0].rssi_a, 9);
}

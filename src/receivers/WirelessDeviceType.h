#pragma once

#include <QtGlobal>

// Receiver family code: kept in a receiver channel record and in the type column of the
// receiver IP list ("UserIPS", IP list files), so the numbers are part of stored data.
enum WirelessDeviceType : quint64 {
    WirelessDeviceTypeShureULXD = 0,  // Shure ULX-D and QLX-D, TCP 2202
    WirelessDeviceTypeShureAxient = 1,  // Shure Axient (analog), TCP 2202
    WirelessDeviceTypeShureUHFR = 2,  // Shure UHF-R, UDP 2202
    WirelessDeviceTypeSennheiserG3 = 3,  // Sennheiser G3, UDP 53212; default type of a new IP-list row
    WirelessDeviceTypeWisycom = 4,  // Wisycom receiver network, TCP 2101
    WirelessDeviceTypeSennheiserEM373 = 5,  // Sennheiser EM373-II, binary UDP 8138 -> 8137
    WirelessDeviceTypeSonyDWX = 6,  // Sony DWX, UDP probe 51010 then TCP 51000
    WirelessDeviceTypeLectroVenue2 = 7,  // Lectrosonics Venue 2, TCP 4081
    WirelessDeviceTypeShureAxientDigital = 8,  // Shure Axient Digital (AD4D, AD4Q), TCP 2202
    WirelessDeviceTypeSennheiser1046 = 9,  // Sennheiser EM 1046 rack, TCP 9001; also the demo receiver
    WirelessDeviceTypeSennheiser6000 = 10,  // Sennheiser 6000 series, JSON over UDP 4002 -> 6970
    WirelessDeviceTypeBeyerdynamic = 11,  // Beyerdynamic, TCP 6001
    WirelessDeviceTypeSennheiser9000 = 12,  // Sennheiser Digital 9000, JSON over UDP 4003 -> 45
    WirelessDeviceTypeWisycom980 = 13,  // Wisycom 980, TCP 2101
    WirelessDeviceTypeLectroD2 = 14,  // Lectrosonics D2, TCP 4081
    WirelessDeviceTypeSerial3532 = 15,  // serial 3532 receivers; never timed out; not in the IP list
    WirelessDeviceTypeSoundDevicesA10 = 16,  // Sound Devices A10 on a serial port
    WirelessDeviceTypeLectroSerial = 17,  // Lectrosonics receiver on a serial port
    WirelessDeviceTypeWisycomSerial = 18,  // Wisycom receiver on a serial port
};

inline constexpr quint64 kLastWirelessDeviceType = WirelessDeviceTypeWisycomSerial;

inline constexpr bool isKnownWirelessDeviceType(qint64 code) {
    return code >= 0 && code <= qint64(kLastWirelessDeviceType);
}

#pragma once

#include "core/ColorHelper.h"

#include <QByteArray>
#include <QString>

class ChannelStripState;

// What a strip controller tells the strip's on-screen tile. The widget that draws a strip
// implements it; a strip without a display (a client slot's copy, or a console run without
// views) simply has none. The group colour, warning and receiver calls have empty defaults so
// that a tile without such displays need not implement them.
//
// Thread contract: main thread only.
class ChannelStripView {
public:
    virtual ~ChannelStripView() = default;

    // Solo border, mic-check bar and hard mute from the state; called by StripChanges::redrawTile.
    virtual void updateAppearance(const ChannelStripState& state) = 0;
    virtual void setTitle(const QString& title) = 0;
    // 0-based input; the tile shows it plus one.
    virtual void setInputChannel(int input) = 0;
    // Shown in place of the input number.
    virtual void setAlternativeInputText(const QString& text) = 0;
    // The player's stored picture (JPEG or TIFF data); empty for none.
    virtual void setImage(const QByteArray& pictureData) = 0;
    // Takes the tile out of the page that shows it.
    virtual void removeFromSuperview() = 0;

    // Group colour of the strip's title band.
    virtual void setChannelColor(const RgbaColor& color) { (void)color; }
    // Warning background: a ChannelWarningCode (0 none, 1 signal condition, 2 battery, 3 RF).
    virtual void setChannelState(quint64 warningCode) { (void)warningCode; }
    // Battery percentage; -1 unknown, -2 no receiver or no current data.
    virtual void setBatteryPower(int percent) { (void)percent; }
    // Remaining transmitter run time in minutes.
    virtual void setBatteryMinutes(int minutes) { (void)minutes; }
    // Whether the battery display shows a run time.
    virtual void setTimeAdded(bool added) { (void)added; }
    // Letters of the active antennas ("", "A", "AB", ...).
    virtual void setAntennaData(const QString& letters) { (void)letters; }
    // Audio-link quality of the strip's receiver.
    virtual void setQuality(int quality) { (void)quality; }
    // Recording flag, for receivers that report it in place of a quality.
    virtual void setRecording(int recording) { (void)recording; }
    // The strip has no receiver: battery and antenna displays go.
    virtual void removeWireless() {}
    // Opacity of the whole tile (dimmed while the strip has no signal).
    virtual void setLayerOpacity(double opacity) { (void)opacity; }
};

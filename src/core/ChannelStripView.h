#pragma once

#include <QByteArray>
#include <QString>

class ChannelStripState;

// What a strip controller tells the strip's on-screen tile. The widget that draws a strip
// implements it; a strip without a display (a client slot's copy, or a console run without
// views) simply has none.
//
// Thread contract: main thread only.
class ChannelStripView {
public:
    virtual ~ChannelStripView() = default;

    // Solo border, mic-check bar and hard mute from the strip's state.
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
};

#pragma once

#include "core/UserSettingsManager.h"

class ColorHelper;
class UserDefaults;

// Typed views of the user settings, one per domain. The settings manager keeps the storage and
// the keys; the composition root (src/app/Console) hands each piece the slice of its domain, so
// a piece sees only the settings it reads and does not reach for the store itself. A slice is a
// small value holding a reference to the store: it reads and writes through, so a change in the
// preferences is seen at the next read. standard() is the slice of the process's store, for
// pieces made outside the composition root (tests and tools that build one piece alone).
//
// Thread contract: as the store's (numbers and flags from any thread, the rest main thread).

// What the audio engine, the signal analysis and the level history read.
class AudioSettings {
public:
    explicit AudioSettings(UserSettingsManager& store) : s_(&store) {}
    static AudioSettings standard();

    int bufferLength() const { return s_->bufferLength(); }
    int gainMode() const { return s_->gainMode(); }
    int lowSensitivity() const { return s_->lowSensitivity(); }
    bool disableAllWarnings() const { return s_->disableAllWarnings(); }
    int longRingBufLen() const { return s_->longRingBufLen(); }

private:
    UserSettingsManager* s_;
};

// What the strip tiles, the grids, the history view and the main window read and set: the
// traces shown, the tile look, the tool and the operating modes, and the palette they draw with.
class DisplaySettings {
public:
    DisplaySettings(UserSettingsManager& store, ColorHelper& palette) : s_(&store), palette_(&palette) {}
    static DisplaySettings standard();

    ColorHelper& palette() const { return *palette_; }

    bool showAudio() const { return s_->showAudio(); }
    void setShowAudio(bool v) const { s_->setShowAudio(v); }
    bool showRFA() const { return s_->showRFA(); }
    void setShowRFA(bool v) const { s_->setShowRFA(v); }
    bool showRFB() const { return s_->showRFB(); }
    void setShowRFB(bool v) const { s_->setShowRFB(v); }
    bool showQuality() const { return s_->showQuality(); }
    void setShowQuality(bool v) const { s_->setShowQuality(v); }
    int showImages() const { return s_->showImages(); }
    int channelStripBorder() const { return s_->channelStripBorder(); }
    bool flipChannelStrip() const { return s_->flipChannelStrip(); }
    int batThreshold() const { return s_->batThreshold(); }
    int batTimeThreshold() const { return s_->batTimeThreshold(); }
    int columns() const { return s_->columns(); }
    void setColumns(int v) const { s_->setColumns(v); }
    int longRingBufLen() const { return s_->longRingBufLen(); }
    int selectedTool() const { return s_->selectedTool(); }
    void setSelectedTool(int v) const { s_->setSelectedTool(v); }
    int currentAct() const { return s_->currentAct(); }
    int actCount() const { return s_->actCount(); }
    int titleShows() const { return s_->titleShows(); }
    bool micCheckMode() const { return s_->micCheckMode(); }
    bool editMode() const { return s_->editMode(); }
    bool isLocked() const { return s_->isLocked(); }

    // The store itself, for the strip gestures and the grid's solo drag, which read the operating
    // modes and the solo settings together.
    UserSettingsManager& store() const { return *s_; }

private:
    UserSettingsManager* s_;
    ColorHelper* palette_;
};

// What the chat, its hub and the OSC input read: the console's own chat name, the header flash,
// and the user defaults the chat keeps its history settings in.
class ChatSettings {
public:
    explicit ChatSettings(UserSettingsManager& store) : s_(&store) {}
    static ChatSettings standard();

    QString chatUsername() const { return s_->chatUsername(); }
    bool chatFlash() const { return s_->chatFlash(); }
    UserDefaults& defaults() const { return s_->defaults(); }

private:
    UserSettingsManager* s_;
};

// What the receiver scans and handlers read: which serial families start scanning, and the
// console's chat name that a paging receiver shows.
class ReceiverSettings {
public:
    explicit ReceiverSettings(UserSettingsManager& store) : s_(&store) {}
    static ReceiverSettings standard();

    bool s3532Launch() const { return s_->s3532Launch(); }
    int soundDevicesLaunch() const { return s_->soundDevicesLaunch(); }
    QString chatUsername() const { return s_->chatUsername(); }

private:
    UserSettingsManager* s_;
};

// What the client link server and the client slots read: whether the console acts as a client,
// the service name it publishes, and the solo settings the stations' commands follow.
class ClientLinkSettings {
public:
    explicit ClientLinkSettings(UserSettingsManager& store) : s_(&store) {}
    static ClientLinkSettings standard();

    bool actAsClient() const { return s_->actAsClient(); }
    QString klIdentifier() const { return s_->klIdentifier(); }
    bool soloOn() const { return s_->soloOn(); }
    bool persistSelectedChannels() const { return s_->persistSelectedChannels(); }
    bool hardSoloMutesAutoSolo() const { return s_->hardSoloMutesAutoSolo(); }

private:
    UserSettingsManager* s_;
};

#pragma once

#include "core/ChannelStripEnvironment.h"
#include "core/SettingsSlices.h"

class ChannelStripManager;

// The tiles of the console's strips: what the strip core calls to make the view of a console
// strip (ChannelStripEnvironment::makeView). The composition root hands it to the strip list
// (Console::setStripViews); a tool or test that shows strips alone sets it on its own list.
//
// Each tile is a ChannelStrip drawn with `display`. It finds its strip by looking itself up in
// `manager`'s list, and its clicks go to the manager's console click routing and strip actions.
// `manager` outlives every tile it makes.
//
// Thread contract: main thread only.
namespace StripTiles {
using Factory = decltype(ChannelStripEnvironment::makeView);
Factory factory(ChannelStripManager& manager, DisplaySettings display);
}  // namespace StripTiles

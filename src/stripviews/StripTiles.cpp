/*
 * Builds the view factory the strip core calls for each console strip: each call makes a
 * ChannelStrip with the given display settings, gives it a locator and routes its gestures to the
 * manager.
 */
#include "stripviews/StripTiles.h"

#include "core/ChannelStripManager.h"
#include "stripviews/ChannelStrip.h"

StripTiles::Factory StripTiles::factory(ChannelStripManager& manager, DisplaySettings display) {
    ChannelStripManager* strips = &manager;
    return [strips, display](ChannelStripController&) -> std::unique_ptr<ChannelStripView> {
        auto tile = std::make_unique<ChannelStrip>(nullptr, GestureClock::system(), display, strips->notifications());
        ChannelStrip* self = tile.get();
        // The list is searched on every call, so a reordered list gives the current position; when
        // the tile is absent the result is false, with position equal to the list size.
        tile->setLocator([strips, self] {
            const ChannelStripList& list = strips->list().channelStripControllers();
            for (size_t p = 0; p < list.size(); ++p) {
                if (list[p]->view() == self)
                    return StripPointerGesture::Strip{true, list[p]->model().csID(), int(p), &list[p]->state()};
            }
            return StripPointerGesture::Strip{false, 0, int(list.size()), nullptr};
        });
        tile->gesture().setRouting({[strips] { return strips->consoleClicks(); }, &strips->actions()});
        return tile;
    };
}

/*
 * Gives the console's strips their views and sends the audio engine's messages to an alerts sink;
 * a null maker stops new views but keeps existing ones.
 */
#include "app/Console.h"

#include "app/shell/ShellInterfaces.h"
#include "audio/ORVAudioEngine.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripManager.h"

void Console::setStripViews(decltype(ChannelStripEnvironment::makeView) make) {
    ChannelStripManager& strips = *parts_.strips;
    stripViews_ = bool(make);
    strips.list().environment()->makeView = std::move(make);
    if (!stripViews_) return;
    for (const auto& c : strips.list().channelStripControllers()) {
        // Only console strips still without a view get one, so calling again never replaces a
        // view.
        if (!c->view() && c->isConsoleStrip()) {
            c->setView(strips.list().environment()->makeView(*c));
            c->update();
        }
    }
}

void Console::showEngineMessagesIn(Alerts& alerts) {
    engine_->alerts().showMessage = [&alerts](const QString& text) { alerts.message(text); };
}

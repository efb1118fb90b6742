#pragma once

#include "core/ChannelStripEnvironment.h"
#include "platform/NotificationCenter.h"
#include "core/ChannelStripManager.h"

#include <QColor>
#include <QImage>
#include <QStringList>

#include <cmath>
#include <memory>

namespace stripviewstest {

// A strip manager of its own (no MIDI, no display hooks) with `count` strips "S0".."Sn" on the
// given pages (a string of 'A' and 'B'; missing letters are 'A'), csIDs 1000 + position.
inline std::unique_ptr<ChannelStripManager> makeManager(int count, const QString& pages = QString(),
                                                        std::shared_ptr<ChannelStripEnvironment> env = nullptr) {
    ChannelStripManager::Hooks hooks;
    hooks.bypassMIDI = [] { return true; };
    hooks.actAsClient = [] { return false; };
    auto manager = std::make_unique<ChannelStripManager>(NotificationCenter::defaultCenter(), hooks,
                                                         env ? env : ChannelStripEnvironment::standalone());
    ChannelStripList list;
    for (int i = 0; i < count; ++i) {
        auto strip = ChannelStripController::init(manager->list().environment(), [i] { return quint32(1000 + i); });
        strip->model().setName(QStringLiteral("S%1").arg(i));
        strip->model().setPanel(i < pages.size() && pages[i] == u'B' ? QStringLiteral("B") : QStringLiteral("A"));
        strip->model().setAudioInput(i);
        list.push_back(strip);
    }
    manager->list().setChannelStripControllers(list);
    return manager;
}

inline bool near(QColor a, QColor b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace stripviewstest

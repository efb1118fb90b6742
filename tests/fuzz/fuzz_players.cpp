// Player lists (player files as Load takes them, the defaults store, "NewPlayer") and a client's
// "ExistingPlayers".
#include "platform/PropertyList.h"
#include "scenes/PlayerManager.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed =
        PropertyList::fromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed) return 0;
    PlayerManager m;
    // The Load command's path: the cast prepared (its limits, large pictures reduced), then taken.
    (void)m.takeCast(PlayerManager::prepareCast(*parsed), false);
    m.updateFromArray(*parsed);
    m.updateRemotePlayers(QStringLiteral("127.0.0.2"), *parsed);
    for (const auto& p : m.players()) {
        (void)m.playerNeededForRemote(*p, QStringLiteral("127.0.0.2"));
        (void)p->displayName();
    }
    (void)PropertyList::toXml(m.propertyArray());
    return 0;
}

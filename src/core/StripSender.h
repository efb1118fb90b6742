#pragma once

#include "core/StripClients.h"

#include <QString>

#include <optional>

// Who acts on strips: the console itself (its tiles, buttons and menus), a station by the client
// slot it is attached to, or a station attached to no slot (it has no strips of its own). Made
// once where a click or a command comes in, the only place an address is looked up; everything
// downstream takes the slot by its index.
class StripSender {
public:
    static constexpr StripSender console() { return StripSender(kConsole); }
    static constexpr StripSender slot(int index) { return StripSender(index < 0 ? kUnattached : index); }
    static constexpr StripSender unattached() { return StripSender(kUnattached); }
    // The slot that holds the address, in slot order; unattached when none does or without slots.
    static StripSender fromAddress(StripClients* clients, const QString& address) {
        if (!clients || address.isEmpty()) return unattached();
        StripClientSlot* holder = clients->clientWithIP(address);
        if (!holder) return unattached();
        const QList<StripClientSlot*> all = clients->clientSlots();
        const qsizetype index = all.indexOf(holder);
        return index < 0 ? unattached() : slot(int(index));
    }

    constexpr bool isConsole() const { return v_ == kConsole; }
    constexpr bool isUnattached() const { return v_ == kUnattached; }
    constexpr std::optional<int> slotIndex() const { return v_ >= 0 ? std::optional<int>(v_) : std::nullopt; }
    // The sender's slot among the clients' slots; nullptr for the console, an unattached station,
    // or an index the slots do not have.
    StripClientSlot* slotIn(StripClients* clients) const {
        if (!clients || v_ < 0) return nullptr;
        const QList<StripClientSlot*> all = clients->clientSlots();
        return v_ < all.size() ? all[v_] : nullptr;
    }

    constexpr bool operator==(const StripSender&) const = default;

private:
    static constexpr int kConsole = -1;
    static constexpr int kUnattached = -2;
    constexpr explicit StripSender(int v) : v_(v) {}
    int v_;
};

/*
 * Runs the once-a-second warnings pass. Settings are read once. The enabled console strips are
 * walked in list order: each strip's receiver values are pushed to its view, the strip evaluates
 * its alerts, and four flat csID/value lists are collected and then sent to every address of every
 * client slot. The pass also answers whether any strip has an alert, resets the counters, and
 * shows warning codes received from a server by list position.
 */
#include "core/StripWarningsPass.h"

#include "core/ChannelStripKeys.h"
#include "core/ClientSlotRules.h"
#include "core/StripRuleKeys.h"
#include "platform/PropertyList.h"
#include "platform/MainThread.h"

#include <algorithm>

void StripWarningsPass::updateWarnings() {
    KELMORA_ASSERT_MAIN_THREAD();
    WarningSettings settings = WarningSettings::fromUserSettings();
    // The strip list's answer (its hook, else the user setting) replaces the store's value.
    settings.actAsClient = strips_.actAsClient();
    // Without a registry, now is 0. It is never read in that case, because no receiver is ever
    // looked up.
    const double now = with_.receivers ? with_.receivers->now() : 0.0;

    QVariantList warnings;
    QVariantList battery;
    QVariantList batteryTime;
    QVariantList antennas;
    // Each strip adds two entries (csID, then value) to each list: 10 strips reserve 20. Disabled
    // strips leave the lists shorter.
    const qsizetype n = qsizetype(consoleList().size()) * 2;
    warnings.reserve(n);
    battery.reserve(n);
    batteryTime.reserve(n);
    antennas.reserve(n);

    for (const auto& c : consoleList()) {
        // A disabled strip is left out, and its alerts stay as they are.
        if (!c->model().channelEnabled()) continue;
        const QVariant id = QVariant::fromValue<qint64>(c->model().csID());
        // The status of the previous evaluation: the strip is evaluated below.
        warnings << id << QVariant::fromValue<quint64>(c->warningStatus());

        ChannelStripView* view = c->view();
        const QString name = c->model().wirelessName();
        // -2 is the "no current data" battery value. It is what clients receive when there is no
        // receiver or it has gone silent.
        qint32 batteryValue = -2;
        QString timeText;
        QString letters;
        std::optional<ReceiverStatus> receiver;
        if (!name.isEmpty() && with_.receivers) receiver = with_.receivers->receiverNamed(name);
        if (!name.isEmpty() && receiver) {
            // For example, lastSeen 100.0 and now 106.0 give 6 > 5, so the receiver counts as
            // silent. At exactly 5 seconds it still counts as current. A silent receiver stays
            // set, so the strip still evaluates with quality 0.
            if (now - receiver->lastSeen > StripWarningRules::kSilentAfterSeconds) {
                // Gone silent: no current data, and every display of its quality falls back to 0.
                if (view) view->setBatteryPower(-2);
                with_.receivers->setQuality(name, 0);
                receiver->quality = 0;
            } else {
                // A run time of 0 or -1 leaves the time text empty and turns the view's time
                // display off.
                if (receiver->batteryMinutes > 0) {
                    if (view) view->setBatteryMinutes(receiver->batteryMinutes);
                    timeText = receiver->batteryString;
                } else if (view) {
                    view->setTimeAdded(false);
                }
                if (view) view->setBatteryPower(receiver->battery);
                batteryValue = receiver->battery;
                if (receiver->isA_active) letters += QLatin1Char('A');
                if (receiver->isB_active) letters += QLatin1Char('B');
                if (receiver->isC_active) letters += QLatin1Char('C');
                if (receiver->isD_active) letters += QLatin1Char('D');
                if (view) {
                    if (receiver->deviceType == StripWarningRules::kRecordingFlagDeviceType) {
                        view->setRecording(receiver->quality);
                    } else {
                        view->setQuality(receiver->quality);
                    }
                }
            }
            // A silent receiver leaves letters empty, which clears the antenna display.
            if (view) view->setAntennaData(letters);
        }
        // The strip names a receiver that is not registered, or there is no registry.
        if (!name.isEmpty() && !receiver && view) {
            view->setBatteryPower(-2);
            view->setAntennaData(QString());
        }
        if (name == ChannelStripKeys::kNoDevice && view) view->setBatteryPower(-2);

        battery << id << QVariant::fromValue<qint32>(batteryValue);
        batteryTime << id << timeText;
        antennas << id << letters;

        // The strip is evaluated even without a receiver (nullopt). with_.notifications must be
        // set here, since it is dereferenced.
        c->updateWarnings(settings, receiver, with_.clients, *with_.notifications);
    }

    // Without clients, the views are still updated but nothing is sent.
    if (!with_.clients) return;
    const QVariantMap messages[] = {
        ClientSlotRules::message(ClientCommand::kChannelWarnings, warnings),
        ClientSlotRules::message(ClientCommand::kBatteryData, battery),
        ClientSlotRules::message(ClientCommand::kBatteryTimeData, batteryTime),
        ClientSlotRules::message(ClientCommand::kAntennaData, antennas),
    };
    // Every message goes to every address of every slot, "Master" included. A slot may have
    // several addresses. Null slots are skipped.
    for (StripClientSlot* slot : with_.clients->clientSlots()) {
        if (!slot) continue;
        for (const QString& address : slot->ipAddresses()) {
            for (const QVariantMap& message : messages) with_.clients->sendDictionaryTo(message, address);
        }
    }
}

bool StripWarningsPass::isWarningOn() const {
    // False for an empty list.
    return std::any_of(consoleList().begin(), consoleList().end(),
                       [](const auto& c) { return c->state().warningOn(); });
}

void StripWarningsPass::reset() {
    for (const auto& c : consoleList()) c->resetWarnings();
}

void StripWarningsPass::updateWarningsFromServer(const QVariantList& codes) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Code p goes to the strip at position p. Codes beyond the list are ignored, and strips beyond
    // the codes keep their state. A non-integer code shows as 0.
    const qsizetype n = std::min(codes.size(), qsizetype(consoleList().size()));
    for (qsizetype p = 0; p < n; ++p) {
        ChannelStripView* view = consoleList()[size_t(p)]->view();
        if (view) view->setChannelState(quint64(PropertyList::integerOr(codes[p], 0)));
    }
}

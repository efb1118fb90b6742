// The strip controller's share of the solo, group and warning rules.

#include "core/ChannelStripController.h"
#include "core/ClientSlotRules.h"
#include "core/FileLogger.h"
#include "core/GroupStates.h"
#include "core/NotificationNames.h"
#include "core/SoloRules.h"
#include "core/StripClients.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/NotificationCenter.h"

// The setting comes from the caller, so this path never reads the process store.
void ChannelStripController::clickedNotification(ChannelStripList& list, bool hardSoloMutesAutoSolo) {
    SoloRules::click(*this, list, hardSoloMutesAutoSolo);
}

void ChannelStripController::longClickedNotification(ChannelStripList& list, bool hardSoloMutesAutoSolo) {
    SoloRules::longClick(*this, list, hardSoloMutesAutoSolo);
}

// Reads the shared settings on every call.
void ChannelStripController::clickedNotification(ChannelStripList& list) {
    clickedNotification(list, UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo());
}

void ChannelStripController::longClickedNotification(ChannelStripList& list) {
    longClickedNotification(list, UserSettingsManager::sharedInstance().hardSoloMutesAutoSolo());
}

// Any other value keeps the current solo state, but the announcement below still goes out.
void ChannelStripController::applyGroupState(quint64 groupState) {
    switch (groupState) {
        case GroupStateOff: state_->setChannelState(ChannelSoloStateOff); break;
        case GroupStateOn: state_->setChannelState(ChannelSoloStateSolo); break;
        case GroupStateHard: state_->setChannelState(ChannelSoloStateHardSoloGroup); break;
        default: break;
    }
    SoloRules::announce(*this);
}

QList<quint64> ChannelStripController::activeAlerts() const {
    QList<quint64> alerts;
    if (state_->warningOn()) alerts.append(ChannelWarningSCP);
    if (state_->rfWarningOn()) alerts.append(ChannelWarningRF);
    if (state_->batWarningOn()) alerts.append(ChannelWarningBattery);
    return alerts;
}

// The counter advances before indexing. With SCP and RF on, the first call returns alerts[1], RF,
// and the next returns SCP. This rotation is separate from the tile's counter_.
quint64 ChannelStripController::warningStatus() {
    const QList<quint64> alerts = activeAlerts();
    if (alerts.isEmpty()) return ChannelWarningNone;
    ++warningCounter_;
    return alerts[qsizetype(warningCounter_ % quint64(alerts.size()))];
}

void ChannelStripController::updateWarnings(const WarningSettings& settings,
                                            const std::optional<ReceiverStatus>& receiver, StripClients* clients,
                                            NotificationCenter& notifications) {
    // In client mode nothing is evaluated: flags, counters and tile stay as they are.
    if (settings.actAsClient) return;
    ChannelStripState& s = *state_;
    const ChannelStripModel& m = *model_;

    // Signal condition, from the counters the analysis gathered since the last alert.
    const StripWarningRules::Sensitivity need = StripWarningRules::sensitivity(settings.warningSensitivity);
    const qint32 counters[] = {s.peakWarnings(), s.clipWarnings(), s.symmetryWarnings(), s.meanWarnings(),
                               s.hfWarnings()};
    // kinds counts the counter types with any hit and total sums them; lpfWarnings is not among
    // them and raises on its own. For example, 3 peak hits raise whatever the sensitivity.
    int kinds = 0;
    qint64 total = 0;
    for (qint32 n : counters) {
        if (n > 0) ++kinds;
        total += n;
    }
    const bool raise =
        (total > need.totalAbove && kinds >= need.kindsNeeded) || s.peakWarnings() >= 3 || s.lpfWarnings() >= 1;
    if (!settings.disableAllWarnings && raise) {
        // The chat line only goes out when the alert switches on; a raise while it is already on
        // repeats no message.
        if (!s.warningOn()) {
            const QString text = QStringLiteral("SCP : %1 (chan %2)").arg(m.name()).arg(m.audioInput() + 1);
            notifications.post(Notifications::kChatMessage, {{NotificationKey::kMessage, text},
                                                             {NotificationKey::kSender, text},
                                                             {NotificationKey::kRecipient, kChatRecipientAll},
                                                             {NotificationKey::kType, kChatMessageTypeAlert}});
            if (settings.logWarnings) FileLogger::write(QStringLiteral("SCP: %1").arg(text));
        }
        // The counters restart from zero on every raise, so the next evaluation counts fresh hits.
        s.setPeakWarnings(0);
        s.setClipWarnings(0);
        s.setSymmetryWarnings(0);
        s.setMeanWarnings(0);
        s.setHfWarnings(0);
        s.setLpfWarnings(0);
        s.setWarningOn(true);
        s.setWarningAck(true);
        s.setWarningAddedToBuffer(false);
        // Sent on every raise, not only on the first.
        if (clients) {
            clients->sendDictionaryToEveryone(
                ClientSlotRules::message(ClientCommand::kSCPOnChannel, QVariant::fromValue<qint64>(m.csID())));
        }
    }

    // Receiver. A receiver that has gone silent still drives the rules with its last values.
    const int rf = receiver ? receiver->rf : -1;
    // Without a receiver the wireless display is removed, and rf stays -1 for the rule below.
    if (!receiver && view_) view_->removeWireless();

    // A weak signal sets the flag. Otherwise, including when there is no receiver, the flag clears
    // only with rfRecover and else stays on.
    if (receiver && m.rfWarnEnabled() && rf < StripWarningRules::rfThresholdInUse(settings.rfThreshold)) {
        s.setRfWarningOn(true);
    } else if (settings.rfRecover) {
        s.setRfWarningOn(false);
    }

    // The remaining run time, when the receiver reports one, takes precedence over the percentage.
    const int minutes = receiver ? receiver->batteryMinutes : 0;
    // A reported run time decides alone and can clear the flag: 20 minutes against a threshold of
    // 30 sets it, 40 clears it. Otherwise a low percentage only sets the flag.
    if (minutes > 0) {
        s.setBatWarningOn(minutes <= settings.batTimeThreshold);
    } else if (receiver && receiver->battery >= 0 && receiver->battery <= settings.batThreshold) {
        // A low figure without an active antenna A or B is not trusted: the flag stays.
        if (receiver->isA_active || receiver->isB_active) s.setBatWarningOn(true);
    } else {
        // Reached without a receiver, with a negative percentage or with one above the threshold.
        s.setBatWarningOn(false);
    }

    // Applied after the rules, so all three flags end up off whatever was computed above.
    if (settings.disableAllWarnings) {
        s.setRfWarningOn(false);
        s.setWarningOn(false);
        s.setBatWarningOn(false);
    }

    const QList<quint64> alerts = activeAlerts();
    if (view_) {
        // Read before counter_ advances, so the first call shows alerts[0] and later calls rotate
        // through the list.
        view_->setChannelState(alerts.isEmpty() ? quint64(ChannelWarningNone)
                                                : alerts[qsizetype(counter_ % quint64(alerts.size()))]);
    }
    ++counter_;

    if (view_) {
        // A threshold of 0 turns dimming off.
        const bool dim = settings.noSignalThreshold != 0 && s.rms() < float(settings.noSignalThreshold);
        view_->setLayerOpacity(dim ? StripWarningRules::kNoSignalOpacity : 1.0);
    }
}

/*
 * A one-row table model that edits one channel strip, held weakly and set through setCs.
 * rebuildChoices fills the menu lists that back the wireless, input, player, link and page
 * columns. setData routes check-state and edit roles to the *Edited handlers. Each handler changes
 * the strip model, mirrors the change to linked strips or client slots' copies where needed, then
 * repaints the row. Panel and input edits set audioChanged_. saveAndClose reads that flag, pushes
 * the edits to clients, the engine and observers, clears the flag and calls dismiss.
 */
#include "app/strips/ui/EditChannelStrip.h"

#include "app/shell/ShellInterfaces.h"
#include "app/strips/ui/StripListModel.h"
#include "audio/PlaybackManager.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/ColorHelper.h"
#include "core/NotificationNames.h"
#include "core/SoloRules.h"
#include "core/StripSolo.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "remote/ClientSlot.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QColor>
#include <QSet>

#include <algorithm>

namespace {

// The "No device" text serves as both the title and the identity of the empty receiver item, so
// the handlers compare names against it directly.
const QString kEditorNoDevice = QStringLiteral("No device");
const QString kEditorNoPlayer = QStringLiteral("No player");
const QString kEditorNone = QStringLiteral("None");
const QString kInputInUse = QStringLiteral("Audio input is already in use");
const QString kReceiverInUse = QStringLiteral("Wireless device is already assigned to another channel strip.");
// Link groups are numbered 1 through 24; 0 or "None" means no group.
constexpr int kLinkGroups = 24;

// headerData indexes these titles by column, so their order must follow the column order.
const char* const kEditorTitles[] = {"Name",      "On",      "Player", "Input", "Wireless", "RF",  "SCP",
                                     "Auto Solo", "History", "Link",   "Pan",   "Gain",     "Page"};

// Turns a stored link group into its number. For example, "7" gives 7, while "None", "30" or "x"
// give 0.
int editorLinkNumber(const QString& linkGroup) {
    bool ok = false;
    const int n = linkGroup.toInt(&ok);
    return ok && n >= 1 && n <= kLinkGroups ? n : 0;
}

}  // namespace

// Column identifiers are shared with the strip list's columns.
QString EditChanneStripViewController::identifier(int column) { return StripColumns::identifier(column); }

QString EditChanneStripViewController::stripName(const QString& typed) {
    const QStringList parts = typed.split(QStringLiteral("--"));
    // A name split by one "--" keeps 10 characters before it and 3 after, so "Vocals Lead--ABCD"
    // becomes "Vocals Lea--ABC". Any other text, including one with two "--", is cut to its first
    // 10 characters.
    if (parts.size() == 2) return QStringLiteral("%1--%2").arg(parts[0].left(10), parts[1].left(3));
    return typed.left(10);
}

EditChanneStripViewController::EditChanneStripViewController(Collaborators with, QObject* parent)
    : QAbstractTableModel(parent), with_(std::move(with)) {
    KELMORA_ASSERT_MAIN_THREAD();
}

EditChanneStripViewController::~EditChanneStripViewController() = default;

void EditChanneStripViewController::setCs(const std::shared_ptr<ChannelStripController>& cs) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The reset makes views ask rowCount again, because the row exists only while a strip is held.
    beginResetModel();
    cs_ = cs;
    endResetModel();
}

void EditChanneStripViewController::viewDidLoad() {
    KELMORA_ASSERT_MAIN_THREAD();
    rebuildChoices();
    // Opening the editor starts with no pending audio change, so saveAndClose remaps the engine
    // only for edits made since.
    audioChanged_ = false;
}

void EditChanneStripViewController::viewDidAppear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Other strips may have taken receivers while the editor was hidden, so the enabled flags are
    // recomputed.
    updateWirelessMenu();
}

void EditChanneStripViewController::rebuildChoices() {
    KELMORA_ASSERT_MAIN_THREAD();
    receivers_.clear();
    // Each choice is a title, an identity and an enabled flag. The empty receiver entry comes
    // first, and updateWirelessMenu always leaves it enabled.
    receivers_.append({kEditorNoDevice, kEditorNoDevice, true});
    for (const QString& name : with_.receiverNames ? with_.receiverNames() : QStringList())
        receivers_.append({name, name, true});

    inputs_.clear();
    inputs_.append({kEditorNone, -1, true});
    const int n = with_.availableChannels ? with_.availableChannels() : 0;
    // Titles are 1-based and identities 0-based: with 4 channels, the title "3" carries identity
    // 2, and "None" carries -1.
    for (int k = 1; k <= n; ++k) inputs_.append({QString::number(k), k - 1, true});

    // A player item stands for the player object itself; -1 is "No player".
    players_.clear();
    // Both lists are cleared together so that a player item's identity stays its index in
    // playerRefs_.
    playerRefs_.clear();
    players_.append({kEditorNoPlayer, -1, true});
    if (with_.players) {
        for (const auto& player : with_.players->players()) {
            // Null players are skipped before an index is taken, so the identities stay
            // contiguous.
            if (!player) continue;
            players_.append({player->displayName(), int(playerRefs_.size()), true});
            playerRefs_.push_back(player);
        }
    }

    links_.clear();
    links_.append({kEditorNone, 0, true});
    for (int k = 1; k <= kLinkGroups; ++k) links_.append({QString::number(k), k, true});

    panels_ = {{QStringLiteral("A"), QStringLiteral("A"), true}, {QStringLiteral("B"), QStringLiteral("B"), true}};
    // The receiver list is rebuilt with every entry enabled, so the bound ones are disabled again
    // here.
    updateWirelessMenu();
}

const QList<EditChanneStripViewController::Choice>& EditChanneStripViewController::choices(int column) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Columns without a menu get this shared empty list. The other references point at member
    // lists that rebuildChoices replaces.
    static const QList<Choice> none;
    switch (column) {
        case kWireless: return receivers_;
        case kInputChannel: return inputs_;
        case kPlayer: return players_;
        case kLink: return links_;
        case kPanel: return panels_;
        default: return none;
    }
}

template <typename F>
void EditChanneStripViewController::forEachCopy(bool withMaster, F f) {
    // Nothing is visited if the strip is gone or there are no client slots.
    const auto cs = cs_.lock();
    if (!cs || !with_.clientSlots) return;
    const qint64 csID = cs->model().csID();
    for (RemoteClient* slot : with_.clientSlots->clients()) {
        // Copies are found by the strip's csID in each remote client. withMaster decides whether
        // the master client's copy is visited as well.
        if (!slot || (!withMaster && slot->isMasterClient())) continue;
        if (const auto copy = slot->controllerByID(csID)) f(*copy);
    }
}

// The model has one row, so repainting means signalling every column of row 0.
void EditChanneStripViewController::reloadRow() { emit dataChanged(index(0, 0), index(0, kColumnCount - 1)); }

// ------------------------------------------------------------------ edits

void EditChanneStripViewController::channelEnabledEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The switch is flipped rather than set from the checkbox value, so setData's value plays no
    // part.
    if (const auto cs = cs_.lock()) cs->model().setChannelEnabled(!cs->model().channelEnabled());
    reloadRow();
}

void EditChanneStripViewController::scpEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (const auto cs = cs_.lock()) cs->model().setScpEnabled(!cs->model().scpEnabled());
    reloadRow();
}

void EditChanneStripViewController::rfEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (const auto cs = cs_.lock()) cs->model().setRfWarnEnabled(!cs->model().rfWarnEnabled());
    reloadRow();
}

void EditChanneStripViewController::autoSoloEdited() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs || !with_.strips) return;
    const bool on = !cs->model().autoSolo();
    cs->model().setAutoSolo(on);
    // Strips linked to this one take the same new value, so the group agrees on auto solo.
    for (const auto& linked : SoloRules::findLinkedControllers(*cs, with_.strips->list().channelStripControllers()))
        linked->model().setAutoSolo(on);
    reloadRow();
}

void EditChanneStripViewController::endReplaysOf(qint64 csID) {
    // Sets the playback delay of the local player and of every client slot that plays this strip
    // to zero samples. It runs before a strip's audio history is switched off.
    if (with_.playback && with_.playback->playedCSID() == csID) with_.playback->setDelayInSamples(0);
    if (!with_.clientSlots) return;
    for (RemoteClient* slot : with_.clientSlots->clients()) {
        if (slot && slot->playedCSID() == csID) slot->setDelayInSamples(0);
    }
}

void EditChanneStripViewController::audioHistoryChanged() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs || !with_.strips) return;
    // The old value is read first: only a switch from on to off ends replays. The same new value
    // goes to every linked strip.
    const bool wasOn = cs->model().audioHistory();
    cs->model().setAudioHistory(!wasOn);
    if (wasOn) endReplaysOf(cs->model().csID());
    for (const auto& linked : SoloRules::findLinkedControllers(*cs, with_.strips->list().channelStripControllers())) {
        linked->model().setAudioHistory(!wasOn);
        if (wasOn) endReplaysOf(linked->model().csID());
    }
    reloadRow();
}

void EditChanneStripViewController::panelChanged(const QString& page) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs) return;
    bool known = false;
    // A page not offered in the menu, such as "C", is ignored and sets no pending change.
    for (const Choice& c : panels_) known = known || c.title == page;
    if (!known) return;
    // The page change is remembered so that saveAndClose restarts the engine with a new stream
    // map.
    audioChanged_ = true;
    cs->model().setPanel(page);
    reloadRow();
}

void EditChanneStripViewController::inputEdited(int input) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The flag is set before any check, so a later save remaps the engine even when this input is
    // then refused.
    audioChanged_ = true;
    const auto cs = cs_.lock();
    if (!cs || !with_.strips) return;
    // Only an input the strip list reports as available is taken. Otherwise the user is told it is
    // in use, and the row is repainted to show the unchanged value.
    if (with_.strips->list().isInputChannelAvailable(input)) {
        qInfo("Input now %d", int(cs->model().audioInput()));
        cs->model().setAudioInput(input);
        qInfo("Input now %d", int(cs->model().audioInput()));
        // The new input is pushed to the client slots' copies of this strip.
        if (with_.clientSlots) with_.clientSlots->updateController(*cs);
    } else if (with_.alerts) {
        with_.alerts->message(kInputInUse);
    }
    reloadRow();
}

void EditChanneStripViewController::wirelessEdited(const QString& name) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs || !with_.strips) return;
    // "No device" skips the search, so any number of strips can have no receiver.
    if (name != kEditorNoDevice) {
        for (const auto& c : with_.strips->list().channelStripControllers()) {
            // If any strip already names this receiver, an alert is shown and nothing changes.
            if (c->model().wirelessName() == name) {
                if (with_.alerts) with_.alerts->message(kReceiverInUse);
                reloadRow();
                return;
            }
        }
    }
    cs->model().setWirelessName(name);
    // The slots' copies carry the receiver too, so the stations show the one now bound.
    forEachCopy(false, [&name](ChannelStripController& copy) { copy.model().setWirelessName(name); });
    // The receiver just bound becomes disabled, and the one released becomes enabled again.
    updateWirelessMenu();
    reloadRow();
}

void EditChanneStripViewController::linkEdited(int item) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs) return;
    // Any item outside 1 to 24, such as 0, stores "None".
    const QString group = item >= 1 && item <= kLinkGroups ? QString::number(item) : kEditorNone;
    cs->model().setLinkGroup(group);
    // Unlike receiver and player edits, this one also reaches the master client's copy.
    forEachCopy(true, [&group](ChannelStripController& copy) { copy.model().setLinkGroup(group); });
    reloadRow();
}

void EditChanneStripViewController::playerEdited(const QVariant& identity) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs || !with_.strips) {
        qInfo("ROW wrong value!");
        return;
    }
    std::shared_ptr<Player> player;
    bool ok = false;
    const int ref = identity.toInt(&ok);
    // A negative or non-numeric identity means "No player" and skips the lookup.
    if (ok && ref >= 0) {
        if (size_t(ref) < playerRefs_.size()) player = playerRefs_[size_t(ref)].lock();
        // A player taken out of the cast list since the menu was built is not assigned.
        const bool inCast = player && with_.players &&
                            std::find(with_.players->players().begin(), with_.players->players().end(), player) !=
                                with_.players->players().end();
        // The player's weak reference may have expired, or the player may have left the cast.
        // Either way the menu is rebuilt and the strip keeps its player.
        if (!inCast) {
            qInfo("The chosen player is no longer in the cast list");
            rebuildChoices();
            reloadRow();
            return;
        }
    }
    const QString name = player ? player->displayName() : kEditorNoPlayer;
    cs->model().setPlayerName(name);
    forEachCopy(false, [&name](ChannelStripController& copy) { copy.model().setPlayerName(name); });
    // Choosing a real player also sends that player's dictionary to every client.
    if (player && with_.clientSlots)
        with_.clientSlots->sendDictionaryToEveryone(
            ClientSlotRules::message(ClientCommand::kNewPlayer, player->propertyDic()));
    reloadRow();
}

void EditChanneStripViewController::textEdited(int column, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (!cs) return;
    switch (column) {
        case kName:
            // The typed name is cut by stripName, then sent to the client slots.
            cs->model().setName(stripName(text));
            if (with_.clientSlots) with_.clientSlots->updateController(*cs);
            break;
        // Text that does not parse gives 0. Pan is held to -100 to 100, so "150" becomes 100; gain
        // is held to -18 to 28.
        case kPan: cs->model().setPan(std::clamp(text.trimmed().toInt(), -100, 100)); break;
        case kGain: cs->model().setGain(std::clamp(text.trimmed().toInt(), -18, 28)); break;
        // Other columns are not text fields, so they return without repainting.
        default: return;
    }
    reloadRow();
}

void EditChanneStripViewController::updateWirelessMenu() {
    KELMORA_ASSERT_MAIN_THREAD();
    QSet<QString> bound;
    if (with_.strips) {
        // Every strip's receiver counts as bound, including this strip's own.
        for (const auto& c : with_.strips->list().channelStripControllers()) bound.insert(c->model().wirelessName());
    }
    // Receivers already bound are greyed out in the menu; "No device" never is.
    for (Choice& c : receivers_) c.enabled = c.title == kEditorNoDevice || !bound.contains(c.title);
}

void EditChanneStripViewController::saveAndClose() {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    if (with_.strips) {
        ChannelStripList& console = with_.strips->list().channelStripControllers();
        // Auto solos are worked out on the master slot's copies when there are slots, and on the
        // console's own list otherwise.
        RemoteClient* master = with_.clientSlots ? &with_.clientSlots->client(ClientSlots::kMasterSlot) : nullptr;
        // 1-4: auto-solos, the slots' copies of the audio-history switch, the stations of "Master".
        const bool autoSolos = StripSolo::updateAutoSolos(master ? master->channelStripControllers() : console);
        if (cs) with_.strips->sync().updateAudioHistoryOnClients(cs->model().csID(), cs->model().audioHistory());
        // Only a change reported by updateAutoSolos is broadcast, and it goes to each address of
        // the master client.
        if (autoSolos && master) {
            const QVariantMap message =
                ClientSlotRules::message(ClientCommand::kAutoSoloedChannels, master->autoSoloedChannels());
            for (const QString& address : master->ipAddresses()) with_.clientSlots->sendDictionaryTo(message, address);
        }
        // 5. Every slot's strips and states to its stations.
        with_.strips->sync().updateClients();

        // The page update allocates recordings switched on and frees those switched off; it runs
        // with the engine stopped so no audio callback reads a recording being freed, and every
        // replay of a recording about to go ends first.
        bool historyChanges = false;
        for (const auto& c : console)
            historyChanges = historyChanges || c->model().audioHistory() != c->audioAvailable();
        bool stopped = false;
        if (historyChanges) {
            if (with_.stopEngine) with_.stopEngine();
            // This flag records that the engine was stopped, so it is restarted exactly once
            // below.
            stopped = true;
            for (const auto& c : console) {
                // A replay is ended only for strips whose audio is about to be freed: switched off
                // but still holding audio.
                if (!c->model().audioHistory() && c->audioAvailable()) endReplaysOf(c->model().csID());
            }
        }
        // 6, 7. Pages, then every tile from its state.
        if (with_.updateChannels) with_.updateChannels();
        for (const auto& c : console) {
            // Each tile is marked for an appearance change and then redrawn from its state.
            c->changed(StripField::Appearance);
            c->update();
        }
        // 8. A new input or page: the engine takes the new stream map.
        if (audioChanged_) {
            // The engine is stopped only if the history step did not already stop it. Channels are
            // updated again before the stream map is rebuilt.
            if (!stopped && with_.stopEngine) with_.stopEngine();
            stopped = true;
            if (with_.updateChannels) with_.updateChannels();
            if (with_.mapChannels) with_.mapChannels();
        }
        // The engine is started only if one of the steps above stopped it.
        if (stopped && with_.startEngine) with_.startEngine();
    }
    // 9, 10, 12.
    if (with_.notifications) with_.notifications->post(Notifications::kChannelStripsEdited);
    if (with_.checkInputChannels) with_.checkInputChannels();
    if (with_.strips) with_.strips->sync().sendMicCheckArrayToEveryone();
    // The flag is cleared before dismissing, so the next edit session starts clean.
    audioChanged_ = false;
    if (dismiss) dismiss();
}

// ------------------------------------------------------------------ table

int EditChanneStripViewController::rowCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // There is one row while the strip lives and none once it is gone; a child index has no rows.
    return parent.isValid() || cs_.expired() ? 0 : 1;
}

int EditChanneStripViewController::columnCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return parent.isValid() ? 0 : kColumnCount;
}

QString EditChanneStripViewController::shownTitle(int column) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    // A strip that is gone shows empty titles.
    if (!cs) return {};
    const ChannelStripModel& m = cs->model();
    switch (column) {
        case kWireless:
            // A receiver name missing from the menu is shown as "No device".
            for (const Choice& c : receivers_)
                if (c.title == m.wirelessName()) return c.title;
            return kEditorNoDevice;
        case kInputChannel:
            for (const Choice& c : inputs_)
                if (c.identity.toInt() == m.audioInput()) return c.title;
            // An input the device does not have (yet) is still shown.
            return m.audioInput() >= 0 ? QString::number(m.audioInput() + 1) : kEditorNone;
        case kPlayer:
            for (const Choice& c : players_)
                if (c.title == m.playerName()) return c.title;
            return kEditorNoPlayer;
        case kLink: {
            const int n = editorLinkNumber(m.linkGroup());
            return n == 0 ? kEditorNone : QString::number(n);
        }
        // Any page other than "A" is shown as "B".
        case kPanel: return m.panel() == QLatin1String("A") ? QStringLiteral("A") : QStringLiteral("B");
        default: return {};
    }
}

QVariant EditChanneStripViewController::data(const QModelIndex& index, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto cs = cs_.lock();
    // Only row 0 carries data, and only while the strip lives.
    if (!cs || !index.isValid() || index.row() != 0) return {};
    const ChannelStripModel& m = cs->model();
    const int column = index.column();
    auto checkState = [](bool on) { return on ? Qt::Checked : Qt::Unchecked; };
    // Only the five switch columns answer the check-state role.
    if (role == Qt::CheckStateRole) {
        switch (column) {
            case kChannelEnabled: return checkState(m.channelEnabled());
            case kRf: return checkState(m.rfWarnEnabled());
            case kScp: return checkState(m.scpEnabled());
            case kAutoSolo: return checkState(m.autoSolo());
            case kAudioHistory: return checkState(m.audioHistory());
            default: return {};
        }
    }
    if ((role == Qt::BackgroundRole || role == Qt::ForegroundRole) && column == kLink) {
        // The link cell is painted in its group's colour, with text coloured for contrast on that
        // swatch. Group 0 takes whatever colour ColorHelper gives for 0.
        const RgbaColor c = ColorHelper::colorForLinkGroup(editorLinkNumber(m.linkGroup()));
        const QColor swatch = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
        return role == Qt::BackgroundRole ? swatch : StripListModel::textColorOn(swatch);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (column) {
        case kName: return m.name();
        // The edit role gives text for the line editor, while display gives the integer.
        case kPan: return role == Qt::EditRole ? QVariant(QString::number(m.pan())) : QVariant(m.pan());
        case kGain: return role == Qt::EditRole ? QVariant(QString::number(m.gain())) : QVariant(m.gain());
        case kPlayer:
        case kInputChannel:
        case kWireless:
        case kLink:
        case kPanel: return shownTitle(column);
        default: return {};
    }
}

QVariant EditChanneStripViewController::headerData(int section, Qt::Orientation orientation, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only horizontal display headers inside the column range are answered, so the title table is
    // never read out of range.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(kEditorTitles[section]);
}

Qt::ItemFlags EditChanneStripViewController::flags(const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    switch (index.column()) {
        case kChannelEnabled:
        case kRf:
        case kScp:
        case kAutoSolo:
        // The switch columns are checkable and every other column is editable, including those
        // that open menus.
        case kAudioHistory: return f | Qt::ItemIsUserCheckable;
        default: return f | Qt::ItemIsEditable;
    }
}

bool EditChanneStripViewController::setData(const QModelIndex& index, const QVariant& value, int role) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Edits are refused once the strip is gone.
    if (!index.isValid() || index.row() != 0 || cs_.expired()) return false;
    if (role == Qt::CheckStateRole) {
        switch (index.column()) {
            // A check-state edit toggles the switch whatever value is passed. True is returned
            // even when a handler then refuses the change.
            case kChannelEnabled: channelEnabledEdited(); return true;
            case kRf: rfEdited(); return true;
            case kScp: scpEdited(); return true;
            case kAutoSolo: autoSoloEdited(); return true;
            case kAudioHistory: audioHistoryChanged(); return true;
            default: return false;
        }
    }
    if (role != Qt::EditRole) return false;
    switch (index.column()) {
        case kName:
        case kPan:
        case kGain: textEdited(index.column(), value.toString()); return true;
        case kWireless: wirelessEdited(value.toString()); return true;
        case kInputChannel: inputEdited(value.toInt()); return true;
        case kPlayer: playerEdited(value); return true;
        case kLink: linkEdited(value.toInt()); return true;
        case kPanel: panelChanged(value.toString()); return true;
        default: return false;
    }
}

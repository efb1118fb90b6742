/*
 * Table model of channel strips. Segment 0 shows the console's own strip list, and segment k shows
 * the list of client slot k−1. Text columns are edited through EditRole, pop-up columns through
 * kChoiceRole with identities taken from menuItems, and check columns through toggle. Most edits
 * are mirrored to the client slots, either by csID (forEachCopy) or through updateController, and
 * then refreshed with dataChanged. It also serves the output pair menu, the segment labels, the
 * client name and an estimate of the memory used for audio history.
 */
#include "app/strips/ui/StripListModel.h"

#include "app/shell/ShellInterfaces.h"
#include "app/stations/ui/ClientsDialog.h"
#include "app/strips/TypedNumber.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ColorHelper.h"
#include "core/SoloRules.h"
#include "platform/MainThread.h"
#include "remote/RemoteClient.h"
#include "remote/RemoteClientManager.h"
#include "scenes/Player.h"
#include "scenes/PlayerManager.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStripEditor, "kelmora.app.stripeditor")

namespace {

const QString kNoDevice = QStringLiteral("No device");
const QString kNoPlayer = QStringLiteral("No player");
const QString kNone = QStringLiteral("None");
const QString kPageA = QStringLiteral("A");
const QString kPageB = QStringLiteral("B");

// Indexed by column constant; its length is kColumnCount.
const char* const kTitles[StripListModel::kColumnCount] = {
    "Name", "On", "Player", "Input", "Receiver", "RF", "SCP", "Auto Solo", "History", "Link", "Pan", "Gain", "Page"};

// Ranges that setPan, setGain and setGains clamp typed values into.
constexpr int kPanLimit = 100;
constexpr int kGainMin = -18;
constexpr int kGainMax = 28;

// Page count times page size. It returns 0 when sysconf reports either as unknown (−1), and
// memoryRed uses it when no physicalMemory source is given.
double physicalMemoryOfMachine() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && size > 0 ? double(pages) * double(size) : 0.0;
}

// "3" gives 3, while "None", an empty string, "0" or "-2" all give 0, meaning no group.
int linkNumber(const QString& linkGroup) {
    bool ok = false;
    const int n = linkGroup.toInt(&ok);
    return ok && n > 0 ? n : 0;
}

}  // namespace

// Menus are built before any call to data or menuItems; a strips source is required.
StripListModel::StripListModel(StripListSources sources, QObject* parent)
    : QAbstractTableModel(parent), s_(std::move(sources)) {
    KELMORA_ASSERT_MAIN_THREAD();
    Q_ASSERT(s_.strips);
    rebuildMenus();
}

QString StripListModel::columnIdentifier(int column) { return StripColumns::identifier(column); }

bool StripListModel::isCheckColumn(int column) {
    return column == kChannelEnabled || column == kRf || column == kScp || column == kAutoSolo ||
           column == kAudioHistory;
}

bool StripListModel::isPopUpColumn(int column) {
    return column == kPlayer || column == kInputChannel || column == kWireless || column == kLink || column == kPanel;
}

// The console segment shows every column except On. A client segment shows only Name, On, Auto
// Solo, Pan, Gain and Page.
bool StripListModel::columnShown(int column, int segment) {
    switch (column) {
        case kName:
        case kAutoSolo:
        case kPan:
        case kGain:
        case kPanel: return true;
        case kChannelEnabled: return segment != 0;
        default: return segment == 0;
    }
}

// Two parts keep 10 and 3 characters, so "Lead vocals--Left" becomes "Lead vocal--Lef". Text with
// no "--", or with more than one, is cut to its first 10 characters.
QString StripListModel::ruleName(const QString& text) {
    const QStringList parts = text.split(QStringLiteral("--"));
    if (parts.size() == 2) return QStringLiteral("%1--%2").arg(parts[0].left(10), parts[1].left(3));
    return text.left(10);
}

int StripListModel::rowCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return parent.isValid() ? 0 : int(controllers().size());
}

int StripListModel::columnCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return parent.isValid() ? 0 : kColumnCount;
}

ChannelStripList& StripListModel::controllers() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // A client segment reads that slot's own list; without client slots, the console list is used.
    if (segment_ > 0 && s_.clientSlots) return s_.clientSlots->client(segment_ - 1).channelStripControllers();
    return s_.strips->list().channelStripControllers();
}

std::shared_ptr<ChannelStripController> StripListModel::controllerAt(int row) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Out-of-range rows give null, and every edit method checks for that.
    return inList(row) ? controllers()[size_t(row)] : nullptr;
}

QList<RemoteClient*> StripListModel::slotList() const {
    return s_.clientSlots ? s_.clientSlots->clients() : QList<RemoteClient*>{};
}

// Applies a change to every client slot's copy of the strip with this csID; slots without a copy
// are skipped.
void StripListModel::forEachCopy(qint64 csID, const std::function<void(ChannelStripController&)>& apply) const {
    for (RemoteClient* slot : slotList())
        if (const auto copy = slot->controllerByID(csID)) apply(*copy);
}

bool StripListModel::boolValue(const ChannelStripController& strip, int column) const {
    const ChannelStripModel& m = strip.model();
    switch (column) {
        case kChannelEnabled: return m.channelEnabled();
        case kRf: return m.rfWarnEnabled();
        case kScp: return m.scpEnabled();
        case kAutoSolo: return m.autoSolo();
        case kAudioHistory: return m.audioHistory();
        default: return false;
    }
}

void StripListModel::setBoolValue(ChannelStripController& strip, int column, bool on) const {
    ChannelStripModel& m = strip.model();
    switch (column) {
        case kChannelEnabled: m.setChannelEnabled(on); break;
        case kRf: m.setRfWarnEnabled(on); break;
        case kScp: m.setScpEnabled(on); break;
        case kAutoSolo: m.setAutoSolo(on); break;
        case kAudioHistory: m.setAudioHistory(on); break;
        default: break;
    }
}

QString StripListModel::playerTitle(const QString& playerName) const {
    for (const MenuItem& item : players_) {
        const auto player = item.identity.value<PlayerChoice>().player.lock();
        if (player && player->displayName() == playerName) return item.title;
    }
    return kNoPlayer;
}

// For pure yellow, L is 0.928: 1.07 against white and 19.6 against black, so black is used. For
// pure blue, L is 0.072: 8.59 against white and 2.44 against black, so white is used. A tie picks
// black.
QColor StripListModel::textColorOn(const QColor& swatch) {
    // Relative luminance of the swatch; its contrast ratio with white is 1.05 / (L + 0.05), with
    // black (L + 0.05) / 0.05.
    const auto linear = [](float channel) {
        return channel <= 0.04045f ? channel / 12.92f : std::pow((channel + 0.055f) / 1.055f, 2.4f);
    };
    const float luminance =
        0.2126f * linear(swatch.redF()) + 0.7152f * linear(swatch.greenF()) + 0.0722f * linear(swatch.blueF());
    const float withWhite = 1.05f / (luminance + 0.05f);
    const float withBlack = (luminance + 0.05f) / 0.05f;
    return withBlack >= withWhite ? QColor(Qt::black) : QColor(Qt::white);
}

QVariant StripListModel::data(const QModelIndex& index, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = index.isValid() ? controllerAt(index.row()) : nullptr;
    if (!strip) return {};
    const ChannelStripModel& m = strip->model();
    const int column = index.column();
    // Only check columns report a check state.
    if (role == Qt::CheckStateRole)
        return isCheckColumn(column) ? QVariant(boolValue(*strip, column) ? Qt::Checked : Qt::Unchecked) : QVariant();
    if ((role == Qt::BackgroundRole || role == Qt::ForegroundRole) && column == kLink) {
        // The link cell is colored by group number, with readable text chosen by textColorOn.
        const RgbaColor c = ColorHelper::colorForLinkGroup(linkNumber(m.linkGroup()));
        const QColor swatch = QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
        return role == Qt::BackgroundRole ? swatch : textColorOn(swatch);
    }
    if (role == Qt::TextAlignmentRole && (column == kPan || column == kGain || column == kInputChannel))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    const bool edit = role == Qt::EditRole;
    switch (column) {
        case kName: return m.name();
        // EditRole gives text so the line edit shows it; DisplayRole gives the number.
        case kPan: return edit ? QVariant(QString::number(m.pan())) : QVariant(m.pan());
        case kGain: return edit ? QVariant(QString::number(m.gain())) : QVariant(m.gain());
        case kInputChannel: {
            // audioInput is 0-based, with −1 for none, so −1 shows "None" and 0 shows "1".
            // EditRole gives this 1-based value, which fillPopUp matches.
            const int item = m.audioInput() + 1;
            if (edit) return item;
            return item <= 0 ? kNone : QString::number(item);
        }
        case kWireless: {
            // A receiver name missing from the current menu shows as "No device".
            for (const MenuItem& item : receivers_)
                if (item.identity.toString() == m.wirelessName()) return item.identity.toString();
            return kNoDevice;
        }
        // Display uses the menu title, such as "2: Name"; a player not in the menu shows "No
        // player".
        case kPlayer: return edit ? QVariant(m.playerName()) : QVariant(playerTitle(m.playerName()));
        case kLink: {
            const int n = linkNumber(m.linkGroup());
            if (edit) return n;
            return n == 0 ? QVariant(kNone) : QVariant(m.linkGroup());
        }
        case kPanel: {
            // Any page other than "A" counts as B.
            const int item = m.panel() == kPageA ? 0 : 1;
            return edit ? QVariant(item) : QVariant(item == 0 ? kPageA : kPageB);
        }
        default: return {};
    }
}

QVariant StripListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kTitles[section]);
    if (role == Qt::ToolTipRole) return columnIdentifier(section);
    return {};
}

Qt::ItemFlags StripListModel::flags(const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Places outside the rows accept only drops, so rows can be dropped after the last one.
    if (!index.isValid() || !inList(index.row())) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    const int column = index.column();
    if (isCheckColumn(column)) return f;  // the window toggles the selected rows together
    // Names are read-only in client segments, matching setName.
    if (column == kName && segment_ != 0) return f;
    if (column == kLink) return f | Qt::ItemIsEditable;  // picked from its list only
    if (isTextColumn(column) || isPopUpColumn(column)) f |= Qt::ItemIsEditable;
    return f;
}

bool StripListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!index.isValid() || !inList(index.row())) return false;
    const int row = index.row();
    const int column = index.column();
    if (role == Qt::CheckStateRole && isCheckColumn(column)) {
        const auto strip = controllerAt(row);
        const bool on = value.toInt() == Qt::Checked;
        // A change runs through toggle, so linked strips follow. An unchanged value still returns
        // true.
        if (boolValue(*strip, column) != on) toggle(column, row, {row});
        return true;
    }
    if (role == Qt::EditRole) {
        switch (column) {
            case kName: return setName(row, value.toString());
            case kPan: return setPan(row, value.toString());
            case kGain: return setGain(row, value.toString());
            default: return false;
        }
    }
    // Values in this role are the identities menuItems puts in each item.
    if (role != kChoiceRole) return false;
    switch (column) {
        case kInputChannel: return inputEdited(row, value.toInt());
        case kWireless: return wirelessEdited(row, value.toString());
        case kLink: return linkEdited(row, value.toString());
        case kPlayer: return playerEdited(row, value.value<PlayerChoice>());
        case kPanel: panelChanged({row}, value.toString()); return true;
        default: return false;
    }
}

void StripListModel::setSegment(int k) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Out-of-range segments, and client segments without client slots, are ignored. The rows then
    // come from another list, so the model resets.
    if (k < 0 || k >= kSegmentCount || (k > 0 && !s_.clientSlots)) return;
    beginResetModel();
    segment_ = k;
    endResetModel();
    qCInfo(lcStripEditor, "Now adjusting %ld", long(k));
}

// A reset with nothing in between makes views re-read every row.
void StripListModel::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    beginResetModel();
    endResetModel();
}

void StripListModel::rebuildMenus() {
    KELMORA_ASSERT_MAIN_THREAD();
    receivers_.clear();
    // The first receiver item's title and identity are both "No device". The player menu starts
    // with an empty choice, and the players follow with titles numbered from 1, such as "1: Name".
    receivers_.append({kNoDevice, kNoDevice, true});
    if (s_.receiverNames)
        for (const QString& name : s_.receiverNames()) receivers_.append({name, name, true});
    players_.clear();
    players_.append({kNoPlayer, QVariant::fromValue(PlayerChoice{}), true});
    if (s_.players) {
        int position = 1;
        for (const auto& player : s_.players->players())
            players_.append({QStringLiteral("%1: %2").arg(position++).arg(player->displayName()),
                             QVariant::fromValue(PlayerChoice{player, true}), true});
    }
    inputs_ = s_.availableChannels ? s_.availableChannels() : s_.strips->list().availableChannels();
    // The texts of the receiver and player columns follow the new menus.
    if (rowCount() > 0) { emit dataChanged(index(0, kPlayer), index(rowCount() - 1, kWireless), {Qt::DisplayRole}); }
}

QList<StripListModel::MenuItem> StripListModel::menuItems(int column) const {
    KELMORA_ASSERT_MAIN_THREAD();
    QList<MenuItem> items;
    switch (column) {
        case kWireless: {
            // A receiver bound to a strip of the shown list cannot be picked for another one.
            for (MenuItem item : receivers_) {
                const QString name = item.identity.toString();
                if (name != kNoDevice)
                    for (const auto& strip : controllers())
                        if (strip->model().wirelessName() == name) item.enabled = false;
                items.append(item);
            }
            return items;
        }
        case kPlayer: return players_;
        case kInputChannel:
            // Identities are 0-based with −1 for none, and titles are 1-based: inputs_ 4 gives
            // None, 1, 2, 3, 4 for −1, 0, 1, 2, 3.
            items.append({kNone, -1, true});
            for (int i = 0; i < inputs_; ++i) items.append({QString::number(i + 1), i, true});
            return items;
        case kLink:
            // Identities are the group texts, "None" then "1" to kLinkGroups, as linkEdited
            // expects.
            items.append({kNone, kNone, true});
            for (int n = 1; n <= kLinkGroups; ++n) items.append({QString::number(n), QString::number(n), true});
            return items;
        case kPanel: return {{kPageA, kPageA, true}, {kPageB, kPageB, true}};
        default: return items;
    }
}

// Always logged; shown to the operator only when an alerts sink exists.
void StripListModel::alert(const QString& text) const {
    qCInfo(lcStripEditor).noquote() << text;
    if (s_.alerts) s_.alerts->message(text);
}

void StripListModel::rowChanged(int row) { emit dataChanged(index(row, 0), index(row, kColumnCount - 1)); }

void StripListModel::columnChanged(int column) {
    if (rowCount() > 0) emit dataChanged(index(0, column), index(rowCount() - 1, column));
}

void StripListModel::toggle(int column, int clickedRow, const QList<int>& selectedRows) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto clicked = controllerAt(clickedRow);
    if (!clicked || !isCheckColumn(column)) return;
    // The new value is the clicked row's state inverted, and it applies to every listed row. If
    // the clicked row is on, mixed selected rows all turn off.
    const bool on = !boolValue(*clicked, column);
    const bool history = column == kAudioHistory;
    for (int row : selectedRows) {
        const auto strip = controllerAt(row);
        if (!strip) continue;
        setBoolValue(*strip, column, on);
        // History changes are also pushed to the clients by csID.
        if (history) s_.strips->sync().updateAudioHistoryOnClients(strip->model().csID(), on);
    }
    if (column == kAutoSolo || history) {
        // Read after the loop. It equals on when the clicked row was listed; otherwise it is the
        // clicked row's unchanged value, which the linked strips then receive.
        const bool value = boolValue(*clicked, column);
        for (const auto& linked : SoloRules::findLinkedControllers(*clicked, controllers())) {
            setBoolValue(*linked, column, value);
            if (history) s_.strips->sync().updateAudioHistoryOnClients(linked->model().csID(), value);
        }
    }
    columnChanged(column);
    // The memory estimate counts strips with history, so it changes with this column.
    if (history) emit memoryChanged();
}

bool StripListModel::setName(int row, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    // Names can be edited only in the console segment.
    if (!strip || segment_ != 0) return false;
    strip->model().setName(ruleName(text));
    // Unlike pan and gain, a name change is pushed to the client slots.
    if (s_.clientSlots) s_.clientSlots->updateController(*strip);
    rowChanged(row);
    return true;
}

bool StripListModel::setPan(int row, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) return false;
    // The integer that typedInteger reads is clamped: 150 becomes 100 for pan, and −30 becomes −18
    // for gain.
    strip->model().setPan(std::clamp(typedInteger(text), -kPanLimit, kPanLimit));
    rowChanged(row);
    return true;
}

bool StripListModel::setGain(int row, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) return false;
    strip->model().setGain(std::clamp(typedInteger(text), kGainMin, kGainMax));
    rowChanged(row);
    return true;
}

void StripListModel::setGains(const QList<int>& rows, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Parsed once; every listed strip gets the same gain, and rows out of range are skipped.
    const int gain = std::clamp(typedInteger(text), kGainMin, kGainMax);
    for (int row : rows)
        if (const auto strip = controllerAt(row)) strip->model().setGain(gain);
    columnChanged(kGain);
}

bool StripListModel::inputEdited(int row, int input) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) return false;
    // An input is none or one of the device's inputs (the menu offers nothing else).
    if (input < -1 || input >= std::max(inputs_, 0)) return false;
    if (!s_.strips->list().isInputChannelAvailable(input)) {
        alert(QStringLiteral("Audio input is already in use"));
        return false;
    }
    // Logged before and after the change.
    qCInfo(lcStripEditor, "Input now %d", int(strip->model().audioInput()));
    strip->model().setAudioInput(input);
    if (s_.clientSlots) s_.clientSlots->updateController(*strip);
    qCInfo(lcStripEditor, "Input now %d", int(strip->model().audioInput()));
    rowChanged(row);
    return true;
}

bool StripListModel::wirelessEdited(int row, const QString& receiverName) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) return false;
    // An empty name counts as "No device".
    const QString name = receiverName.isEmpty() ? kNoDevice : receiverName;
    if (name != kNoDevice) {
        // The check covers every strip of the shown list, the edited row included, and refuses the
        // edit with an alert.
        for (const auto& other : controllers())
            if (other->model().wirelessName() == name) {
                alert(QStringLiteral("Wireless device is already assigned to another channel strip."));
                return false;
            }
    }
    strip->model().setWirelessName(name);
    forEachCopy(strip->model().csID(), [&name](ChannelStripController& copy) { copy.model().setWirelessName(name); });
    rowChanged(row);
    return true;
}

bool StripListModel::linkEdited(int row, const QString& linkGroup) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) return false;
    const int n = linkNumber(linkGroup);
    // "3" stays "3"; "None", or a number outside 1 to kLinkGroups, becomes "None".
    const QString group = n >= 1 && n <= kLinkGroups ? QString::number(n) : kNone;
    strip->model().setLinkGroup(group);
    forEachCopy(strip->model().csID(), [&group](ChannelStripController& copy) { copy.model().setLinkGroup(group); });
    rowChanged(row);
    return true;
}

bool StripListModel::playerEdited(int row, const PlayerChoice& choice) {
    KELMORA_ASSERT_MAIN_THREAD();
    const auto strip = controllerAt(row);
    if (!strip) {
        qCInfo(lcStripEditor, "ROW wrong value!");
        return false;
    }
    qCInfo(lcStripEditor, "Chose row %d", row);
    std::shared_ptr<Player> player = choice.player.lock();
    // isPlayer tells a player item apart from the "No player" item. A player item whose weak
    // pointer has expired locks to null, fails the cast check, and rebuilds the menus.
    if (choice.isPlayer) {
        // The item names a player: it must still be in the cast list, or the menu the operator
        // chose from is out of date and is built again.
        const bool inCast = player && s_.players &&
                            std::find(s_.players->players().begin(), s_.players->players().end(), player) !=
                                s_.players->players().end();
        if (!inCast) {
            rebuildMenus();
            emit menusRebuilt();
            return false;
        }
    }
    // With no player, the strip gets "No player". Only a real player is announced to the clients,
    // through sendToEveryone when it is set and otherwise through the client slots.
    const QString name = player ? player->displayName() : kNoPlayer;
    if (player) qCInfo(lcStripEditor).noquote() << QStringLiteral("Found %1").arg(name);
    strip->model().setPlayerName(name);
    forEachCopy(strip->model().csID(), [&name](ChannelStripController& copy) { copy.model().setPlayerName(name); });
    if (player) {
        const QVariantMap message{{ClientCommand::kCommand, ClientCommand::kNewPlayer},
                                  {ClientCommand::kValue, player->propertyDic()}};
        if (s_.sendToEveryone)
            s_.sendToEveryone(message);
        else if (s_.clientSlots)
            s_.clientSlots->sendDictionaryToEveryone(message);
    }
    rowChanged(row);
    return true;
}

void StripListModel::panelChanged(const QList<int>& rows, const QString& page) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only "A" and "B" are accepted; anything else changes and refreshes nothing.
    if (page != kPageA && page != kPageB) return;
    for (int row : rows)
        if (const auto strip = controllerAt(row)) strip->model().setPanel(page);
    columnChanged(kPanel);
}

QStringList StripListModel::outputItems() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return clientOutputPairItems(s_.outputChannels ? s_.outputChannels() : 0);
}

int StripListModel::outputItem() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Client segments exist only with client slots (setSegment ensures this), so the client is
    // read directly.
    if (segment_ == 0) return consolePairItem(s_.outputChannel ? s_.outputChannel() : 0);
    return clientPairItem(s_.clientSlots->client(segment_ - 1).audioOutput());
}

bool StripListModel::outputChanged(int item) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Item 0 is refused for the console with an alert, but a client segment accepts it.
    if (item < 0) return false;
    qCInfo(lcStripEditor, "output %ld", long(2 * item - 1));
    if (segment_ > 0) {
        s_.clientSlots->client(segment_ - 1).setAudioOutput(clientAudioOutputForItem(item));
        return true;
    }
    if (item == 0) {
        alert(QStringLiteral("Master has to be assigned to output channels!"));
        return false;
    }
    if (s_.setOutputChannel) s_.setOutputChannel(consoleOutputChannelForItem(item));
    return true;
}

QStringList StripListModel::segmentLabels() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Index 0 is Master, so slot s has label s+1. Connected clients replace their slot's default
    // name, while master clients and slots out of range are skipped.
    QStringList labels{QStringLiteral("Master")};
    for (int i = 0; i < ClientSlots::kRemoteSlotCount; ++i) labels << ClientSlots::defaultName(i);
    for (RemoteClient* slot : slotList()) {
        if (slot->isMasterClient()) {
            qCDebug(lcStripEditor, "Not master, not adding");
            continue;
        }
        if (slot->slot() >= 0 && slot->slot() < ClientSlots::kRemoteSlotCount)
            labels[slot->slot() + 1] = slot->clientName();
    }
    return labels;
}

QString StripListModel::clientName() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return segment_ > 0 && s_.clientSlots ? s_.clientSlots->client(segment_ - 1).clientName() : QString();
}

void StripListModel::setClientName(const QString& name) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (segment_ == 0 || !s_.clientSlots) return;
    // Cut to kClientNameLength; the signal lets the segment labels show the new name.
    const QString cut = name.left(kClientNameLength);
    s_.clientSlots->client(segment_ - 1).setClientName(cut);
    qCInfo(lcStripEditor).noquote() << QStringLiteral("controlTextDidEndEditing: stringValue == %1").arg(cut);
    emit segmentLabelsChanged();
}

qint64 StripListModel::memoryBytes() const {
    KELMORA_ASSERT_MAIN_THREAD();
    int n = 0;
    // Always counts the console list, whatever segment is shown.
    for (const auto& strip : s_.strips->list().channelStripControllers())
        if (strip->model().audioHistory()) ++n;
    // With the defaults of 3000, 48000 Hz and 2 strips with history: 300 s × 48000 × 2 × 4 bytes =
    // 115,200,000 bytes, shown as "Audio memory usage 0.12GB".
    const int seconds = (s_.longRingBufLen ? s_.longRingBufLen() : 3000) / 10;
    const float rate = float(s_.sampleRate ? s_.sampleRate() : 48000.0);
    const float bytes = float(seconds) * rate * float(n) * 4.0f;
    return qint64(bytes);
}

QString StripListModel::memoryText() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return QString::asprintf("Audio memory usage %.02fGB", double(memoryBytes()) / 1e9);
}

bool StripListModel::memoryRed() const {
    KELMORA_ASSERT_MAIN_THREAD();
    const double physical = s_.physicalMemory ? s_.physicalMemory() : physicalMemoryOfMachine();
    // Red above half of physical memory, such as 8 GB on a 16 GB machine. If physical memory reads
    // as 0, any nonzero estimate is red.
    return double(memoryBytes()) / 1e9 > physical / 1e9 * 0.5;
}

#pragma once

#include "app/strips/ui/StripColumns.h"
#include "core/ChannelStripController.h"

#include <QAbstractTableModel>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>

class Alerts;
class ChannelStripManager;
class Player;
class PlayerManager;
class RemoteClient;
class RemoteClientManager;

Q_DECLARE_LOGGING_CATEGORY(lcStripEditor)

// A player as a menu item carries it: the player object itself, never its place in the cast
// list, so a choice made after the cast changed still names the player the operator saw.
// Empty for "No player".
struct PlayerChoice {
    std::weak_ptr<Player> player;
    bool isPlayer = false;
};
Q_DECLARE_METATYPE(PlayerChoice)

// What the strip list editor reads and writes besides the strips. Unset functions give the value
// named beside them.
struct StripListSources {
    // The console's strips (required).
    ChannelStripManager* strips = nullptr;
    // The five client slots; none: only the console's layout can be shown.
    RemoteClientManager* clientSlots = nullptr;
    // The cast list (no players).
    PlayerManager* players = nullptr;
    // Receiver names in the order offered (none).
    std::function<QStringList()> receiverNames;
    // The input device's channel count (the strip list's own), the output device's channel count
    // (0), the console's monitor pair (its first channel, 0) and its setter (nothing).
    std::function<int()> availableChannels;
    std::function<int()> outputChannels;
    std::function<int()> outputChannel;
    std::function<void(int)> setOutputChannel;
    // For the memory estimate: sample rate (48000), history length in 0.1 s columns (3000), the
    // machine's physical memory in bytes (the system's figure).
    std::function<double()> sampleRate;
    std::function<int()> longRingBufLen;
    std::function<double()> physicalMemory;
    // A {"Command", "Value"} message to every connected station (the slots' link when unset).
    std::function<void(const QVariantMap&)> sendToEveryone;
    // Refusals are shown here (logged only when unset).
    Alerts* alerts = nullptr;
};

// The strip list editor's table: one row per strip of the layout shown (segment 0 the console's
// own strips, segments 1 to 4 the strip copies of client slots 0 to 3) and 13 columns. It holds
// no widget code: the window and its delegates read the values and the menus of the pop-up
// columns here, and every edit goes through the operations below, which a test drives directly.
//
// The list shown is not a copy: in segment 0 it is the console's own list object, in segments
// 1 to 4 the slot's, so what the table changes is what the console and the slots hold.
//
// Roles: the display role gives the texts, the edit role the stored value (name, pan and gain as
// text; the bound receiver's and the player's name; the input 0 for none else input + 1; the link
// group's number, 0 for none; the page 0 for "A" else 1), the check-state role the switches and
// the background role the link colour and the foreground role a text colour that reads on it. A pop-up column takes the identity of the chosen menu item
// under kChoiceRole.
//
// Thread contract: main thread only.
class StripListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using Column = StripColumns::Column;
    using enum StripColumns::Column;
    static constexpr int kChoiceRole = Qt::UserRole + 1;
    static constexpr int kSegmentCount = 5;
    static constexpr int kClientNameLength = 16;
    static constexpr int kLinkGroups = 24;

    // One item of a pop-up column's menu: its title, what choosing it stands for, and whether it
    // may be chosen.
    struct MenuItem {
        QString title;
        QVariant identity;
        bool enabled = true;
    };

    explicit StripListModel(StripListSources sources, QObject* parent = nullptr);

    // The column's identifier ("name", "channelEnabled", ...).
    static QString columnIdentifier(int column);
    // Black or white, whichever reads better on a link group's swatch (the higher contrast
    // ratio of the two).
    static QColor textColorOn(const QColor& swatch);
    static bool isCheckColumn(int column);
    static bool isPopUpColumn(int column);
    static bool isTextColumn(int column) { return column == kName || column == kPan || column == kGain; }
    // Whether the column is shown in the segment (the columns of the console's or a client's
    // layout).
    static bool columnShown(int column, int segment);

    // The name rule: text split at "--" into exactly two parts keeps 10 + "--" + 3 characters,
    // anything else its first 10.
    static QString ruleName(const QString& text);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edit role on "name", "pan" and "gain": the typed text; check-state role: the switch of that
    // row alone; kChoiceRole on a pop-up column: the chosen item's identity (for "panel", the row
    // alone). False when the edit was refused or does not apply.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    // The shown layout.
    int segment() const { return segment_; }
    // Shows segment k (0 to 4; others are ignored, as are client segments without slots).
    void setSegment(int k);
    ChannelStripList& controllers() const;
    std::shared_ptr<ChannelStripController> controllerAt(int row) const;
    // Every value is read again (after strips were added, removed or moved).
    void reload();

    // Pop-up menus, built when the editor is made (rebuildMenus) except the receivers' enabled
    // flags, which follow the bindings of the shown list.
    QList<MenuItem> menuItems(int column) const;
    void rebuildMenus();

    // Check-box click on `clickedRow`: its negated value goes to every selected row, then (auto
    // solo, audio history) to the strips linked with the clicked one; audio history also to the
    // client slots' copies. Nothing when the clicked row is outside the list.
    void toggle(int column, int clickedRow, const QList<int>& selectedRows);
    // Edits of one strip; false when refused or outside the list.
    bool setName(int row, const QString& text);
    bool setPan(int row, const QString& text);
    bool setGain(int row, const QString& text);
    bool inputEdited(int row, int input);
    bool wirelessEdited(int row, const QString& receiverName);
    bool linkEdited(int row, const QString& linkGroup);
    bool playerEdited(int row, const PlayerChoice& choice);
    // Edits of the selected rows.
    void panelChanged(const QList<int>& rows, const QString& page);
    void setGains(const QList<int>& rows, const QString& text);

    // Output pair of the shown owner.
    QStringList outputItems() const;
    int outputItem() const;
    // False (and the alert) for "None" in segment 0.
    bool outputChanged(int item);

    // Segment labels: "Master", then the names of slots 0 to 3.
    QStringList segmentLabels() const;
    // The shown slot's name (empty in segment 0), and its renaming (cut to 16 characters; nothing
    // in segment 0).
    QString clientName() const;
    void setClientName(const QString& name);

    // The memory estimate of the audio histories and whether it is over half the machine's memory.
    QString memoryText() const;
    bool memoryRed() const;
    qint64 memoryBytes() const;

signals:
    // The segment labels changed (a slot renamed).
    void segmentLabelsChanged();
    // The estimate of the audio histories changed.
    void memoryChanged();
    // The menus were built again (a choice named a player no longer in the cast list).
    void menusRebuilt();

private:
    StripListSources s_;
    int segment_ = 0;
    QList<MenuItem> receivers_;
    QList<MenuItem> players_;
    int inputs_ = 0;

    bool inList(int row) const { return row >= 0 && row < rowCount(); }
    void alert(const QString& text) const;
    QList<RemoteClient*> slotList() const;
    // The strip with that csID in every slot that holds one (the "Master" slot's is the console's).
    void forEachCopy(qint64 csID, const std::function<void(ChannelStripController&)>& apply) const;
    void rowChanged(int row);
    void columnChanged(int column);
    bool boolValue(const ChannelStripController& strip, int column) const;
    void setBoolValue(ChannelStripController& strip, int column, bool on) const;
    QString playerTitle(const QString& playerName) const;
};

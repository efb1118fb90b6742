#pragma once

#include "app/strips/ui/StripColumns.h"
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class Alerts;
class ChannelStripController;
class ChannelStripManager;
class NotificationCenter;
class PlaybackManager;
class Player;
class PlayerManager;
class RemoteClientManager;

// The one-strip editor: one console strip in a one-row table with the columns of the strip
// list editor. Most edits act on the strip at once; saveAndClose() then brings the auto-solos,
// the client slots and stations, the strip tiles and, when an input, a page or a recording
// changes, the engine up to date, and dismisses the editor.
//
// The table is this model; it holds no widget code. The pop-up columns offer `choices()`, and
// every choice carries what it stands for (the receiver's name, the input, the player), never
// its position, so a choice made after the receiver list or the cast list changed still assigns
// what the operator saw.
//
// Thread contract: main thread only.
class EditChanneStripViewController : public QAbstractTableModel {
public:
    using Column = StripColumns::Column;
    using enum StripColumns::Column;
    // The column's identifier ("name", "channelEnabled", ...).
    static QString identifier(int column);
    // The name rule of the strip editors: "a--b" keeps at most 10 and 3 characters of its parts,
    // any other text its first 10 characters.
    static QString stripName(const QString& typed);

    // One item of a pop-up column: its title, what it stands for, whether it can be picked.
    struct Choice {
        QString title;
        QVariant identity;
        bool enabled = true;
    };

    struct Collaborators {
        ChannelStripManager* strips = nullptr;
        // The client slots and, through them, the client link; may be null.
        RemoteClientManager* clientSlots = nullptr;
        PlaybackManager* playback = nullptr;
        PlayerManager* players = nullptr;
        Alerts* alerts = nullptr;
        NotificationCenter* notifications = nullptr;
        // Names of the known receivers, sorted case-insensitively.
        std::function<QStringList()> receiverNames;
        // The input channels of the audio device.
        std::function<int()> availableChannels;
        std::function<void()> stopEngine;
        std::function<void()> startEngine;
        std::function<void()> mapChannels;
        // The strip manager's page update, which also allocates and frees recordings.
        std::function<void()> updateChannels;
        // The level histories follow the strips' inputs.
        std::function<void()> checkInputChannels;
    };

    explicit EditChanneStripViewController(Collaborators with, QObject* parent = nullptr);
    ~EditChanneStripViewController() override;

    // The strip to edit, set before the editor is shown; held weakly.
    void setCs(const std::shared_ptr<ChannelStripController>& cs);
    std::shared_ptr<ChannelStripController> cs() const { return cs_.lock(); }
    bool audioChanged() const { return audioChanged_; }

    // Lifecycle: the pop-up lists are built, audioChanged cleared; the receiver items enabled.
    void viewDidLoad();
    void viewDidAppear();
    // Rebuilds the pop-up lists (the receivers, inputs or players changed).
    void rebuildChoices();
    const QList<Choice>& choices(int column) const;

    // --- edits, each on the edited strip ---
    void channelEnabledEdited();
    void scpEdited();
    void rfEdited();
    void autoSoloEdited();
    void audioHistoryChanged();
    void panelChanged(const QString& page);
    void inputEdited(int input);
    // The receiver's name, "No device" for none.
    void wirelessEdited(const QString& name);
    // 0 "None", 1..24 the link groups.
    void linkEdited(int item);
    // The identity of a player choice (playerChoice()).
    void playerEdited(const QVariant& identity);
    // The end of a text edit in the "name", "pan" or "gain" column.
    void textEdited(int column, const QString& text);
    void updateWirelessMenu();
    // Applies everything and dismisses the editor.
    void saveAndClose();

    // Called at the end of saveAndClose().
    std::function<void()> dismiss;

    // --- the table ---
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Edit role: text for name, pan and gain; a choice's identity for the pop-up columns;
    // check-state role for the switches (any value toggles, as a click does).
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The title of the item the column shows for the strip (pop-up columns).
    QString shownTitle(int column) const;

private:
    Collaborators with_;
    std::weak_ptr<ChannelStripController> cs_;
    bool audioChanged_ = false;
    QList<Choice> receivers_;
    QList<Choice> inputs_;
    QList<Choice> players_;
    QList<Choice> links_;
    QList<Choice> panels_;
    // The players the player items stand for, by the item's identity.
    std::vector<std::weak_ptr<Player>> playerRefs_;

    void reloadRow();
    // The console strip and the slots' copies with the strip's csID.
    template <typename F>
    void forEachCopy(bool withMaster, F f);
    void endReplaysOf(qint64 csID);
};

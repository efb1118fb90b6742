#pragma once

#include "core/StripChanges.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class Alerts;
class ChannelStripManager;
class NotificationCenter;
class StripClients;
class UserSettingsManager;

// The mic-check list of the current act: one row per console strip, in list order, with the
// strip's check record of the act shown. Toggles and notes change the records, announce the
// changes (StripChanges: the tiles redraw their mic-check bars) and reach the client stations.
// While it lives the list subscribes to the strip changes of its strip manager and refreshes on
// every mic-check change, its own and the strip actions' alike.
//
// The table is this model; it holds no widget code. The window (MicCheckWindow) calls the
// actions with its selected rows and follows `titleChanged` and `lockChanged`.
//
// Thread contract: main thread only.
class MicCheckViewController : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kName, kUser, kTime, kChecked, kNeedsChecking, kNote, kColumnCount };
    static QString identifier(int column);
    static constexpr int kMaxNoteLength = 64;

    struct Collaborators {
        ChannelStripManager* strips = nullptr;
        UserSettingsManager* settings = nullptr;
        // The client slots and the client link; null sends nothing.
        StripClients* clients = nullptr;
        Alerts* alerts = nullptr;
        NotificationCenter* notifications = nullptr;
        // The note typed into the "Enter note:" question; none when it ended other than by "Ok".
        std::function<std::optional<QString>()> askNote;
        std::function<QDateTime()> now;
    };

    explicit MicCheckViewController(Collaborators with, QObject* parent = nullptr);
    ~MicCheckViewController() override;

    // "Showing ACT n" for the current act.
    QString title() const;
    bool tableHidden() const { return tableHidden_; }

    // Title, label and table from the records of the current act.
    void update();
    void actChanged() { update(); }
    // Rows of the selection, any order.
    void checkedClicked(const QList<int>& selectedRows);
    void needsCheckingClicked(const QList<int>& selectedRows);
    void addNote(const QList<int>& selectedRows);
    // The end of a text edit in the table (also reached through setData on the note column).
    void textFieldCellDidChange(int row, int column, const QString& text);

    // Starts and ends the observations; the window calls them as it appears and disappears.
    // On appearing the table follows the console's lock as it is now.
    void viewDidAppear();
    void viewWillDisappear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void titleChanged(const QString& title);
    // The table is hidden while the console is locked.
    void lockChanged(bool hidden);

private:
    Collaborators with_;
    bool tableHidden_ = false;
    // Rows the table was last told of.
    int shownRows_ = -1;
    QList<quint64> observers_;
    StripChanges::Subscription changes_;

    template <typename F>
    void toggle(const QList<int>& selectedRows, F change);
    void setLocked(bool locked);
    void sendMicCheckArray();
};

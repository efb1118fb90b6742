/*
 * Serves the mic-check table of the current act from the strip manager's list, where each row
 * reads the record of the act the settings name as current and the toggle and note actions change
 * those records in place. Changes reach the view by two paths, the strip-change subscription made
 * in the constructor and the notification observers added in viewDidAppear, and both lead into
 * update(). Toggles go out to the stations per strip through StationSync, while notes and text
 * edits send the whole array. The observers must be removed with viewWillDisappear before the
 * controller goes, which the destructor does.
 */
#include "app/strips/ui/MicCheckList.h"

#include "app/shell/ShellInterfaces.h"
#include "core/ChannelStripController.h"
#include "core/ChannelStripKeys.h"
#include "core/ChannelStripManager.h"
#include "core/ClientCommands.h"
#include "core/ClientSlotRules.h"
#include "core/NotificationNames.h"
#include "core/StationSync.h"
#include "core/StripClients.h"
#include "core/StripRuleKeys.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QLocale>

#include <algorithm>

namespace {

// Both arrays are indexed by Column, so they keep the enum's order and have kColumnCount entries.
const char* const kIdentifiers[] = {"name", "user", "time", "checked", "needsChecking", "note"};
const char* const kMicCheckTitles[] = {"Name", "User", "Time", "Checked", "Needs Checking", "Note"};

// Date in the locale's short form, time with seconds and without the zone.
QString timeText(const QDateTime& time) {
    // An invalid time shows as an empty cell.
    if (!time.isValid()) return {};
    const QLocale locale;
    // Removing every 't' and 'T' drops the zone fields: a format such as "HH:mm:ss t" becomes
    // "HH:mm:ss " and, once trimmed, "HH:mm:ss".
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')).remove(QLatin1Char('T'));
    return QStringLiteral("%1 %2").arg(locale.toString(time.date(), QLocale::ShortFormat),
                                       locale.toString(time.time(), timeFormat.trimmed()));
}

}  // namespace

QString MicCheckViewController::identifier(int column) {
    return column >= 0 && column < kColumnCount ? QString::fromLatin1(kIdentifiers[column]) : QString();
}

MicCheckViewController::MicCheckViewController(Collaborators with, QObject* parent)
    : QAbstractTableModel(parent), with_(std::move(with)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Without an injected clock, the records are stamped with the local current time.
    if (!with_.now) with_.now = [] { return QDateTime::currentDateTime(); };
    if (with_.strips) {
        // Only changes carrying the MicCheck field refresh the table. The subscription is kept in
        // changes_ for the controller's life, and its lambda captures this.
        changes_ =
            StripChanges::Subscription(with_.strips->list().environment()->changes, [this](const StripChange& c) {
                if (c.fields.testFlag(StripField::MicCheck)) update();
            });
    }
}

MicCheckViewController::~MicCheckViewController() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Removes the notification observers, whose callbacks capture this, even when the window never
    // hid.
    viewWillDisappear();
}

QString MicCheckViewController::title() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // Acts are counted from zero and shown from one, so act 0 titles as "Showing ACT 1". Without
    // settings, act 0 is assumed.
    const int act = with_.settings ? with_.settings->currentAct() : 0;
    return QStringLiteral("Showing ACT %1").arg(act + 1);
}

void MicCheckViewController::update() {
    KELMORA_ASSERT_MAIN_THREAD();
    emit titleChanged(title());
    // The selection stays while the rows stay the same strips' rows.
    const int rows = rowCount();
    // shownRows_ starts at -1, so the first update always resets. A reset drops the view's
    // selection, so it happens only when the row count changed; otherwise one dataChanged over the
    // whole grid repaints and keeps the selection.
    if (rows != shownRows_) {
        beginResetModel();
        shownRows_ = rows;
        endResetModel();
    } else if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, kColumnCount - 1));
    }
}

template <typename F>
void MicCheckViewController::toggle(const QList<int>& selectedRows, F change) {
    if (!with_.strips || !with_.settings) return;
    const int act = with_.settings->currentAct();
    // Sorting and removing duplicates makes a row listed twice toggle once instead of back again:
    // {3, 1, 3} becomes {1, 3}.
    QList<int> rows = selectedRows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        ChannelStripList& list = with_.strips->list().channelStripControllers();
        // Rows past the list, and strips with no record for the act, are skipped without notice.
        if (row < 0 || size_t(row) >= list.size()) continue;
        ChannelStripController& strip = *list[size_t(row)];
        MicCheckState* check = strip.state().getMicCheckState(act);
        if (!check) continue;
        change(*check);
        // The tile redraws, then this list refreshes (its subscription).
        strip.changed(StripField::MicCheck);
        // Then the stations hear of the record of the act they show.
        if (act != with_.settings->currentAct() || !with_.clients) continue;
        StationSync::announce(with_.strips->list(), StationReply::MicCheckListEdit, nullptr, &strip, act);
    }
}

void MicCheckViewController::checkedClicked(const QList<int>& selectedRows) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The user is read once. Every toggled record gets that user and a now() stamp, whether it
    // became checked or unchecked.
    const QString user = with_.settings ? with_.settings->chatUsername() : QString();
    toggle(selectedRows, [&](MicCheckState& check) {
        check.setChecked(!check.checked());
        check.setUser(user);
        check.setTime(with_.now());
    });
}

void MicCheckViewController::needsCheckingClicked(const QList<int>& selectedRows) {
    KELMORA_ASSERT_MAIN_THREAD();
    toggle(selectedRows, [](MicCheckState& check) { check.setNeedsChecking(!check.needsChecking()); });
}

void MicCheckViewController::sendMicCheckArray() {
    if (with_.strips) with_.strips->sync().sendMicCheckArrayToEveryone();
}

void MicCheckViewController::addNote(const QList<int>& selectedRows) {
    KELMORA_ASSERT_MAIN_THREAD();
    // An empty selection only alerts: no question is asked and nothing is sent.
    if (selectedRows.isEmpty()) {
        if (with_.alerts) with_.alerts->message(QStringLiteral("Please select channels first"));
        return;
    }
    const std::optional<QString> typed = with_.askNote ? with_.askNote() : std::nullopt;
    if (!typed) {
        // A cancelled question, or no askNote hook, still pushes the current array to every
        // station.
        sendMicCheckArray();
        return;
    }
    // An empty Ok leaves the notes as they are and sends nothing.
    if (typed->isEmpty() || !with_.strips) return;
    // The note is cut to kMaxNoteLength (64) characters and written into every act's record of
    // each selected strip, not only the current act's.
    const QString note = typed->left(kMaxNoteLength);
    ChannelStripList& list = with_.strips->list().channelStripControllers();
    for (int row : selectedRows) {
        if (row < 0 || size_t(row) >= list.size()) continue;
        for (MicCheckState& check : list[size_t(row)]->state().micChecks()) check.setNote(note);
    }
    update();
    sendMicCheckArray();
}

void MicCheckViewController::textFieldCellDidChange(int row, int column, const QString& text) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!with_.strips) return;
    ChannelStripList& list = with_.strips->list().channelStripControllers();
    if (row < 0 || size_t(row) >= list.size()) return;
    // Only the note column writes, storing the text as typed into each act's record and repainting
    // that one cell. The array is sent for any column.
    if (column == kNote) {
        qInfo("Note edited");
        for (MicCheckState& check : list[size_t(row)]->state().micChecks()) check.setNote(text);
        const QModelIndex cell = index(row, kNote);
        emit dataChanged(cell, cell);
    }
    sendMicCheckArray();
}

void MicCheckViewController::setLocked(bool locked) {
    // Emits only on a real change, so repeated lock notifications neither reshow nor rehide the
    // table.
    if (tableHidden_ == locked) return;
    tableHidden_ = locked;
    emit lockChanged(locked);
}

void MicCheckViewController::viewDidAppear() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The isEmpty test stops a second appearance without a disappearance from registering the
    // observers twice.
    if (with_.notifications && observers_.isEmpty()) {
        observers_ << with_.notifications->addObserver(Notifications::kChannelStripChecked,
                                                       [this](const Notification&) { update(); });
        observers_ << with_.notifications->addObserver(Notifications::kKelmoraLocked, [this](const Notification& n) {
            setLocked(n.userInfo.value(NotificationKey::kLockOn).toBool());
        });
    }
    // A window opened while the console is locked keeps its table hidden as well.
    setLocked(with_.settings && with_.settings->isLocked());
    update();
}

void MicCheckViewController::viewWillDisappear() {
    KELMORA_ASSERT_MAIN_THREAD();
    if (with_.notifications) {
        for (quint64 id : observers_) with_.notifications->removeObserver(id);
    }
    // Cleared so the next viewDidAppear registers afresh and a repeated call removes nothing
    // twice.
    observers_.clear();
}

int MicCheckViewController::rowCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // One row per strip, in list order. A child index or a missing manager gives no rows.
    if (parent.isValid() || !with_.strips) return 0;
    return int(with_.strips->list().channelStripControllers().size());
}

int MicCheckViewController::columnCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant MicCheckViewController::data(const QModelIndex& index, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!index.isValid() || !with_.strips || !with_.settings) return {};
    const ChannelStripList& list = with_.strips->list().channelStripControllers();
    if (index.row() < 0 || size_t(index.row()) >= list.size()) return {};
    const ChannelStripController& strip = *list[size_t(index.row())];
    // getMicCheckState is called through a non-const reference, hence the cast. A strip with no
    // record for the act shows an empty row.
    const MicCheckState* check =
        const_cast<ChannelStripController&>(strip).state().getMicCheckState(with_.settings->currentAct());
    if (!check) return {};
    const int column = index.column();
    if (role == Qt::CheckStateRole) {
        if (column == kChecked) return check->checked() ? Qt::Checked : Qt::Unchecked;
        if (column == kNeedsChecking) return check->needsChecking() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::ForegroundRole) {
        // Only the name is coloured: gray when the strip needs no check, green when it needs one
        // and is checked, red when it needs one and is not. Other columns are white.
        if (column != kName) return QColor(Qt::white);
        if (!check->needsChecking()) return QColor(Qt::gray);
        return check->checked() ? QColor(Qt::green) : QColor(Qt::red);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (column) {
        case kName: return strip.model().name();
        case kUser: return check->user();
        case kTime: return timeText(check->time());
        case kNote: return check->note();
        default: return {};
    }
}

QVariant MicCheckViewController::headerData(int section, Qt::Orientation orientation, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount) return {};
    return QString::fromLatin1(kMicCheckTitles[section]);
}

Qt::ItemFlags MicCheckViewController::flags(const QModelIndex& index) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!index.isValid()) return Qt::NoItemFlags;
    // Only the note is editable. The toggle columns are not user-checkable, so clicks on them
    // reach the records through the window's table rather than through setData.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kNote) f |= Qt::ItemIsEditable;
    return f;
}

bool MicCheckViewController::setData(const QModelIndex& index, const QVariant& value, int role) {
    KELMORA_ASSERT_MAIN_THREAD();
    // Only edit-role writes to the note column are taken, and they follow the same path as the end
    // of a typed cell edit.
    if (!index.isValid() || role != Qt::EditRole || index.column() != kNote) return false;
    textFieldCellDidChange(index.row(), index.column(), value.toString());
    return true;
}

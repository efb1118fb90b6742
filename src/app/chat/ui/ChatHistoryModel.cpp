/*
 * Decides which chat hub lines a chat view shows and presents them as a three-column Qt table.
 * ChatLineFilter::passes is the rule applied to each line. ChatHistoryModel keeps rows_, the
 * history positions of the lines that passed. reload builds rows_ and lineAdded keeps it current
 * after one append; any other size change falls back to a full reload. data and the text, colour
 * and font helpers read each row's line through messageAtRow from ChatManager::messages().
 * chatTextHeight measures how tall a text wraps at a given width.
 */
#include "app/chat/ui/ChatHistoryModel.h"

#include "core/ColorHelper.h"
#include "platform/MainThread.h"
#include "remote/ChatManager.h"

#include <QApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QTextLayout>

// Defined here and declared in ChatControls.cpp, so both files log under one category.
Q_LOGGING_CATEGORY(lcChatViews, "kelmora.app.chat")

namespace {
bool isAlertReset(const QString& text) {
    // Both spellings count as an alert-reset line.
    return text == QStringLiteral("Alert reseted") || text == QStringLiteral("Alert reset");
}
}  // namespace

bool ChatLineFilter::passes(const ChatMessage& line) const {
    const quint64 type = line.messageType();
    if (consoleOnly) {
        // The blank seed lines have neither sender nor recipient, so they never pass here, even
        // when the console's chat name is empty too.
        const bool visible =
            (!line.recipient().isEmpty() && (line.recipient() == me || line.recipient() == QStringLiteral("All"))) ||
            (!line.sender().isEmpty() && line.sender() == me);
        if (!visible) return false;
        // Once visible, a paging line ignores every kind switch.
        if (type == ChatMessageTypePaging) return true;
        // Checked before the type, so an alert-reset line follows the alerts switch whatever type
        // it carries.
        if (isAlertReset(line.message())) return alerts;
        if (type == ChatMessageTypeUser) return userMes;
        if (type == ChatMessageTypeSnapshotChanged) return snaps;
        if (type == ChatMessageTypeAlert) return alerts;
        // Lines of any other type pass once visible.
        return true;
    }
    // The window ignores sender and recipient; every type other than user and snapshot lines,
    // paging included, follows the alerts switch.
    if (type == ChatMessageTypeUser) return userMes;
    if (type == ChatMessageTypeSnapshotChanged) return snaps;
    return alerts;
}

ChatHistoryModel::ChatHistoryModel(ChatManager& chat, ColorHelper& colors, std::function<ChatLineFilter()> filter,
                                   QObject* parent)
    : QAbstractTableModel(parent), chat_(chat), colors_(colors), filterSource_(std::move(filter)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // The rows are built at once, so the model is filled before any view reads it.
    reload();
}

void ChatHistoryModel::reload() {
    KELMORA_ASSERT_MAIN_THREAD();
    beginResetModel();
    // The filter is fetched here and cached; lineAdded tests new lines against this copy, so a
    // settings change shows only after the next reload. Without a source the default filter is
    // used.
    filter_ = filterSource_ ? filterSource_() : ChatLineFilter();
    const QList<ChatMessage>& history = chat_.messages();
    rows_.clear();
    rows_.reserve(size_t(history.size()));
    for (int i = 0; i < history.size(); ++i)
        if (filter_.passes(history[i])) rows_.push_back(i);
    // lineAdded compares the next history size against this one.
    historySize_ = history.size();
    endResetModel();
}

void ChatHistoryModel::lineAdded() {
    KELMORA_ASSERT_MAIN_THREAD();
    const QList<ChatMessage>& history = chat_.messages();
    const qsizetype size = history.size();
    if (size == historySize_ + 1) {
        // Appended without a drop.
    } else if (size == historySize_ && size == ChatManager::kHistoryLimit) {
        // The oldest line went: every position moves down by one.
        if (!rows_.empty() && rows_.front() == 0) {
            beginRemoveRows({}, 0, 0);
            rows_.erase(rows_.begin());
            endRemoveRows();
        }
        for (int& position : rows_) --position;
    } else {
        // Any other change (a clear, several lines at once, an unchanged size below the limit) is
        // not followed step by step: the rows are rebuilt.
        reload();
        return;
    }
    historySize_ = size;
    const int last = int(size - 1);
    // Only the newest line is tested, against the cached filter.
    if (last >= 0 && filter_.passes(history[last])) {
        const int row = int(rows_.size());
        beginInsertRows({}, row, row);
        rows_.push_back(last);
        endInsertRows();
    }
}

const ChatMessage* ChatHistoryModel::messageAtRow(int row) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const QList<ChatMessage>& history = chat_.messages();
    // A row out of range, or a position past the current history, logs a warning and yields null;
    // data then returns an empty value.
    if (row < 0 || size_t(row) >= rows_.size() || rows_[size_t(row)] >= history.size()) {
        qCWarning(lcChatViews, "Chat message missing!!");
        return nullptr;
    }
    return &history[rows_[size_t(row)]];
}

QString ChatHistoryModel::timeText(const ChatMessage& line) {
    // A line without a valid date shows no time.
    if (!line.date().isValid()) return QString();
    return QLocale().toString(line.date().time(), QLocale::ShortFormat);
}

QString ChatHistoryModel::sourceText(const ChatMessage& line) const {
    KELMORA_ASSERT_MAIN_THREAD();
    const QString time = timeText(line);
    QString label;
    // The label is chosen in this order: alert reset, alert, snapshot change; other lines get
    // none.
    if (isAlertReset(line.message()))
        label = QStringLiteral("Alert reset");
    else if (line.messageType() == ChatMessageTypeAlert)
        label = QStringLiteral("SCP alert");
    else if (line.messageType() == ChatMessageTypeSnapshotChanged)
        label = QStringLiteral("Snapshot changed");
    // Window look: the label alone, or the time over "From:" and the sender. Panel look: the time
    // over the label, or the time, sender and recipient on three lines.
    if (windowLook_) return label.isEmpty() ? QStringLiteral("%1\nFrom:%2").arg(time, line.sender()) : label;
    if (!label.isEmpty()) return time + QLatin1Char('\n') + label;
    return time + QLatin1Char('\n') + line.sender() + QLatin1Char('\n') + line.recipient();
}

QColor ChatHistoryModel::textColor(const ChatMessage& line, int column) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // The source column is always grey; the other columns are red for alerts and green for
    // snapshot changes, then white in the window and the sender's chat colour in the panel.
    if (column == SourceColumn) return sourceColor();
    if (line.messageType() == ChatMessageTypeAlert) return QColor(Qt::red);
    if (line.messageType() == ChatMessageTypeSnapshotChanged) return QColor(Qt::green);
    if (windowLook_) return QColor(Qt::white);
    const RgbaColor c = colors_.colorForChatName(line.sender());
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

QFont ChatHistoryModel::messageFont() const {
    KELMORA_ASSERT_MAIN_THREAD();
    QFont font = QApplication::font();
    // A size of 0 or less keeps the application font's size.
    if (messagePoints_ > 0) font.setPointSize(messagePoints_);
    return font;
}

int ChatHistoryModel::rowCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int ChatHistoryModel::columnCount(const QModelIndex& parent) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return parent.isValid() ? 0 : 3;
}

QVariant ChatHistoryModel::data(const QModelIndex& index, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= rows_.size()) return {};
    const ChatMessage* line = messageAtRow(index.row());
    if (!line) return {};
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == TimeColumn) return timeText(*line);
            if (index.column() == SourceColumn) return sourceText(*line);
            return line->message();
        case Qt::ForegroundRole: return textColor(*line, index.column());
        case Qt::FontRole: {
            // Only the message column takes the set size; time and source use the application font
            // at 10 points.
            if (index.column() == MessageColumn) return messageFont();
            QFont small = QApplication::font();
            small.setPointSize(10);
            return small;
        }
        case Qt::TextAlignmentRole: return int(Qt::AlignLeft | Qt::AlignTop);
        default: return {};
    }
}

QVariant ChatHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    KELMORA_ASSERT_MAIN_THREAD();
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* names[] = {"time", "source", "message"};
    return section >= 0 && section < 3 ? QString::fromLatin1(names[section]) : QVariant();
}

int chatTextHeight(const QString& text, const QFont& font, int width) {
    // Empty text or a width of 0 or less measures 0.
    if (text.isEmpty() || width <= 0) return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    // Each line is given the full width; the line heights add up and the sum is rounded up to
    // whole pixels.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return int(std::ceil(height));
}

#pragma once

#include "remote/ChatMessage.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>

#include <functional>
#include <vector>

class ChatManager;
class ColorHelper;

// Which chat lines a chat view shows. The chat panel shows what concerns the console (lines to
// its user or to everybody, and its user's own lines) and always shows paging lines; the chat
// window shows every line whatever its recipient. Both then filter by the kind of line.
struct ChatLineFilter {
    bool consoleOnly = true;  // the chat panel's rule; false: the chat window's
    QString me;  // the console's chat name
    bool userMes = true;  // type 0
    bool snaps = true;  // type 4
    bool alerts = true;  // type 1, "Alert reset" lines, and (window) every other type

    bool passes(const ChatMessage& line) const;
};

// The chat history as a table of three columns ("time", "source", "message"): only the lines
// that pass the filter, oldest first. It keeps the history positions of those lines, so that a
// row is found without walking the history, and follows a line added by the chat hub without
// rebuilding (lineAdded).
//
// Thread contract: main thread only.
class ChatHistoryModel : public QAbstractTableModel {
public:
    enum Column { TimeColumn = 0, SourceColumn = 1, MessageColumn = 2 };

    // The filter is asked for at every reload (it may read the settings each time).
    ChatHistoryModel(ChatManager& chat, ColorHelper& colors, std::function<ChatLineFilter()> filter,
                     QObject* parent = nullptr);

    // Rebuilds the rows (a filter switch, a cleared history).
    void reload();
    // One line was appended to the history (and the oldest dropped when it was full).
    void lineAdded();

    // The history line shown in the row, or none.
    const ChatMessage* messageAtRow(int row) const;
    // The history position of every row, oldest first.
    const std::vector<int>& rowsIndex() const { return rows_; }

    // Point size of the message column (0: the application font's size) and the look of the
    // source column ("SCP alert" under the time, or the sender and recipient) of the panel;
    // the window writes "From:" and the sender.
    void setMessagePointSize(int points) { messagePoints_ = points; }
    void setWindowLook(bool window) { windowLook_ = window; }

    static QString timeText(const ChatMessage& line);
    QString sourceText(const ChatMessage& line) const;
    QColor textColor(const ChatMessage& line, int column) const;
    QFont messageFont() const;
    static QColor sourceColor() { return QColor(110, 110, 110); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ChatManager& chat_;
    ColorHelper& colors_;
    std::function<ChatLineFilter()> filterSource_;
    ChatLineFilter filter_;
    std::vector<int> rows_;
    qsizetype historySize_ = 0;
    int messagePoints_ = 24;
    bool windowLook_ = false;
};

// Height of a chat line's text in the font, wrapped (at word boundaries, or anywhere in a word
// longer than the width) at the given width.
int chatTextHeight(const QString& text, const QFont& font, int width);

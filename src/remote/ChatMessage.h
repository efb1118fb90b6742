#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <cstdint>

// One line of the chat history. It travels to client stations inside "ChatMessageHistory" as an
// archived object of class "ChatMessage" (see KeyedArchiver.h), and is held in a QVariant as
// this type.
class ChatMessage {
public:
    ChatMessage() = default;
    ChatMessage(QString message, QString sender, QString recipient, std::uint64_t messageType, QDateTime date = {})
        : message_(std::move(message)), sender_(std::move(sender)), recipient_(std::move(recipient)),
          date_(std::move(date)), messageType_(messageType) {}

    const QString& message() const { return message_; }
    void setMessage(const QString& m) { message_ = m; }
    const QString& sender() const { return sender_; }
    void setSender(const QString& s) { sender_ = s; }
    const QString& recipient() const { return recipient_; }
    void setRecipient(const QString& r) { recipient_ = r; }
    // When the line was added to the history; invalid for the blank seed entries.
    const QDateTime& date() const { return date_; }
    void setDate(const QDateTime& d) { date_ = d; }
    std::uint64_t messageType() const { return messageType_; }
    void setMessageType(std::uint64_t t) { messageType_ = t; }

    friend bool operator==(const ChatMessage& a, const ChatMessage& b) {
        return a.message_ == b.message_ && a.sender_ == b.sender_ && a.recipient_ == b.recipient_ &&
               a.messageType_ == b.messageType_ && a.date_.isValid() == b.date_.isValid() &&
               (!a.date_.isValid() || a.date_ == b.date_);
    }
    friend bool operator!=(const ChatMessage& a, const ChatMessage& b) { return !(a == b); }

private:
    QString message_;
    QString sender_;
    QString recipient_;
    QDateTime date_;
    std::uint64_t messageType_ = 0;
};

Q_DECLARE_METATYPE(ChatMessage)

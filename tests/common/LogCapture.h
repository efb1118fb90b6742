#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kelmora::test {

// Collects the messages of one logging category (with their text exactly as logged) while it
// lives; messages of other categories go to the handler that was installed before.
class LogCapture {
public:
    explicit LogCapture(const char* category);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const;
    QList<QtMsgType> types() const;
    // Whether any captured line contains the text.
    bool contains(const QString& text) const;

private:
    QtMessageHandler previous_;
};

}  // namespace kelmora::test

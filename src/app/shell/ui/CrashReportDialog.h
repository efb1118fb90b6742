#pragma once

#include "app/shell/CrashReportConfirmation.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The crash-report question: the message, a text field of 400 x 200 for the operator's account
// (it has the keyboard focus), "Send report" and "Cancel".
//
// Thread contract: main thread only.
class CrashReportDialog : public QDialog, public CrashReportPrompt {
    Q_OBJECT
public:
    explicit CrashReportDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; the typed text on "Send report".
    std::optional<QString> ask(const QString& message) override;
    // Fills the dialog without showing it (ask() does this first).
    void prepare(const QString& message);

    QLabel* message() const { return message_; }
    QPlainTextEdit* details() const { return details_; }
    QPushButton* sendButton() const { return send_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QLabel* message_;
    QPlainTextEdit* details_;
    QPushButton* send_;
    QPushButton* cancel_;
};

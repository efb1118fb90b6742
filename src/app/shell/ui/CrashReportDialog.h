#pragma once

#include "app/shell/CrashReportConfirmation.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The crash-report question: the message, a text field of 400 x 200 for the operator's account
// (it has the keyboard focus), "Keep report" and "Don't keep" (Escape too).
//
// Thread contract: main thread only.
class CrashReportDialog : public QDialog, public CrashReportPrompt {
    Q_OBJECT
public:
    explicit CrashReportDialog(QWidget* parent = nullptr);

    // Shows the dialog modally; the typed text on "Keep report".
    std::optional<QString> ask(const QString& message) override;
    // Fills the dialog without showing it (ask() does this first).
    void prepare(const QString& message);

    QLabel* message() const { return message_; }
    QPlainTextEdit* details() const { return details_; }
    QPushButton* keepButton() const { return keep_; }
    QPushButton* discardButton() const { return discard_; }

private:
    QLabel* message_;
    QPlainTextEdit* details_;
    QPushButton* keep_;
    QPushButton* discard_;
};

/*
 * Asks the operator about a crash report in a modal dialog and returns the typed account only when
 * Keep report is pressed. ask() first calls prepare(), which sets the message, empties the text
 * field and focuses it, so each question starts blank.
 */
#include "app/shell/ui/CrashReportDialog.h"

#include "platform/MainThread.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CrashReportDialog::CrashReportDialog(QWidget* parent) : QDialog(parent) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Kelmora"));
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setMaximumWidth(400);
    layout->addWidget(message_);
    details_ = new QPlainTextEdit(this);
    details_->setFixedSize(400, 200);
    layout->addWidget(details_);
    auto* buttons = new QDialogButtonBox(this);
    keep_ = buttons->addButton(QStringLiteral("Keep report"), QDialogButtonBox::AcceptRole);
    discard_ = buttons->addButton(QStringLiteral("Don't keep"), QDialogButtonBox::RejectRole);
    // Keep report is neither the default nor an auto-default button, so Return does not keep a
    // report by itself.
    keep_->setDefault(false);
    keep_->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CrashReportDialog::prepare(const QString& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    message_->setText(message);
    details_->clear();
    details_->setFocus();
}

std::optional<QString> CrashReportDialog::ask(const QString& message) {
    KELMORA_ASSERT_MAIN_THREAD();
    prepare(message);
    // Don't keep and Escape both end in Rejected and give nullopt; Keep report gives the field's
    // text, which may be empty.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return details_->toPlainText();
}

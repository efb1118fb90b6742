/*
 * Builds the scan dialog (progress bar, read-only log, Close button) and, on its first show, runs
 * a SerialScanSequence over the managers the settings switch on, acting as its delegate. Status
 * lines go to the log, progress goes to the bar, and completion schedules the dialog's accept
 * after kCloseDelayMs. presentSerialScanSheet creates the dialog as a self-deleting modal sheet.
 */
#include "S3532ViewController.h"

#include "core/SettingsSlices.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

S3532ViewController::S3532ViewController(S3532Manager* s3532, SoundDevicesManager* soundDevices, Settings settings,
                                         QWidget* parent)
    : QDialog(parent), s3532_(s3532), soundDevices_(soundDevices), settings_(std::move(settings)) {
    // Empty setting functions are replaced by ones that switch their scan off, so viewDidAppear
    // can call both without checking.
    if (!settings_.s3532Launch) settings_.s3532Launch = [] { return false; };
    if (!settings_.soundDevicesLaunch) settings_.soundDevicesLaunch = [] { return 0; };
    setWindowTitle(tr("Serial Receivers"));
    progressIndicator_ = new QProgressBar(this);
    progressIndicator_->setRange(0, 100);
    progressIndicator_->setValue(0);
    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    textView_->setMinimumSize(420, 200);
    closeButton_ = new QPushButton(tr("Close"), this);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(progressIndicator_);
    layout->addWidget(textView_);
    layout->addLayout(buttons);
}

void S3532ViewController::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show starts scans; showing the dialog again after hiding it would otherwise
    // start the sequence a second time.
    if (appeared_) return;
    appeared_ = true;
    viewDidAppear();
}

void S3532ViewController::viewDidAppear() {
    // The scans share the serial ports, so they run one after the other: 3532 receivers first,
    // then the family of the scan setting.
    QList<SerialScanManager*> scans;
    if (settings_.s3532Launch()) scans.append(s3532_ ? s3532_ : &S3532Manager::sharedInstance());
    if (settings_.soundDevicesLaunch() != 0)
        scans.append(soundDevices_ ? soundDevices_ : &SoundDevicesManager::sharedInstance());
    if (scans.isEmpty()) return;
    auto* sequence = new SerialScanSequence(scans, this, this);
    sequence->start();
}

void S3532ViewController::status(const QString& text) { appendMessage(text); }

void S3532ViewController::appendMessage(const QString& text) {
    QScrollBar* bar = textView_->verticalScrollBar();
    // The position is read before inserting, because the insertion raises the maximum. For
    // example, at value 40 of maximum 40 the view follows to the new end, while at 10 of 40 it
    // stays at 10.
    const bool atEnd = bar->value() == bar->maximum();
    const int kept = bar->value();
    textView_->moveCursor(QTextCursor::End);
    textView_->insertPlainText(text + QLatin1Char('\n'));
    // Follow the new lines only when the user was looking at the end.
    bar->setValue(atEnd ? bar->maximum() : kept);
}

// The share is clamped to 0..1 and scaled to the bar's 0..100; the cast truncates, so 0.257 gives
// 25 and 1.4 gives 100.
void S3532ViewController::progress(double share) { progressIndicator_->setValue(int(qBound(0.0, share, 1.0) * 100.0)); }

void S3532ViewController::completed() {
    status(QStringLiteral("Closing in 3 seconds"));
    closing_ = true;
    // The dialog is the timer's context, so the pending accept is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(kCloseDelayMs, this, &QDialog::accept);
}

S3532ViewController* presentSerialScanSheet(QWidget* parent, S3532Manager* s3532, SoundDevicesManager* soundDevices,
                                            S3532ViewController::Settings settings) {
    auto* sheet = new S3532ViewController(s3532, soundDevices, std::move(settings), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // With a parent, only that window is blocked; without one there is no window to attach to, so
    // the whole application is blocked.
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once instead of running its own event loop, so the caller gets the pointer
    // while the sheet is showing and its first show starts the scans.
    sheet->open();
    return sheet;
}

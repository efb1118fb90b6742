#pragma once

#include "receivers/SerialScanManager.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The serial receiver scan sheet: shown, it runs the scans the settings ask for (3532 receivers,
// then the family of "soundDevicesLaunch", one after the other on the same ports), lists their
// status lines, shows the 3532 probe's progress and closes itself 3 s after the last scan
// completes. Close ends it at once; the scans and the polling go on without it.
//
// Thread contract: main thread only.
class S3532ViewController : public QDialog, public SerialScanDelegate {
    Q_OBJECT
public:
    static constexpr int kCloseDelayMs = 3000;

    struct Settings {
        std::function<bool()> s3532Launch;  // the user setting; none: no 3532 scan
        std::function<int()> soundDevicesLaunch;  // the user setting; none: no serial family scan
    };

    // The managers are not owned; null: the shared ones.
    S3532ViewController(S3532Manager* s3532, SoundDevicesManager* soundDevices, Settings settings = {},
                        QWidget* parent = nullptr);

    QProgressBar* progressIndicator() const { return progressIndicator_; }
    QPlainTextEdit* textView() const { return textView_; }
    QPushButton* closeButton() const { return closeButton_; }
    bool isClosing() const { return closing_; }

    // SerialScanDelegate
    void status(const QString& text) override;
    void progress(double share) override;
    void completed() override;

    void appendMessage(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void viewDidAppear();

    S3532Manager* s3532_;
    SoundDevicesManager* soundDevices_;
    Settings settings_;
    QProgressBar* progressIndicator_;
    QPlainTextEdit* textView_;
    QPushButton* closeButton_;
    bool appeared_ = false;
    bool closing_ = false;
};

// Opens the scan sheet over `parent` (window-modal), which starts the scans the settings ask for.
// The sheet deletes itself when closed. For the application's scan menu entry and the start of
// operation. Null managers: the shared ones.
S3532ViewController* presentSerialScanSheet(QWidget* parent, S3532Manager* s3532, SoundDevicesManager* soundDevices,
                                            S3532ViewController::Settings settings = {});

/*
 * Lays out the start-up device dialog and hands every control change and button press to the
 * PreferencesViewController, which decides everything. refresh() then copies the controller's
 * state back into the controls. The dialog keeps only references to its widgets and the
 * controller, so the controller must outlive it. Signals are blocked while refresh() refills the
 * controls, so reloading is never reported back as an operator's choice.
 */
#include "app/shell/ui/DeviceDialog.h"

#include "app/shell/PreferencesViewController.h"
#include "platform/MainThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

DeviceDialog::DeviceDialog(PreferencesViewController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Audio devices"));
    // With no close button in the title bar, the window leaves only through its own buttons, or
    // through Escape, which reject() turns into Cancel.
    setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    inputs_ = new QComboBox(this);
    inputs_->setObjectName(QStringLiteral("inputDevices"));
    outputs_ = new QComboBox(this);
    outputs_->setObjectName(QStringLiteral("outputDevices"));
    form->addRow(QStringLiteral("Input device"), inputs_);
    form->addRow(QStringLiteral("Output device"), outputs_);
    launch_ = new QCheckBox(QStringLiteral("Launch automatically with the previous show after"), this);
    seconds_ = new QLineEdit(this);
    seconds_->setMaximumWidth(60);
    auto* launchRow = new QHBoxLayout();
    launchRow->addWidget(launch_);
    launchRow->addWidget(seconds_);
    launchRow->addWidget(new QLabel(QStringLiteral("seconds (5 to 100)"), this));
    seconds_->setToolTip(QStringLiteral("5 to 100 seconds"));
    form->addRow(launchRow);
    layout->addLayout(form);
    auto* more = new QHBoxLayout();
    advanced_ = new QPushButton(QStringLiteral("Advanced..."), this);
    advanced_->setObjectName(QStringLiteral("advancedButton"));
    audioSetup_ = new QPushButton(QStringLiteral("JACK Settings..."), this);
    audioSetup_->setObjectName(QStringLiteral("audioSetupButton"));
    audioSetup_->setToolTip(QStringLiteral("The sample rate and the sound cards are the JACK server's settings"));
    // The JACK Settings button shows only when the controller reports a setup program it can open.
    audioSetup_->setVisible(controller.canOpenAudioSetup());
    more->addWidget(audioSetup_);
    more->addStretch(1);
    more->addWidget(advanced_);
    layout->addLayout(more);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout();
    auto* quit = new QPushButton(QStringLiteral("Quit"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    previous_ = new QPushButton(QStringLiteral("Previous show"), this);
    confirm_ = new QPushButton(QStringLiteral("Confirm"), this);
    confirm_->setObjectName(QStringLiteral("confirmButton"));
    confirm_->setDefault(true);
    buttons->addWidget(quit);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(previous_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);

    // Index changes reach the controller as they happen; refresh() blocks these signals so its own
    // clear() and setCurrentIndex() calls are not taken for choices.
    connect(inputs_, &QComboBox::currentIndexChanged, this, [this](int i) { controller_.setInputIndex(i); });
    connect(outputs_, &QComboBox::currentIndexChanged, this, [this](int i) { controller_.setOutputIndex(i); });
    connect(confirm_, &QPushButton::clicked, this, [this] { controller_.confirmClicked(); });
    connect(previous_, &QPushButton::clicked, this, [this] { controller_.previousClicked(); });
    connect(advanced_, &QPushButton::clicked, this, [this] { controller_.advancedClicked(); });
    connect(audioSetup_, &QPushButton::clicked, this, [this] { controller_.audioPreferencesClicked(); });
    connect(cancel, &QPushButton::clicked, this, [this] { controller_.cancelClicked(); });
    connect(quit, &QPushButton::clicked, this, [this] { controller_.quitClicked(); });
    connect(launch_, &QCheckBox::toggled, this, [this](bool on) { controller_.launchChanged(on); });
    // The text the controller returns replaces what was typed, so any correction it makes to the
    // seconds shows in the field at once.
    connect(seconds_, &QLineEdit::editingFinished, this,
            [this] { seconds_->setText(controller_.secondsChanged(seconds_->text())); });
}

// QDialog::reject() is not called, so the dialog does not close here; hiding it is left to the
// controller's cancel handling.
void DeviceDialog::reject() {
    KELMORA_ASSERT_MAIN_THREAD();
    controller_.cancelClicked();
}

void DeviceDialog::refresh() {
    KELMORA_ASSERT_MAIN_THREAD();
    // The blockers last until refresh() returns. The seconds field needs none, since setText()
    // does not emit editingFinished.
    const QSignalBlocker blockIn(inputs_);
    const QSignalBlocker blockOut(outputs_);
    const QSignalBlocker blockLaunch(launch_);
    // Each item carries the device's uid as its data beside the shown name.
    inputs_->clear();
    for (const AudioDevice& d : controller_.inputDevices()) inputs_->addItem(d.name, d.uid);
    inputs_->setCurrentIndex(controller_.inputIndex());
    outputs_->clear();
    for (const AudioDevice& d : controller_.outputDevices()) outputs_->addItem(d.name, d.uid);
    outputs_->setCurrentIndex(controller_.outputIndex());
    inputs_->setEnabled(controller_.inputEnabled());
    // The output pop-up is always enabled; only the input one follows the controller.
    outputs_->setEnabled(true);
    previous_->setEnabled(controller_.previousEnabled());
    confirm_->setText(controller_.confirmTitle());
    status_->setText(controller_.statusText());
    launch_->setChecked(controller_.autoLaunch());
    seconds_->setText(controller_.launchTimeText());
}

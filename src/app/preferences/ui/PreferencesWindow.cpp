/*
 * Builds the Preferences tool window: a tab widget with General, Display and an optional Chat tab.
 * Each tab is a view controller over the shared settings store. The file also holds two small
 * widgets, a colour well and a segmented button row. A tab is filled from the stores when entered
 * and stores its values when left. Leaving General runs a schema check that can refuse, which
 * keeps that tab shown or stops the window from closing. General and Display both check their
 * values as the General part with PreferencesSchema before applying them. They then save the
 * settings and call the optional PreferencesEffects hooks so the console redraws.
 */
#include "app/preferences/ui/PreferencesWindow.h"
#include "app/shell/ui/StandardShortcuts.h"
#include "app/shell/ui/WindowPlacement.h"

#include "app/chat/ui/ChatSettingsViewController.h"

#include "app/shell/ShellInterfaces.h"
#include "core/ColorHelper.h"
#include "core/PreferencesSchema.h"
#include "core/UserSettingsManager.h"
#include "platform/MainThread.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace {

// Applied to a line edit whose value failed the check; markWrong clears it again on the next pass.
const QString kWrongStyle = QStringLiteral("QLineEdit { background: #ffd0d0; border: 2px solid #d00000; }");

// Runs an optional hook. Any std::function in PreferencesEffects, and the close callbacks, may be
// empty.
void call(const std::function<void()>& f) {
    if (f) f();
}

QColor toQColor(const ColorTriple& t) { return QColor::fromRgbF(t.red, t.green, t.blue); }

RgbaColor toRgba(const QColor& c) {
    const QColor rgb = c.toRgb();
    // Alpha is always stored as 1, so any transparency in a chosen colour is dropped.
    return {rgb.redF(), rgb.greenF(), rgb.blueF(), 1.0};
}

// The stretch goes first, so the buttons sit at the right. The buttons are created without a
// parent and get this widget as parent here.
QHBoxLayout* buttonRow(QWidget* parent, const QList<QPushButton*>& buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons) {
        b->setParent(parent);
        row->addWidget(b);
    }
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ColorWell::ColorWell(const QString& title, QWidget* parent) : QPushButton(parent), title_(title) {
    KELMORA_ASSERT_MAIN_THREAD();
    setFixedSize(56, 24);
    setObjectName(title);
    // A cancelled colour dialog returns an invalid colour, which leaves the well unchanged.
    connect(this, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(color_, this, title_);
        if (chosen.isValid()) setColor(chosen);
    });
}

void ColorWell::setColor(const QColor& color) {
    KELMORA_ASSERT_MAIN_THREAD();
    color_ = color;
    // The colour shows as the button's stylesheet background, and its name, such as #ff0000,
    // becomes the tooltip.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid #404040; }").arg(color.name()));
    setToolTip(color.name());
}

SegmentedControl::SegmentedControl(const QStringList& titles, QWidget* parent)
    : QWidget(parent), group_(new QButtonGroup(this)) {
    KELMORA_ASSERT_MAIN_THREAD();
    auto* row = new QHBoxLayout(this);
    // No margins or spacing, so the buttons sit edge to edge as one strip.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Exclusive, so checking one button unchecks the others. Each id equals its position in
    // titles, so a segment number is an index.
    group_->setExclusive(true);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        group_->addButton(b, i);
        row->addWidget(b);
    }
}

int SegmentedControl::selectedSegment() const {
    KELMORA_ASSERT_MAIN_THREAD();
    // checkedId is -1 while no segment is chosen; save() leaves such controls out.
    return group_->checkedId();
}

void SegmentedControl::setSelectedSegment(int segment) {
    KELMORA_ASSERT_MAIN_THREAD();
    // An id with no button does nothing and keeps the previous choice. For example, a stored 5 on
    // a three-segment control changes nothing.
    if (QAbstractButton* b = group_->button(segment)) b->setChecked(true);
}

int SegmentedControl::segmentCount() const {
    KELMORA_ASSERT_MAIN_THREAD();
    return static_cast<int>(group_->buttons().size());
}

QPushButton* SegmentedControl::segment(int i) const {
    KELMORA_ASSERT_MAIN_THREAD();
    return qobject_cast<QPushButton*>(group_->button(i));
}

// ---------------------------------------------------------------------------------------------

UserPrefsViewController::UserPrefsViewController(UserSettingsManager& settings, Alerts& alerts,
                                                 PreferencesEffects effects, QString logFile, QWidget* parent)
    : QWidget(parent), settings_(settings), alerts_(alerts), effects_(std::move(effects)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setObjectName(QStringLiteral("general"));
    // Sets the object name and returns the same widget, so each widget is created and named in one
    // line.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    logPath = named(new QLineEdit(logFile, this), "logPath");
    logPath->setReadOnly(true);
    soloOn = named(new QCheckBox(QStringLiteral("Exclusive solo"), this), "soloOn");
    hardSoloMutesAutoSolo =
        named(new QCheckBox(QStringLiteral("Hard solo mutes auto solo"), this), "hardSoloMutesAutoSolo");
    persistSelectedChannels =
        named(new QCheckBox(QStringLiteral("Keep solos when a snapshot is recalled"), this), "persistSelectedChannels");
    s3532Launch = named(new QCheckBox(QStringLiteral("Scan for 3532 receivers at launch"), this), "s3532Launch");
    // The position of each title is the tag that fill() compares with soundDevicesLaunch and that
    // save() stores.
    const QStringList kinds{QStringLiteral("None"), QStringLiteral("Sound Devices A10"), QStringLiteral("Lectrosonics"),
                            QStringLiteral("Wisycom")};
    for (int tag = 0; tag < kinds.size(); ++tag) {
        auto* r = new QRadioButton(kinds[tag], this);
        r->setObjectName(QStringLiteral("serialKind%1").arg(tag));
        // Not exclusive by themselves: with a stored kind they do not know, none is on.
        r->setAutoExclusive(false);
        // Exclusivity is done by hand: when one button turns on, A10RackChanged turns the others
        // off.
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            if (on) A10RackChanged(r);
        });
        radioButtons << r;
    }
    bypassMIDI = named(new QCheckBox(QStringLiteral("Bypass MIDI"), this), "bypassMIDI");
    bufferLenght = named(new QComboBox(this), "bufferLenght");
    for (int frames : PreferencesSchema::bufferLengths())
        bufferLenght->addItem(QStringLiteral("%1 frames").arg(frames), frames);
    // A stored length the list does not hold leaves the default selected.
    bufferLenght->setCurrentIndex(bufferLenght->findData(128));
    longClickDuration = named(new QLineEdit(this), "longClickDuration");
    // A decimal comma reads as a decimal point, whatever the desktop's language.
    connect(longClickDuration, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Example: typing "0,5" turns the field into "0.5". The cursor goes back to its old
        // position, which the same-length replacement keeps valid.
        if (!text.contains(QLatin1Char(','))) return;
        const int cursor = longClickDuration->cursorPosition();
        longClickDuration->setText(QString(text).replace(QLatin1Char(','), QLatin1Char('.')));
        longClickDuration->setCursorPosition(cursor);
    });
    sensitivity =
        named(new SegmentedControl({QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")}, this),
              "sensitivity");
    lowSensitivity = named(
        new SegmentedControl(
            {QStringLiteral("Off"), QStringLiteral("-6 dB"), QStringLiteral("-24 dB"), QStringLiteral("-30 dB")}, this),
        "lowSensitivity");
    rfThreshold = named(new QLineEdit(this), "rfThreshold");
    batThreshold = named(new QLineEdit(this), "batThreshold");
    batTimeThreshold = named(new QLineEdit(this), "batTimeThreshold");
    noSignal = named(new QLineEdit(this), "noSignal");
    gainMode = named(new SegmentedControl({QStringLiteral("Off"), QStringLiteral("On")}, this), "gainMode");
    klIdentifier = named(new QLineEdit(this), "klIdentifier");
    // The identifier is limited to 64 characters while typing.
    klIdentifier->setMaxLength(64);
    debugTextOn = named(new QCheckBox(QStringLiteral("Debug text"), this), "debugTextOn");
    disableAllWarnings = named(new QCheckBox(QStringLiteral("Disable all warnings"), this), "disableAllWarnings");
    recoverFromRF = named(new QCheckBox(QStringLiteral("RF warning clears when RF recovers"), this), "recoverFromRF");
    logWarnings = named(new QCheckBox(QStringLiteral("Write warnings to the log file"), this), "logWarnings");

    for (QLineEdit* e : {rfThreshold, batThreshold, batTimeThreshold, noSignal, longClickDuration})
        e->setMaximumWidth(80);

    auto* warnings = new QGroupBox(QStringLiteral("Warnings"), this);
    auto* wf = new QFormLayout(warnings);
    wf->addRow(QStringLiteral("RF alert (%):"), rfThreshold);
    wf->addRow(QStringLiteral("Battery threshold (%):"), batThreshold);
    wf->addRow(QStringLiteral("Battery time (minutes):"), batTimeThreshold);
    wf->addRow(QStringLiteral("No signal (dBFS, 0 = off):"), noSignal);
    wf->addRow(QStringLiteral("Sensitivity:"), sensitivity);
    wf->addRow(QStringLiteral("Low frequency:"), lowSensitivity);
    wf->addRow(QStringLiteral("Gain on levels:"), gainMode);
    wf->addRow(disableAllWarnings);
    wf->addRow(recoverFromRF);
    wf->addRow(logWarnings);

    auto* console = new QGroupBox(QStringLiteral("Console"), this);
    auto* cf = new QFormLayout(console);
    cf->addRow(soloOn);
    cf->addRow(hardSoloMutesAutoSolo);
    cf->addRow(persistSelectedChannels);
    cf->addRow(bypassMIDI);
    cf->addRow(QStringLiteral("Buffer length:"), bufferLenght);
    cf->addRow(QStringLiteral("Long click (s):"), longClickDuration);
    cf->addRow(QStringLiteral("Service identifier:"), klIdentifier);
    cf->addRow(debugTextOn);

    auto* serial = new QGroupBox(QStringLiteral("Serial receivers at launch"), this);
    auto* sl = new QVBoxLayout(serial);
    sl->addWidget(s3532Launch);
    for (QRadioButton* r : radioButtons) sl->addWidget(r);

    auto* columns = new QHBoxLayout;
    columns->addWidget(warnings);
    auto* right = new QVBoxLayout;
    right->addWidget(console);
    right->addWidget(serial);
    columns->addLayout(right);

    auto* applyButton = new QPushButton(QStringLiteral("Apply"));
    applyButton->setObjectName(QStringLiteral("apply"));
    auto* saveAndClose = new QPushButton(QStringLiteral("Save and Close"));
    saveAndClose->setObjectName(QStringLiteral("saveAndClose"));
    saveAndClose->setDefault(true);
    // Apply only runs the effect hooks. The fields are checked and stored by save(), which the
    // window calls when this tab is left, closing included.
    connect(applyButton, &QPushButton::clicked, this, &UserPrefsViewController::apply);
    // Save and Close runs the hooks and then closes the window. The window's closeEvent leaves
    // this tab, which runs save(); a refused check keeps the window open.
    connect(saveAndClose, &QPushButton::clicked, this, [this] {
        apply();
        call(close);
    });

    auto* layout = new QVBoxLayout(this);
    auto* logRow = new QFormLayout;
    logRow->addRow(QStringLiteral("Log file:"), logPath);
    layout->addLayout(logRow);
    layout->addLayout(columns);
    layout->addLayout(buttonRow(this, {applyButton, saveAndClose}));
}

// Skips leading spaces, reads an optional sign, then reads digits up to the first other character.
// Text without digits gives 0. Examples: "  42%" gives 42, "-7.5" gives -7, "abc" gives 0.
int UserPrefsViewController::leadingInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text[i].unicode() - '0');
        // Clamps on overflow. Too many digits give INT_MAX, or INT_MIN with a minus sign; the
        // extra 1 makes -value exactly INT_MIN.
        if (value > std::numeric_limits<int>::max()) {
            value = std::numeric_limits<int>::max() + qint64(negative ? 1 : 0);
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

void UserPrefsViewController::fill() {
    KELMORA_ASSERT_MAIN_THREAD();
    soloOn->setChecked(settings_.soloOn());
    hardSoloMutesAutoSolo->setChecked(settings_.hardSoloMutesAutoSolo());
    s3532Launch->setChecked(settings_.s3532Launch());
    // Signals are blocked, so setting a button does not run A10RackChanged. A stored kind with no
    // button, such as 7, leaves all of them off.
    for (int tag = 0; tag < radioButtons.size(); ++tag) {
        QSignalBlocker block(radioButtons[tag]);
        radioButtons[tag]->setChecked(tag == settings_.soundDevicesLaunch());
    }
    bypassMIDI->setChecked(settings_.bypassMIDI());
    persistSelectedChannels->setChecked(settings_.persistSelectedChannels());
    const int item = bufferLenght->findData(settings_.bufferLength());
    // A stored length the box does not list keeps the current item.
    if (item >= 0) bufferLenght->setCurrentIndex(item);
    // Shown with two decimals: 0.5 appears as "0.50".
    longClickDuration->setText(QString::asprintf("%.2f", double(settings_.longClickDuration())));
    sensitivity->setSelectedSegment(settings_.warningSensitivity());
    lowSensitivity->setSelectedSegment(settings_.lowSensitivity());
    rfThreshold->setText(QString::number(settings_.rfThreshold()));
    batThreshold->setText(QString::number(settings_.batThreshold()));
    batTimeThreshold->setText(QString::number(settings_.batTimeThreshold()));
    noSignal->setText(QString::number(settings_.noSignalThreshold()));
    gainMode->setSelectedSegment(settings_.gainMode());
    klIdentifier->setText(settings_.klIdentifier());
    debugTextOn->setChecked(settings_.debugTextOn());
    disableAllWarnings->setChecked(settings_.disableAllWarnings());
    recoverFromRF->setChecked(settings_.rfRecover());
    logWarnings->setChecked(settings_.logWarnings());
    // Clears any red marks left from a refused save.
    markWrong({});
    // From now on, leaving the tab saves it. Before the first fill, leave() skips save(), so empty
    // fields are never checked.
    dataLoaded_ = true;
}

// Unchecks every other serial-kind button with its signals blocked, so this does not recurse. The
// sender stays on, and unchecking the button that is on leaves none on.
void UserPrefsViewController::A10RackChanged(QRadioButton* sender) {
    for (QRadioButton* r : radioButtons) {
        if (r == sender) continue;
        QSignalBlocker block(r);
        r->setChecked(false);
    }
}

// Maps a settings key to its field. Keys without a field, such as checkboxes and segmented
// controls, give null and are neither marked nor focused.
QWidget* UserPrefsViewController::fieldFor(const QString& key) const {
    namespace K = SettingsKey;
    if (key == K::rfThreshold) return rfThreshold;
    if (key == K::batThreshold) return batThreshold;
    if (key == K::batTimeThreshold) return batTimeThreshold;
    if (key == K::noSignalThreshold) return noSignal;
    if (key == K::longClickDuration) return longClickDuration;
    if (key == K::klIdentifier) return klIdentifier;
    if (key == K::bufferLength) return bufferLenght;
    return nullptr;
}

void UserPrefsViewController::markWrong(const QList<PreferencesSchema::Problem>& problems) {
    wrongFields_.clear();
    // Each field's mark and tooltip are reset first, so only the current problems show.
    for (QLineEdit* e : {rfThreshold, batThreshold, batTimeThreshold, noSignal, longClickDuration, klIdentifier}) {
        e->setStyleSheet(QString());
        e->setToolTip(QString());
    }
    // bufferLenght is returned by fieldFor but is no QLineEdit. Its problem is recorded in
    // wrongFields_ without a red mark, though it can still take focus in save().
    for (const PreferencesSchema::Problem& p : problems) {
        wrongFields_ << p.key;
        if (auto* e = qobject_cast<QLineEdit*>(fieldFor(p.key))) {
            e->setStyleSheet(kWrongStyle);
            e->setToolTip(p.message);
        }
    }
}

bool UserPrefsViewController::save() {
    KELMORA_ASSERT_MAIN_THREAD();
    namespace K = SettingsKey;
    QVariantMap values;
    // Numeric fields go through leadingInteger, so "80 %" is stored as 80 and an empty field as 0.
    values.insert(K::rfThreshold, leadingInteger(rfThreshold->text()));
    values.insert(K::batThreshold, leadingInteger(batThreshold->text()));
    values.insert(K::batTimeThreshold, leadingInteger(batTimeThreshold->text()));
    values.insert(K::noSignalThreshold, leadingInteger(noSignal->text()));
    values.insert(K::logWarnings, logWarnings->isChecked());
    values.insert(K::soloOn, soloOn->isChecked());
    values.insert(K::hardSoloMutesAutoSolo, hardSoloMutesAutoSolo->isChecked());
    values.insert(K::s3532Launch, s3532Launch->isChecked());
    // Only the first checked serial-kind button is stored. With none checked, the key is left out
    // of the map.
    for (int tag = 0; tag < radioButtons.size(); ++tag) {
        if (!radioButtons[tag]->isChecked()) continue;
        values.insert(K::soundDevicesLaunch, tag);
        break;
    }
    values.insert(K::debugTextOn, debugTextOn->isChecked());
    values.insert(K::bypassMIDI, bypassMIDI->isChecked());
    values.insert(K::persistSelectedChannels, persistSelectedChannels->isChecked());
    // The decimal value of the field (a comma was already turned into a point); not a number reads as 0.
    bool number = false;
    // The C locale reads only a decimal point, so the result does not depend on the desktop
    // language.
    const double seconds = QLocale::c().toDouble(longClickDuration->text().trimmed(), &number);
    values.insert(K::longClickDuration, number ? seconds : 0.0);
    // Controls with no segment chosen leave their key out instead of storing -1.
    if (sensitivity->selectedSegment() >= 0) values.insert(K::warningSensitivity, sensitivity->selectedSegment());
    if (lowSensitivity->selectedSegment() >= 0) values.insert(K::lowSensitivity, lowSensitivity->selectedSegment());
    if (gainMode->selectedSegment() >= 0) values.insert(K::gainMode, gainMode->selectedSegment());
    values.insert(K::klIdentifier, klIdentifier->text());
    values.insert(K::disableAllWarnings, disableAllWarnings->isChecked());
    values.insert(K::rfRecover, recoverFromRF->isChecked());
    if (bufferLenght->currentIndex() >= 0) values.insert(K::bufferLength, bufferLenght->currentData().toInt());

    // Every field is checked before any is taken over.
    const PreferencesSchema::Check check = PreferencesSchema::checkPart(PreferencesSchema::Part::General, values);
    // Every problem gets marked. The first one picks the field to focus and the message to show,
    // and nothing is applied.
    if (!check.ok()) {
        markWrong(check.problems);
        if (QWidget* first = fieldFor(check.problems.first().key)) first->setFocus();
        alerts_.message(check.problems.first().message);
        return false;
    }
    markWrong({});
    // The old values are kept so the relaunch notices appear only when the value really changed.
    const bool bypassBefore = settings_.bypassMIDI();
    const int bufferBefore = settings_.bufferLength();
    PreferencesSchema::applyGeneral(settings_, *check.general);
    if (settings_.bypassMIDI() != bypassBefore)
        alerts_.message(QStringLiteral("Please relaunch Kelmora after changing MIDI bypass."));
    if (settings_.bufferLength() != bufferBefore)
        alerts_.message(
            QStringLiteral("Please restart Kelmora after changing buffer length to %1.").arg(settings_.bufferLength()));
    QString error;
    // A failed save is reported but does not stop the method. The values stay applied, the effects
    // still run and true is returned.
    if (!settings_.saveSettings(&error))
        alerts_.message(QStringLiteral("The settings could not be saved: %1").arg(error));
    call(effects_.refreshStrips);
    // The master solo follows the solo setting just applied.
    if (effects_.setMasterSoloOn) effects_.setMasterSoloOn(settings_.soloOn());
    // The long-click field shows the clamped value from now on.
    longClickDuration->setText(QString::asprintf("%.2f", double(settings_.longClickDuration())));
    return true;
}

// Reads no fields. Warnings are reset only while all warnings are disabled, and the strips are
// refreshed after settingsChanged.
void UserPrefsViewController::apply() {
    KELMORA_ASSERT_MAIN_THREAD();
    call(effects_.settingsChanged);
    if (settings_.disableAllWarnings()) call(effects_.resetWarnings);
    call(effects_.refreshStrips);
}

// ---------------------------------------------------------------------------------------------

DisplayPreferencesViewController::DisplayPreferencesViewController(UserSettingsManager& settings, ColorHelper& colors,
                                                                   Alerts& alerts, PreferencesEffects effects,
                                                                   QWidget* parent)
    : QWidget(parent), settings_(settings), colors_(colors), alerts_(alerts), effects_(std::move(effects)) {
    KELMORA_ASSERT_MAIN_THREAD();
    setObjectName(QStringLiteral("display"));
    // Each well's title serves as both its object name and the title of its colour dialog.
    audioColor = new ColorWell(QStringLiteral("Audio colour"), this);
    rfColor = new ColorWell(QStringLiteral("RF colour"), this);
    rfAColor = new ColorWell(QStringLiteral("RF A colour"), this);
    rfBColor = new ColorWell(QStringLiteral("RF B colour"), this);
    qlColor = new ColorWell(QStringLiteral("Quality colour"), this);
    channelStripBorderColor = new ColorWell(QStringLiteral("Strip border colour"), this);
    lineThickness = new QComboBox(this);
    lineThickness->setObjectName(QStringLiteral("lineThickness"));
    // The item for width w sits at index w-1; fill() and store() rely on this mapping.
    for (int w = 1; w <= 4; ++w) lineThickness->addItem(QStringLiteral("%1 pt").arg(w));
    channelStripBorderWidth = new QComboBox(this);
    channelStripBorderWidth->setObjectName(QStringLiteral("channelStripBorderWidth"));
    // Again index is width minus one; kBorderWidths sets how many widths are offered.
    for (int w = 1; w <= kBorderWidths; ++w) channelStripBorderWidth->addItem(QStringLiteral("%1 pt").arg(w));
    channelStripBorderWidth->setCurrentIndex(1);  // width 2, the default
    titleShow = new QComboBox(this);
    titleShow->setObjectName(QStringLiteral("titleShow"));
    titleShow->addItems({QStringLiteral("Channel name"), QStringLiteral("Role name"), QStringLiteral("Player name"),
                         QStringLiteral("Receiver name")});
    playerOpacity = new QSlider(Qt::Horizontal, this);
    playerOpacity->setObjectName(QStringLiteral("playerOpacity"));
    playerOpacity->setRange(0, 100);
    playerOpacityText = new QLabel(this);
    playerOpacityText->setObjectName(QStringLiteral("playerOpacityText"));
    // Wide enough for "100 %", so the label keeps its size as the digits change.
    playerOpacityText->setMinimumWidth(playerOpacityText->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
    playerOpacityText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Example: the slider at 35 shows "35 %". It is called once here so the label is not empty
    // before the first change.
    const auto showOpacity = [this](int value) { playerOpacityText->setText(QStringLiteral("%1 %").arg(value)); };
    connect(playerOpacity, &QSlider::valueChanged, this, showOpacity);
    showOpacity(playerOpacity->value());
    flipChannelStripLabels = new QCheckBox(QStringLiteral("Flip strips"), this);
    flipChannelStripLabels->setObjectName(QStringLiteral("flipChannelStripLabels"));

    auto* traces = new QGroupBox(QStringLiteral("Level history"), this);
    auto* tf = new QFormLayout(traces);
    tf->addRow(QStringLiteral("Audio:"), audioColor);
    tf->addRow(QStringLiteral("RF:"), rfColor);
    tf->addRow(QStringLiteral("RF A:"), rfAColor);
    tf->addRow(QStringLiteral("RF B:"), rfBColor);
    tf->addRow(QStringLiteral("Quality:"), qlColor);
    tf->addRow(QStringLiteral("Line thickness:"), lineThickness);

    auto* strips = new QGroupBox(QStringLiteral("Strips"), this);
    auto* sf = new QFormLayout(strips);
    sf->addRow(QStringLiteral("Border colour:"), channelStripBorderColor);
    sf->addRow(QStringLiteral("Border width:"), channelStripBorderWidth);
    sf->addRow(QStringLiteral("Title shows:"), titleShow);
    auto* opacityRow = new QHBoxLayout();
    opacityRow->addWidget(playerOpacity, 1);
    opacityRow->addWidget(playerOpacityText);
    sf->addRow(QStringLiteral("Picture opacity:"), opacityRow);
    sf->addRow(flipChannelStripLabels);

    auto* reset = new QPushButton(QStringLiteral("Reset to Defaults"));
    reset->setObjectName(QStringLiteral("resetToDefaults"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* applyButton = new QPushButton(QStringLiteral("Apply"));
    applyButton->setObjectName(QStringLiteral("apply"));
    auto* saveAndClose = new QPushButton(QStringLiteral("Save and Close"));
    saveAndClose->setObjectName(QStringLiteral("saveAndClose"));
    connect(reset, &QPushButton::clicked, this, &DisplayPreferencesViewController::resetToDefaults);
    // Cancel closes without discarding: the tab's going stores the values all the same.
    connect(cancel, &QPushButton::clicked, this, [this] { call(close); });
    escapeClicks(*cancel);
    // Apply stores everything, picture opacity included, and refreshes the strips.
    connect(applyButton, &QPushButton::clicked, this, [this] { save(); });
    connect(saveAndClose, &QPushButton::clicked, this, [this] {
        // Stores without the opacity, then closes. The close leaves this tab, which runs save(),
        // so the values are stored again with the opacity and the strips refresh.
        store(false);
        call(close);
    });

    auto* columns = new QHBoxLayout;
    columns->addWidget(traces);
    columns->addWidget(strips);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addStretch();
    layout->addLayout(buttonRow(this, {reset, cancel, applyButton, saveAndClose}));
}

void DisplayPreferencesViewController::fill() {
    KELMORA_ASSERT_MAIN_THREAD();
    audioColor->setColor(toQColor(colors_.colorForAudio()));
    rfColor->setColor(toQColor(colors_.colorForRF()));
    rfAColor->setColor(toQColor(colors_.colorForRFA()));
    rfBColor->setColor(toQColor(colors_.colorForRFB()));
    qlColor->setColor(toQColor(colors_.colorForQL()));
    channelStripBorderColor->setColor(toQColor(colors_.colorForChannelStripBorder()));
    // The stored thickness is a float, and the first of 1 to 4 within 0.1 of it is selected. For
    // example, 2.05 selects 2 pt, while 2.5 leaves the selection as it was.
    const float t = colors_.lineThickness();
    for (int n = 1; n <= 4; ++n) {
        if (std::abs(t - float(n)) < 0.1f) {
            lineThickness->setCurrentIndex(n - 1);
            break;
        }
    }
    // A stored value outside the list keeps the current item.
    if (settings_.titleShows() >= 0 && settings_.titleShows() < titleShow->count())
        titleShow->setCurrentIndex(settings_.titleShows());
    // QSlider clamps the value to its range of 0 to 100.
    playerOpacity->setValue(settings_.showImages());
    readFromUserDefaults();
}

void DisplayPreferencesViewController::readFromUserDefaults() {
    KELMORA_ASSERT_MAIN_THREAD();
    const int border = settings_.channelStripBorder();
    // A stored border of 3 selects index 2. Values outside 1 to count keep the current item.
    if (border >= 1 && border <= channelStripBorderWidth->count()) channelStripBorderWidth->setCurrentIndex(border - 1);
    flipChannelStripLabels->setChecked(settings_.flipChannelStrip());
}

bool DisplayPreferencesViewController::store(bool withOpacity) {
    KELMORA_ASSERT_MAIN_THREAD();
    colors_.saveColorForKey(DefaultsKey::colorForAudio, toRgba(audioColor->color()));
    colors_.saveColorForKey(DefaultsKey::colorForRF, toRgba(rfColor->color()));
    colors_.saveColorForKey(DefaultsKey::colorForRFA, toRgba(rfAColor->color()));
    colors_.saveColorForKey(DefaultsKey::colorForRFB, toRgba(rfBColor->color()));
    colors_.saveColorForKey(DefaultsKey::colorForQL, toRgba(qlColor->color()));
    colors_.saveColorForKey(DefaultsKey::colorForChannelStripBorder, toRgba(channelStripBorderColor->color()));
    // The thickness is stored as index+1 in a double, so index 1 stores 2.0.
    settings_.defaults().setValue(DefaultsKey::lineThickness, double(lineThickness->currentIndex() + 1));

    namespace K = SettingsKey;
    // The border width is stored as index+1 and the title choice as the index itself.
    QVariantMap values{{K::channelStripBorder, channelStripBorderWidth->currentIndex() + 1},
                       {K::titleShows, titleShow->currentIndex()},
                       {K::flipChannelStrip, flipChannelStripLabels->isChecked()}};
    // Without withOpacity, the stored showImages stays as it was.
    if (withOpacity) values.insert(K::showImages, playerOpacity->value());
    const PreferencesSchema::Check check = PreferencesSchema::checkPart(PreferencesSchema::Part::General, values);
    // A failing check skips these values without a message, while the colours and thickness above
    // were already written.
    if (check.ok()) PreferencesSchema::applyGeneral(settings_, *check.general);
    // saveSettings() writes the user defaults, the colours with them.
    QString error;
    const bool saved = settings_.saveSettings(&error);
    if (!saved) alerts_.message(QStringLiteral("The settings could not be saved: %1").arg(error));
    // The palette is re-read after the save, so the console draws with the stored colours.
    colors_.updateColors();
    call(effects_.chatButtonsChanged);
    return saved;
}

bool DisplayPreferencesViewController::save() {
    KELMORA_ASSERT_MAIN_THREAD();
    const bool saved = store(true);
    // The strips are refreshed after the store, so they draw with the saved values and the new
    // palette.
    call(effects_.refreshStrips);
    return saved;
}

void DisplayPreferencesViewController::resetToDefaults() {
    KELMORA_ASSERT_MAIN_THREAD();
    UserDefaults& defaults = settings_.defaults();
    // The colour entries and the thickness are removed from the user defaults, not overwritten.
    // The wells are then set to the ColorHelper defaults by hand.
    for (const QString& key :
         {DefaultsKey::colorForAudio, DefaultsKey::colorForRF, DefaultsKey::colorForRFA, DefaultsKey::colorForRFB,
          DefaultsKey::colorForQL, DefaultsKey::lineThickness, DefaultsKey::colorForChannelStripBorder})
        defaults.remove(key);
    colors_.updateColors();
    // Index 0 is 1 pt.
    lineThickness->setCurrentIndex(0);
    audioColor->setColor(toQColor(ColorHelper::kDefaultAudio));
    rfColor->setColor(toQColor(ColorHelper::kDefaultRF));
    rfAColor->setColor(toQColor(ColorHelper::kDefaultRFA));
    rfBColor->setColor(toQColor(ColorHelper::kDefaultRFB));
    qlColor->setColor(toQColor(ColorHelper::kDefaultQL));
    channelStripBorderColor->setColor(toQColor(ColorHelper::kDefaultBorder));
    // Border width 2 and unflipped strips are set in the store, and readFromUserDefaults shows
    // them in the controls. The title choice and picture opacity are left as they are.
    settings_.setChannelStripBorder(2);
    settings_.setFlipChannelStrip(false);
    settings_.setChatMacroCount(8);
    readFromUserDefaults();
}

// ---------------------------------------------------------------------------------------------

SettingsTabViewController::SettingsTabViewController(Collaborators c, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::CustomizeWindowHint),
      c_(std::move(c)) {
    KELMORA_ASSERT_MAIN_THREAD();
    // No stored frame: the window keeps its place for the run.
    new FrameKeeper(*this, nullptr, {});
    setObjectName(QStringLiteral("preferencesWindow"));
    setWindowTitle(QStringLiteral("Preferences"));
    tabs_ = new QTabWidget(this);
    // The tabs are created without parents; addTab reparents them into the tab widget.
    general_ = new UserPrefsViewController(*c_.settings, *c_.alerts, c_.effects, c_.logPath);
    display_ = new DisplayPreferencesViewController(*c_.settings, *c_.colors, *c_.alerts, c_.effects);
    // The Save and Close buttons of both tabs call this, so closing always passes through
    // closeEvent and leave().
    general_->close = [this] { close(); };
    display_->close = [this] { close(); };
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(display_, QStringLiteral("Display"));
    if (c_.chatTab) {
        // The chat tab comes from an optional factory that may return null; without it, the window
        // has two tabs.
        chat_ = c_.chatTab(tabs_);
        if (chat_) {
            tabs_->addTab(chat_, QStringLiteral("Chat"));
            // Its Save and Close closes the window, which takes the shown tab over first.
            if (auto* chat = qobject_cast<ChatSettingsViewController*>(chat_))
                chat->setTabDelegate([this] { close(); });
        }
    }
    // current_ holds the tab last entered. switching_ makes the handler ignore the signal raised
    // by its own switch back.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (switching_ || index == current_) return;
        if (!leave(current_)) {
            // The tab that refuses its values stays shown.
            switching_ = true;
            // Example: leaving General with a wrong field makes save() fail. The tab bar is set
            // back to General, and the signal this raises is ignored through switching_.
            tabs_->setCurrentIndex(current_);
            switching_ = false;
            return;
        }
        // The new tab is filled only after the old one has let go.
        current_ = index;
        enter(index);
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    // Not resizable: the layout decides the size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void SettingsTabViewController::enter(int index) {
    QWidget* tab = tabs_->widget(index);
    if (tab == general_) general_->fill();
    if (tab == display_) display_->fill();
    // The chat tab is told it appears only when isShownTab() is false, so a repeated enter does
    // not run viewWillAppear twice.
    if (auto* chat = qobject_cast<ChatSettingsViewController*>(tab); chat && !chat->isShownTab())
        chat->viewWillAppear();
}

bool SettingsTabViewController::leave(int index) {
    QWidget* tab = tabs_->widget(index);
    // General saves only once fill() has loaded it. A save refused by the check returns false and
    // blocks the switch or the close.
    if (tab == general_) return !general_->dataLoaded() || general_->save();
    if (tab == display_) {
        qInfo("Closing display preferences");
        // The Display tab always lets go; the result of its save is not used here.
        display_->save();
    }
    // The chat tab decides for itself, through viewWillDisappear, whether it may be left.
    if (auto* chat = qobject_cast<ChatSettingsViewController*>(tab)) return chat->viewWillDisappear();
    return true;
}

void SettingsTabViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a show asked for by the program enters the current tab. A spontaneous show from the
    // window system, such as a restore from minimized, does not refill the fields.
    if (!event->spontaneous()) {
        current_ = tabs_->currentIndex();
        enter(current_);
    }
}

void SettingsTabViewController::closeEvent(QCloseEvent* event) {
    // Closing leaves the shown tab first. A refusal, such as General with a wrong value or the
    // chat tab declining, keeps the window open.
    if (!leave(current_)) {
        event->ignore();
        return;
    }
    // The chat tab stores its values when it goes: hidden with the window.
    QWidget::closeEvent(event);
    // settingsChanged runs after every accepted close, once the shown tab has stored its values.
    call(c_.effects.settingsChanged);
}

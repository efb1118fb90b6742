/*
 * Shows a dialog with one exclusive button per client slot and one for the monitor, above a single
 * pop-up of output pairs, and converts between pop-up items and the channel numbers that the slots
 * and the console keep. Clicking a button shows that owner's pair in the pop-up. Choosing an item
 * asks ownerOf whether another owner holds that pair; if none does, the pair is written through
 * ClientOutputPairs, and otherwise the held pair is restored and a red message is shown. Close
 * asks the pairs object to remap the outputs, then accepts the dialog.
 */
#include "app/stations/ui/ClientsDialog.h"

#include "platform/MainThread.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcChatViews)

QStringList clientOutputPairItems(int outputChannels) {
    QStringList items{QStringLiteral("None")};
    for (int k = 1; 2 * k <= outputChannels; ++k) items << QStringLiteral("%1-%2").arg(2 * k - 1).arg(2 * k);
    return items;
}

// A client's audioOutput is the pair's second channel counted from 0, so 1 maps to item 1 (1-2), 3
// maps to item 2 (3-4) and -1 maps to None; going back, item 2 gives 3.
int clientPairItem(int audioOutput) { return audioOutput < 0 ? 0 : audioOutput / 2 + 1; }
int clientAudioOutputForItem(int item) { return item <= 0 ? -1 : 2 * item - 1; }
// The console keeps the pair's first channel instead, so channel 0 is item 1 and channel 2 is item
// 2; going back, item 2 gives 2.
int consolePairItem(int outputChannel) { return outputChannel < 0 ? 0 : outputChannel / 2 + 1; }
int consoleOutputChannelForItem(int item) { return 2 * item - 2; }

namespace {
// Segments 0..3 are client slots, labelled counting from 1, and segment kConsoleSegment is the
// monitor.
QString segmentName(int segment) {
    return segment == ClientsViewController::kConsoleSegment ? QStringLiteral("Monitor")
                                                             : QStringLiteral("Client %1").arg(segment + 1);
}
}  // namespace

ClientsViewController::ClientsViewController(ClientOutputPairs& pairs, QWidget* parent)
    : QDialog(parent), pairs_(pairs) {
    KELMORA_ASSERT_MAIN_THREAD();
    setWindowTitle(QStringLiteral("Client Outputs"));
    setObjectName(QStringLiteral("clientOutputs"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    // Button ids equal segment numbers, so idClicked passes the segment straight to
    // segmentedChanged.
    for (int s = 0; s <= kConsoleSegment; ++s) {
        auto* b = new QPushButton(segmentName(s), this);
        b->setCheckable(true);
        segments_->addButton(b, s);
        row->addWidget(b);
    }
    layout->addLayout(row);
    auto* outputRow = new QHBoxLayout();
    outputRow->addWidget(new QLabel(QStringLiteral("Output pair:"), this));
    output_ = new QComboBox(this);
    output_->addItems(clientOutputPairItems(pairs_.outputChannels()));
    outputRow->addWidget(output_, 1);
    layout->addLayout(outputRow);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);
    message_->setStyleSheet(QStringLiteral("color: rgb(200, 40, 40);"));
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // Opens on the console's pair.
    segments_->button(kConsoleSegment)->setChecked(true);
    showPair(kConsoleSegment);
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { segmentedChanged(id); });
    // activated fires only on the operator's choice, not on the index changes that showPair makes.
    connect(output_, &QComboBox::activated, this, [this](int item) { outputChanged(item); });
    connect(close, &QPushButton::clicked, this, [this] { closeClicked(); });
    resize(460, 150);
}

void ClientsViewController::showPair(int segment) {
    // Signals are blocked while the index is set, so showing a pair never counts as a choice.
    QSignalBlocker block(output_);
    const int item = segment == kConsoleSegment ? consolePairItem(pairs_.outputChannel())
                                                : clientPairItem(pairs_.audioOutput(segment));
    // A held pair beyond the device's outputs has no item and is shown as None.
    output_->setCurrentIndex(item < output_->count() ? item : 0);
}

void ClientsViewController::segmentedChanged(int segment) {
    KELMORA_ASSERT_MAIN_THREAD();
    if (segment < 0 || segment > kConsoleSegment) return;
    // When this is called from code rather than from a click, the button is checked here so that
    // checkedId matches.
    if (segments_->checkedId() != segment) segments_->button(segment)->setChecked(true);
    message_->clear();
    showPair(segment);
    qCInfo(lcChatViews, "Now adjusting %d", segment);
}

QString ClientsViewController::ownerOf(int item, int segment) const {
    // None is never owned, so any number of slots can have no pair.
    if (item <= 0) return {};
    for (int s = 0; s < kConsoleSegment; ++s)
        if (s != segment && clientPairItem(pairs_.audioOutput(s)) == item) return segmentName(s);
    if (segment != kConsoleSegment && consolePairItem(pairs_.outputChannel()) == item)
        return segmentName(kConsoleSegment);
    return {};
}

bool ClientsViewController::outputChanged(int item) {
    KELMORA_ASSERT_MAIN_THREAD();
    const int segment = segments_->checkedId();
    // checkedId is -1 when no button is checked.
    if (segment < 0 || item < 0 || item >= output_->count()) return false;
    qCInfo(lcChatViews, "output %d", 2 * item - 1);
    // The monitor cannot be set to None, so the pop-up goes back to its pair.
    if (segment == kConsoleSegment && item == 0) {
        showPair(segment);
        return false;
    }
    if (const QString owner = ownerOf(item, segment); !owner.isEmpty()) {
        message_->setText(QStringLiteral("Outputs %1 are already used by %2.").arg(output_->itemText(item), owner));
        showPair(segment);
        return false;
    }
    message_->clear();
    if (segment == kConsoleSegment)
        pairs_.setOutputChannel(consoleOutputChannelForItem(item));
    else
        pairs_.setAudioOutput(segment, clientAudioOutputForItem(item));
    // The index only differs when this is called from code; it is set quietly so the pop-up
    // matches the new pair.
    if (output_->currentIndex() != item) {
        QSignalBlocker block(output_);
        output_->setCurrentIndex(item);
    }
    return true;
}

void ClientsViewController::closeClicked() {
    KELMORA_ASSERT_MAIN_THREAD();
    // Client pairs reach the engine's output map only here.
    pairs_.remapOutputs();
    accept();
}

#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

// What the output pair dialog edits: the four client slots' pairs (audioOutput: the second
// device channel of the pair counted from 0, -1 none), the console's monitor pair (its first
// device channel) and the engine's output map.
class ClientOutputPairs {
public:
    virtual ~ClientOutputPairs() = default;
    virtual int outputChannels() const = 0;
    virtual int audioOutput(int slot) const = 0;
    virtual void setAudioOutput(int slot, int audioOutput) = 0;
    virtual int outputChannel() const = 0;
    virtual void setOutputChannel(int channel) = 0;
    // Rebuilds the output map from the slots and the monitor pair and hands it to the engine.
    virtual void remapOutputs() = 0;
};

// Pop-up items of the dialog: "None", then "1-2", "3-4", ... for every whole pair of outputs.
QStringList clientOutputPairItems(int outputChannels);
// Item shown for a client slot's audioOutput, and the audioOutput of an item (item 0: -1).
int clientPairItem(int audioOutput);
int clientAudioOutputForItem(int item);
// Item shown for the console's monitor pair, and the monitor channel of an item k >= 1.
int consolePairItem(int outputChannel);
int consoleOutputChannelForItem(int item);

// The dialog in which the operator gives each client slot, and the console's own monitor, an
// output pair. Client pairs are recorded in the slots and reach the routing when the dialog is
// closed; the console's pair goes to the engine at once. A pair that another owner holds is
// refused.
//
// Thread contract: main thread only.
class ClientsViewController : public QDialog {
public:
    static constexpr int kConsoleSegment = 4;

    explicit ClientsViewController(ClientOutputPairs& pairs, QWidget* parent = nullptr);

    QButtonGroup* segmentedControl() const { return segments_; }
    QComboBox* outputControl() const { return output_; }
    QLabel* messageLabel() const { return message_; }
    int selectedSegment() const { return segments_->checkedId(); }

    void segmentedChanged(int segment);
    // Returns false (and the pop-up shows the held pair again) when another owner has that pair.
    bool outputChanged(int item);
    void closeClicked();

private:
    // The owner that holds the pair of item k other than `segment`, or an empty text.
    QString ownerOf(int item, int segment) const;
    void showPair(int segment);

    ClientOutputPairs& pairs_;
    QButtonGroup* segments_ = nullptr;
    QComboBox* output_ = nullptr;
    QLabel* message_ = nullptr;
};

#pragma once

#include "app/strips/StripListEdits.h"
#include "app/strips/ui/StripListModel.h"

#include <QList>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class StripListDelegate;
class UserDefaults;

// The strip table: rows dragged between other rows are handed to a drop handler, whose answer
// decides whether the drop is taken. A drop onto a row is not offered.
class StripTableView : public QTableView {
    Q_OBJECT
public:
    explicit StripTableView(QWidget* parent = nullptr);
    void setDropHandler(std::function<bool(const QList<int>& rows, int dropRow)> handler) {
        dropHandler_ = std::move(handler);
    }
    // The row a drop at that point (viewport coordinates) goes above: the row under it, or the
    // next one when the point lies in the lower half; the row count below the last row.
    int dropRowAt(const QPoint& point) const;
    // What a drop of those rows above dropRow does.
    bool dropRows(const QList<int>& rows, int dropRow);
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    std::function<bool(const QList<int>&, int)> dropHandler_;
    // The rows of the drag in progress.
    QList<int> sourceRows_;
};

// The strip list editor: the table of every strip of a layout (the console's or a client
// slot's), the segmented control between the five layouts, the output pair, the client name, the
// gain field, the memory label and the buttons that add, remove, patch, unpatch, copy the layout
// and close. The buttons only announce themselves (the signals below): the operations behind
// them are the strip list edits', joined by the application. The window has no close button;
// closeWindow() is the only way out.
//
// While shown, every connected station knows the strips are being edited ("OpenedEditing",
// then "ClosedEditing" when the window goes), and the window's frame is kept under
// "channelWindowAutoSave7".
//
// Thread contract: main thread only.
class ChannelStripViewController : public QWidget, public StripListEditorView, public TextPrompt {
    Q_OBJECT
public:
    struct Collaborators {
        // Where the frame is kept (not kept when unset).
        UserDefaults* defaults = nullptr;
        // A message to every connected station (nothing when unset).
        std::function<void(const QVariantMap&)> sendToEveryone;
    };

    ChannelStripViewController(StripListSources sources, Collaborators collaborators, QWidget* parent = nullptr);
    ~ChannelStripViewController() override;

    StripListModel& model() const { return *model_; }
    StripTableView* tableView() const { return table_; }
    StripListDelegate* delegate() const { return delegate_; }
    QButtonGroup* segmentedControl() const { return segments_; }
    QComboBox* outputControl() const { return output_; }
    QLineEdit* gainField() const { return gainField_; }
    QLineEdit* clientNameField() const { return clientNameField_; }
    QLabel* clientNameLabel() const { return clientNameLabel_; }
    QLabel* memoryLabel() const { return memoryLabel_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* addManyButton() const { return addMany_; }
    QPushButton* removeButton() const { return remove_; }
    QPushButton* patchButton() const { return patch_; }
    QPushButton* unpatchButton() const { return unpatch_; }
    QPushButton* layoutButton() const { return layout_; }
    QPushButton* closeButton() const { return close_; }

    // What the strip list edits drive.
    void reloadTable() override;
    QList<int> selectedRows() const override;
    void setSelectedRows(const QList<int>& rows) override;
    int segment() const override;
    void closeWindow() override;
    // A question with an empty 200 x 24 text field that has the keyboard focus, and the buttons
    // "Ok" and "Cancel"; nothing on "Cancel".
    std::optional<QString> askText(const QString& question) override;

    // A drop of rows between others: the handler moves them (false: nothing moved).
    void setDropHandler(std::function<bool(const QList<int>& rows, int dropRow)> handler);

    // The segmented control's choice, the output pop-up's, the gain field's set action and the
    // end of editing of the client name, as the operator makes them.
    void segmentedChanged(int segment);
    bool outputChanged(int item);
    void setGains();
    void clientNameEdited();
    // A check-box click on that row of a switch column: all selected rows change together.
    void checkClicked(int row, int column);
    // The texts of the segments, the memory label.
    void updateClientNames();
    void updateMemoryLabel();

signals:
    void addRequested();
    void addManyRequested();
    void removeRequested();
    void patchRequested();
    void unpatchRequested();
    void copyLayoutRequested();
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Collaborators c_;
    StripListModel* model_ = nullptr;
    StripTableView* table_ = nullptr;
    StripListDelegate* delegate_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    QComboBox* output_ = nullptr;
    QLineEdit* gainField_ = nullptr;
    QLineEdit* clientNameField_ = nullptr;
    QLabel* clientNameLabel_ = nullptr;
    QLabel* memoryLabel_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* addMany_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* patch_ = nullptr;
    QPushButton* unpatch_ = nullptr;
    QPushButton* layout_ = nullptr;
    QPushButton* close_ = nullptr;
    bool closing_ = false;
    bool shown_ = false;

    void showColumns();
    void showOutput();
    void send(const QString& command);
    // After a name, pan or gain edit: the next row alone becomes the selection.
    void afterTextEdit(int row);
};

#pragma once

#include "receivers/WirelessListController.h"

#include <QWidget>

#include <functional>

class QLabel;
class QTableView;
class WirelessManager;

// The receiver IP list window: the list table (address, receiver family pop-up, ping), buttons to
// add and remove rows, load and save IP list files, import a CSV, and close (which stores the list
// and starts a discovery pass). A line under the table tells the result of each file command.
class WirelessListWindow : public QWidget {
    Q_OBJECT
public:
    // The file choosers; each returns the chosen path or an empty text. Tests put their own in.
    struct FileChoosers {
        std::function<QString(QWidget*)> saveList;
        std::function<QString(QWidget*)> openList;
        std::function<QString(QWidget*)> openCsv;
    };

    explicit WirelessListWindow(WirelessManager& registry, UserDefaults* defaults = nullptr,
                                WirelessListController::Pinger pinger = {}, FileChoosers choosers = {},
                                QWidget* parent = nullptr);
    ~WirelessListWindow() override;

    WirelessListController& controller() { return controller_; }
    QTableView* table() const { return table_; }
    QString statusLine() const;

    void addClicked();
    void removeClicked();
    void closeClicked();
    void saveAsClicked();
    void loadClicked();
    void importFromCsvClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void report(const QString& line);

    WirelessListController controller_;
    FileChoosers choosers_;
    QTableView* table_ = nullptr;
    QLabel* status_ = nullptr;
};

// Opens the receiver IP list window of the console (one at a time; raised when already open).
// The application menu calls this.
void openWirelessListWindow(QWidget* parent = nullptr);

#pragma once

#include "receivers/IPListModel.h"

#include <QObject>
#include <QTimer>

#include <functional>

class UserDefaults;
class WirelessManager;

// What the receiver IP list window does, without the window: the table model over the registry's
// list, pinging one row every 0.1 s (and every new or edited address at once), the IP list file
// and CSV commands, and closing (the list stored under "UserIPS", a discovery pass at once).
// Commands answer with a line for the operator.
//
// Thread contract: main thread only.
class WirelessListController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPingIntervalMs = 100;
    // Sends one echo request; the answer comes back through pingResult().
    using Pinger = std::function<void(const QString& address)>;

    // `defaults` null: the store the registry reads the list from. `pinger` empty: ICMP echo.
    explicit WirelessListController(WirelessManager& registry, UserDefaults* defaults = nullptr, Pinger pinger = {},
                                    QObject* parent = nullptr);
    ~WirelessListController() override;

    IPListModel& model() { return model_; }

    // The window is shown: pinging starts with the first row. Hidden: pinging stops for good.
    void shown();
    void hidden();
    bool isPinging() const { return pingTimer_.isActive(); }
    void pingNext();
    void pingResult(const QString& address, bool answered);

    void addClicked();
    void removeRows(const QList<int>& rows);
    // Stores the list under "UserIPS", writes the defaults out and runs a discovery pass. Returns
    // an error line when the defaults could not be written (the list is still in use).
    QString closeClicked();
    QString saveAs(QString path);
    QString load(const QString& path);
    QString importCsv(const QString& path);

signals:
    // An echo request went out (tests watch the ping order).
    void pinged(const QString& address);

private:
    void ping(const QString& address);

    WirelessManager& registry_;
    UserDefaults* defaults_;
    Pinger pinger_;
    IPListModel model_;
    QTimer pingTimer_;
    int counter_ = 0;
    bool killing_ = false;
};

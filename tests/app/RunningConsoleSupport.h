#pragma once
// What the tests that start the whole console share: alerts that answer the first button (or the
// one chosen) and keep every text, finding a device of the device dialog's lists by its UID, a click as the pointer
// makes it, the JACK device "mics" on a private JACK server, and the start on that device as the
// operator makes it in the device dialog.

#include "JackServer.h"
#include "JackTestDevice.h"
#include "TestSupport.h"
#include "app/Console.h"
#include "app/shell/ShellInterfaces.h"
#include "app/shell/ui/DeviceDialog.h"
#include "app/shell/ui/KelmoraApplication.h"
#include "audio/ORVAudioEngine.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace kelmora::test {

struct AnsweringAlerts : Alerts {
    QStringList messages;
    // The button every question is answered with.
    int answer = 0;
    void message(const QString& text) override { messages << text; }
    int ask(const QString& text, const QString&, const QStringList&) override {
        messages << text;
        return answer;
    }
};

inline int indexOfUID(const QComboBox* box, const QString& uid) {
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toString() == uid) return i;
    }
    return -1;
}

// A short press and release of the left button in the middle of the widget, as the pointer makes
// them.
inline void clickCentre(QWidget& widget) {
    const QPointF centre(widget.width() / 2.0, widget.height() / 2.0);
    const QPointF global = widget.mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

// A network of the test's own, a private dummy JACK server and the JACK device "mics" on it. The
// console binds its fixed ports (client link, OSC): in a network of the test's own, no other
// console on the machine can hold them.
struct MicsOnJack {
    JackServer server;
    std::unique_ptr<JackTestDevice> mics;

    ::testing::AssertionResult start(int inputs = 2, int outputs = 2) {
        const QString network = enterPrivateNetwork();
        if (!network.isEmpty()) return ::testing::AssertionFailure() << network.toStdString();
        if (!server.start({48000, 128, 2, 2}))
            return ::testing::AssertionFailure() << server.errorString().toStdString();
        mics = std::make_unique<JackTestDevice>("mics", inputs, outputs);
        if (!mics->isOpen()) return ::testing::AssertionFailure() << "the JACK device \"mics\" did not open";
        return ::testing::AssertionSuccess();
    }
};

// Chooses the JACK device "mics" for input and output in the device dialog.
inline void chooseMics(DeviceDialog& dialog) {
    dialog.inputDevices()->setCurrentIndex(indexOfUID(dialog.inputDevices(), "mics"));
    dialog.outputDevices()->setCurrentIndex(indexOfUID(dialog.outputDevices(), "mics"));
}

// Which button of the device dialog starts the console.
enum class StartWith { Confirm, PreviousShow };

// Chooses "mics" in the device dialog of the shown console, confirms it (or opens the previous
// show file with it) and waits until the engine listens. A failure names what the alerts said.
inline ::testing::AssertionResult startOnMics(KelmoraApplication& app, const QStringList& alertTexts,
                                              StartWith with = StartWith::Confirm) {
    DeviceDialog* dialog = app.deviceDialog();
    if (!dialog) return ::testing::AssertionFailure() << "no device dialog";
    chooseMics(*dialog);
    QPushButton* button = with == StartWith::PreviousShow ? dialog->previousButton() : dialog->confirmButton();
    if (!button->isEnabled())
        return ::testing::AssertionFailure() << "\"" << button->text().toStdString() << "\" is not enabled";
    button->click();
    if (!waitUntil([&] { return app.console().engine().isListening(); }))
        return ::testing::AssertionFailure() << "the engine does not listen\n" << alertTexts.join("\n").toStdString();
    return ::testing::AssertionSuccess();
}

// The whole console on "mics" with alerts that answer the first button. Made and shown, its device
// dialog is up; started, its engine listens.
struct RunningConsole {
    MicsOnJack jack;
    AnsweringAlerts alerts;
    std::unique_ptr<KelmoraApplication> app;

    ::testing::AssertionResult show(KelmoraApplication::Options options = {}) {
        if (auto started = jack.start(); !started) return started;
        options.alerts = &alerts;
        app = std::make_unique<KelmoraApplication>(options);
        app->show();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult start(KelmoraApplication::Options options = {}) {
        if (auto shown = show(options); !shown) return shown;
        return startOnMics(*app, alerts.messages);
    }
};

}  // namespace kelmora::test

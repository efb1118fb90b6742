#pragma once
// What the tests that start the whole console share: alerts that answer the first button and keep
// every text, and finding a device of the device dialog's lists by its UID.

#include "app/ShellInterfaces.h"

#include <QComboBox>
#include <QStringList>

namespace kelmora::test {

struct AnsweringAlerts : Alerts {
    QStringList messages;
    void message(const QString& text) override { messages << text; }
    int ask(const QString& text, const QString&, const QStringList&) override {
        messages << text;
        return 0;
    }
};

inline int indexOfUID(const QComboBox* box, const QString& uid) {
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i).toString() == uid) return i;
    }
    return -1;
}

}  // namespace kelmora::test

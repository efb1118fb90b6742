// The crash-report question after a crashed run: what the operator types travels in the in-memory
// log only when longer than 3 characters; the report is kept with its attachment, atomically; a
// declined report goes; a report that cannot be kept stays, with an alert. And the dialog itself.

#include "ShellFakes.h"
#include "app/shell/CrashReportConfirmation.h"
#include "app/shell/ui/CrashReportDialog.h"
#include "core/FileLogger.h"
#include "platform/CrashMarker.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace shelltest;

namespace {

struct ScriptedPrompt : CrashReportPrompt {
    std::optional<QString> answer;
    QString asked;
    std::optional<QString> ask(const QString& message) override {
        asked = message;
        return answer;
    }
};

void writeBacktrace(const QString& folder) {
    QDir().mkpath(folder);
    QFile file(folder + "/crash-report.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Kelmora ended on signal 06\nframe 1\n");
}

QStringList reports(const CrashMarker& marker) { return QDir(marker.reportsFolder()).entryList(QDir::Files); }

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

TEST(CrashReport, TheOperatorsTextTravelsWhenLongerThanThreeCharacters) {
    struct Case {
        std::optional<QString> answer;
        bool kept;
        bool textInLog;
    };
    const QList<Case> cases{{std::nullopt, false, false},
                            {QStringLiteral("abc"), true, false},
                            {QStringLiteral("it froze on recall"), true, true}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        CrashMarker marker(dir.path());
        writeBacktrace(dir.path());
        FileLogger::sharedInstance().setLogString(QStringLiteral("earlier line\n"));
        ScriptedPrompt prompt;
        prompt.answer = c.answer;
        Log log;
        ScriptedAlerts alerts(log);
        EXPECT_EQ(CrashReportConfirmation::confirm(marker, prompt, alerts, FileLogger::sharedInstance()), c.kept);
        // The question says where the report is kept: the folder it lands in.
        EXPECT_TRUE(prompt.asked.contains("kept on this computer, in " + marker.reportsFolder() + ";"))
            << prompt.asked.toStdString();
        EXPECT_TRUE(prompt.asked.contains("nothing is sent anywhere"));
        EXPECT_EQ(prompt.asked, CrashReportConfirmation::message(QDir(dir.path()).filePath("reports")));
        EXPECT_TRUE(marker.lastReport().isEmpty());  // the backtrace went, kept or declined
        EXPECT_TRUE(alerts.messages.isEmpty());
        const QStringList kept = reports(marker);
        ASSERT_EQ(kept.size(), c.kept ? 1 : 0);
        if (!c.kept) continue;
        const QString text = readAll(marker.reportsFolder() + "/" + kept.front());
        EXPECT_TRUE(text.startsWith("Kelmora ended on signal 06")) << text.toStdString();
        EXPECT_TRUE(text.contains("--- LokiTeksti.txt ---\n"));
        EXPECT_TRUE(text.contains("earlier line"));
        EXPECT_EQ(text.contains(*c.answer), c.textInLog) << text.toStdString();
        EXPECT_EQ(FileLogger::sharedInstance().logString().contains(*c.answer), c.textInLog);
    }
}

TEST(CrashReport, AReportThatCannotBeKeptStaysWithAnAlert) {
    QTemporaryDir dir;
    // The reports folder lies under a regular file: no write can succeed, for root too.
    QFile blocker(dir.path() + "/state");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CrashMarker marker(dir.path() + "/state");
    ScriptedPrompt prompt;
    prompt.answer = QStringLiteral("details");
    Log log;
    ScriptedAlerts alerts(log);
    EXPECT_FALSE(CrashReportConfirmation::confirm(marker, prompt, alerts, FileLogger::sharedInstance()));
    ASSERT_EQ(alerts.messages.size(), 1);
    EXPECT_TRUE(alerts.messages.front().startsWith("The crash report could not be kept."));

    // With a folder that works, the backtrace is still there to keep.
    QTemporaryDir good;
    CrashMarker marker2(good.path());
    writeBacktrace(good.path());
    QFile reportsFile(good.path() + "/reports");  // a file where the reports folder goes
    ASSERT_TRUE(reportsFile.open(QIODevice::WriteOnly));
    reportsFile.close();
    EXPECT_FALSE(CrashReportConfirmation::confirm(marker2, prompt, alerts, FileLogger::sharedInstance()));
    EXPECT_FALSE(marker2.lastReport().isEmpty());
}

TEST(CrashReport, DialogAsksWithATextFieldAndTwoButtonsNoneSaysSend) {
    const QString question = CrashReportConfirmation::message("/home/crew/.local/state/kelmora/reports");
    CrashReportDialog dialog;
    dialog.prepare(question);
    dialog.show();
    dialog.activateWindow();
    EXPECT_EQ(dialog.message()->text(), question);
    EXPECT_EQ(dialog.details()->size(), QSize(400, 200));
    EXPECT_EQ(dialog.focusWidget(), dialog.details());
    EXPECT_EQ(dialog.keepButton()->text(), "Keep report");
    EXPECT_EQ(dialog.discardButton()->text(), "Don't keep");
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        EXPECT_FALSE(button->text().contains("send", Qt::CaseInsensitive)) << button->text().toStdString();
    dialog.details()->setPlainText("It froze when I recalled a snapshot.");
    QDir().mkpath(KELMORA_BINARY_DIR "/artifacts/app");
    EXPECT_TRUE(dialog.grab().save(KELMORA_BINARY_DIR "/artifacts/app/crash-report-dialog.png"));
    dialog.keepButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.prepare(question);  // asked again, the field starts empty
    EXPECT_TRUE(dialog.details()->toPlainText().isEmpty());
    dialog.discardButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

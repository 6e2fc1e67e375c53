// The schedule manager's list over the schedule archive as the daemon
// leaves it: present, absent, or unreadable.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/TempRoot.h"
#include "KavoraMonitor/Scheduler/KVSchedulerWindow.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "KavoraMonitor/Scheduler/KavoraSchedulerController.h"
#include "KavoraMonitor/Shell/KVScheduleProgressWindow.h"
#include "KavoraMonitor/Scheduler/KVScheduleSettingsPanel.h"
#include "KavoraMonitor/Shell/KVStatusPopup.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QLabel>
#include <QTableWidget>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimeEdit>
#include <gtest/gtest.h>

using kavora::monitor::KavoraSchedulerController;

namespace {

// Fills in what the tests read back from a row: kDaily becomes the text in the frequency column,
// and the status number decides the status text, 0 reading "Waiting" and 1 "In progress". The
// username joins the account and ": alice", so job("acc", 0) belongs to "acc: alice", the same
// string the cut-off test passes to setOwner. The account alone goes into the Kavora user name, by
// which the selection test tells two jobs apart.
KavoraScheduleItem job(const QString &account, int status)
{
    KavoraScheduleItem item;
    item.setFrequency(KavoraScheduleItem::kDaily);
    item.setScheduleTime(QDateTime(QDate(2026, 3, 2), QTime(9, 30)));
    item.setUsername(account + QStringLiteral(": alice"));
    item.setKavoraUserName(account);
    item.setProfileName(QStringLiteral("alice"));
    item.setStatus(status);
    return item;
}

// An archive holding one waiting job of account "acc".
QString archiveWithOneJob(const AppTestEnvironment &env)
{
    const QString path = env.root.filePath(QStringLiteral("SchedulerSettings.plist"));
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot compile
    // in a function that returns a QString. A failed write is reported, but the path is still
    // returned.
    EXPECT_TRUE(KavoraScheduleArchive::write(path, {job(QStringLiteral("acc"), 0)}));
    return path;
}

// Each case puts the archive into one state before the controller and window exist, then reads it
// once and compares the row count, the empty-state label and two toolbar items.
TEST(MonitorSchedulerWindow, TheListSaysWhetherTheArchiveIsEmptyMissingOrUnreadable)
{
    struct Case
    {
        const char *name;
        // Returns nothing, so the lambdas can use ASSERT_TRUE. A failure there leaves only the
        // lambda; the test body carries on with whatever was prepared.
        std::function<void(const QString &path)> prepare;
        int rows;
        const char *message; // the start of the empty-state text, when rows is 0
    };
    // A missing archive and one with no jobs must give the same text, since having no file yet is
    // an ordinary state. Only a file that exists and cannot be parsed gets the other message.
    const QList<Case> cases = {
        {"missing", [](const QString &) {}, 0, "No scheduled jobs yet."},
        {"empty", [](const QString &path) { ASSERT_TRUE(KavoraScheduleArchive::write(path, {})); }, 0,
         "No scheduled jobs yet."},
        {"unreadable",
         [](const QString &path) {
             // The file is closed when the lambda returns, which flushes the text to disk before
             // the controller is built on the same path.
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("not an archive");
         },
         0, "The list of scheduled jobs could not be read."},
        {"two jobs",
         [](const QString &path) {
             // The jobs differ in both account and status, and no owner is set on the window, so
             // two rows also show that neither value keeps a job out of the list.
             ASSERT_TRUE(KavoraScheduleArchive::write(path, {job(QStringLiteral("acc"), 0), job(QStringLiteral("other"), 3)}));
         },
         2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppTestEnvironment env;
        const QString path = env.root.filePath(QStringLiteral("SchedulerSettings.plist"));
        c.prepare(path);
        // The controller is declared before the window that works on it, so it is destroyed after
        // the window. Keep this order in the other tests too.
        KavoraSchedulerController scheduler(path);
        KVSchedulerWindow window(scheduler);
        window.ReloadSchedules();
        EXPECT_EQ(window.schedulerSummaryTV->rowCount(), c.rows);
        // isVisibleTo asks whether the label would show if the window did. The window is never
        // shown here, so isVisible would be false in every case.
        EXPECT_EQ(window.mEmptyLabel->isVisibleTo(&window), c.rows == 0);
        if (c.rows == 0)
            EXPECT_TRUE(window.mEmptyLabel->text().startsWith(QLatin1String(c.message))) << qPrintable(window.mEmptyLabel->text());
        // Checked for the case with two rows as well: a filled list alone must not enable the
        // start, as reloading selects nothing by itself.
        EXPECT_FALSE(window.mImmediateItem->isEnabled()) << "nothing is selected";
        EXPECT_FALSE(window.mStopTransferItem->isEnabled()) << "no job runs";
    }
}

// The Devar Ereze state the monitor keeps for the manager: its first line
// above the list at each reading, the whole text as the tool tip, nothing
// while the file is missing or empty.
TEST(MonitorSchedulerWindow, TheSyncStateShowsWhileItsFileHoldsOne)
{
    AppTestEnvironment env;
    KavoraSchedulerController scheduler(archiveWithOneJob(env));
    KVSchedulerWindow window(scheduler);
    const QString path = env.root.filePath(QStringLiteral("SyncStatusMessage.txt"));
    // The path is handed over before anything exists there. The same window then follows the file
    // through absent, filled, empty and removed, with one ReloadSchedules for each state.
    window.setSyncStatusFile(path);
    window.ReloadSchedules();
    EXPECT_FALSE(window.syncStatusText->isVisibleTo(&window)) << "no file";

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Syncing 3 files\nreport.pdf");
    // Closing flushes the buffered text; without it the reload could still find an empty file.
    file.close();
    window.ReloadSchedules();
    EXPECT_TRUE(window.syncStatusText->isVisibleTo(&window));
    // The text is cut at the first line break and gets the "Devar Ereze: " prefix, while the tool
    // tip keeps both lines without the prefix. So "report.pdf" is found only in the tool tip.
    EXPECT_EQ(window.syncStatusText->text(), QStringLiteral("Devar Ereze: Syncing 3 files"));
    EXPECT_EQ(window.syncStatusText->toolTip(), QStringLiteral("Syncing 3 files\nreport.pdf"));

    // Opening with Truncate and closing without a write leaves a file of zero bytes. That is a
    // different state from the removal further down, and both must hide the text.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.close();
    window.ReloadSchedules();
    EXPECT_FALSE(window.syncStatusText->isVisibleTo(&window)) << "an empty file";
    ASSERT_TRUE(QFile::remove(path));
    window.ReloadSchedules();
    EXPECT_FALSE(window.syncStatusText->isVisibleTo(&window)) << "sync stopped";
}

// Selection survives a reload; a running job blocks starting another and
// enables the stop.
TEST(MonitorSchedulerWindow, TheToolbarFollowsTheSelectionAndTheRunningJob)
{
    AppTestEnvironment env;
    const QString path = env.root.filePath(QStringLiteral("SchedulerSettings.plist"));
    // Both jobs wait at first, so the start depends on the selection alone. Rows follow the order
    // of the archive: "acc" is row 0 and "other" is row 1.
    ASSERT_TRUE(KavoraScheduleArchive::write(path, {job(QStringLiteral("acc"), 0), job(QStringLiteral("other"), 0)}));
    KavoraSchedulerController scheduler(path);
    KVSchedulerWindow window(scheduler);
    window.ReloadSchedules();
    // The second row is chosen on purpose: if a reload fell back to the first row, the check on
    // the user name below would find "acc" and fail.
    window.schedulerSummaryTV->selectRow(1);
    EXPECT_TRUE(window.mImmediateItem->isEnabled());
    EXPECT_FALSE(window.mStopTransferItem->isEnabled());

    // Rewrites the file under the open window, as happens when a job starts elsewhere. Only the
    // status of "acc" goes from 0 to 1; the selected job keeps its 0.
    ASSERT_TRUE(KavoraScheduleArchive::write(path, {job(QStringLiteral("acc"), 1), job(QStringLiteral("other"), 0)}));
    window.ReloadSchedules();
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(window.selectedSchedule().has_value());
    EXPECT_EQ(window.selectedSchedule()->kavoraUserName(), QStringLiteral("other"));
    // The selected job is itself still waiting, so it is the other job's run that disables the
    // start. The stop is enabled although the running job is not the selected one.
    EXPECT_FALSE(window.mImmediateItem->isEnabled());
    EXPECT_TRUE(window.mStopTransferItem->isEnabled());
    EXPECT_EQ(window.schedulerSummaryTV->item(0, 4)->text(), QStringLiteral("In progress"));
    EXPECT_EQ(window.schedulerSummaryTV->item(1, 4)->text(), QStringLiteral("Waiting"));
}

} // namespace

namespace {

// Across a day and a half of minutes: always an evening minute, never a
// past one, and at most a day ahead; the same minute always gives the same.
TEST(MonitorSchedulerWindow, ANewJobStartsAtAnEveningMinuteStillToCome)
{
    // Midnight is the start so that the samples cover the hours before the evening, the evening
    // itself and the following morning.
    const QDateTime start(QDate(2026, 12, 16), QTime(0, 0));
    QSet<int> hours;
    // 36 * 60 is 2160 minutes, and steps of 7 give 309 samples, the last at minute 2156, which is
    // 11:56 on the second day. As 7 does not divide 60, the samples fall on different minutes from
    // hour to hour.
    for (int minute = 0; minute < 36 * 60; minute += 7) {
        // The 13 seconds keep the sample off a whole minute. At 18:05:13 an answer of 18:05:00
        // would already be past, so the function has to give 18:06:00 or later, or go to the next
        // evening.
        const QDateTime now = start.addSecs(minute * 60 + 13);
        const QDateTime at = KavoraSchedulerController::recommendedCalendarDateForSchedule(now);
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        EXPECT_GE(at.time().hour(), 18);
        // Together with the hour check this allows 18:01 to 23:59 and rules out the full hour
        // itself.
        EXPECT_GE(at.time().minute(), 1);
        EXPECT_EQ(at.time().second(), 0);
        EXPECT_GE(at, now);
        EXPECT_LT(now.secsTo(at), 24 * 3600);
        EXPECT_EQ(KavoraSchedulerController::recommendedCalendarDateForSchedule(now), at);
        hours.insert(at.time().hour());
    }
    // Every check inside the loop would also pass for a function that always chose the same hour;
    // this one would not.
    EXPECT_GT(hours.size(), 1) << "the evening is spread over more than one hour";
}

} // namespace

namespace {

// A cut-off switched on in the panel ends scheduled backups early, so the
// save asks first: OK saves it, Cancel saves with the cut-off off and its
// time back at 05:00; a cut-off already kept is not asked about again.
TEST(MonitorSchedulerWindow, ANewCutoffIsConfirmedBeforeItIsSaved)
{
    AppTestEnvironment env;
    KavoraSchedulerController scheduler(archiveWithOneJob(env));
    const struct {
        const char *what;
        // For an empty map, value("Enabled") is an invalid QVariant and toBool gives false, so the
        // first two cases count as having no cut-off yet.
        QVariantMap kept;
        QMessageBox::StandardButton answer; // NoButton: not asked
        bool savedOn;
    } cases[] = {
        {"confirmed", {}, QMessageBox::Ok, true},
        {"cancelled", {}, QMessageBox::Cancel, false},
        {"the kept cut-off", {{QStringLiteral("Enabled"), true}, {QStringLiteral("Time"), QDateTime(QDate(2026, 3, 2), QTime(6, 0)).toSecsSinceEpoch()}},
         QMessageBox::NoButton, true},
    };
    for (const auto &c : cases) {
        // Each case gets a new window, so neither the panel's values nor an open question carry
        // over. The controller and its archive are shared.
        KVSchedulerWindow window(scheduler);
        window.setOwner(QStringLiteral("acc: alice"));
        window.setCutoffs({{QStringLiteral("0"), c.kept}});
        window.ReloadSchedules();
        window.schedulerSummaryTV->selectRow(0);
        // Collects every emitted result instead of only the last, so a save before the answer and
        // a second save after it would both show in the size.
        QList<KVScheduleSettingsPanel::Result> saved;
        QObject::connect(&window, &KVSchedulerWindow::settingsSaveRequested,
                         [&saved](const KVScheduleSettingsPanel::Result &result) { saved.append(result); });
        if (!c.kept.value(QStringLiteral("Enabled")).toBool())
            window.mSettingsPanel->enableCutoffForScheduleJobPreferenceButton->setChecked(true);
        // The kept case holds 06:00 as well, so there this changes nothing and the cut-off stays
        // the one already agreed to. In the other two cases it is the time the question has to
        // name.
        window.mSettingsPanel->cutoffTime->setTime(QTime(6, 0));
        // click() does nothing on a disabled button. Enabling it by hand makes the click count in
        // the kept case too, where no setting was altered.
        window.SaveSettingsButton->setEnabled(true);
        window.SaveSettingsButton->click();
        // The search runs after click() has returned, so the question must be opened without
        // blocking. A nested exec() would hold the test here with nobody to answer it.
        auto *question = window.findChild<QMessageBox *>(QStringLiteral("cutoffQuestion"));
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_EQ(question, nullptr) << c.what;
        } else {
            ASSERT_NE(question, nullptr) << c.what;
            // The wording of the time depends on the locale, so the form with AM is accepted
            // beside the plain one.
            EXPECT_TRUE(question->text().startsWith(QLatin1String("You have set '06:00:00' as the cut-off time")) ||
                        question->text().startsWith(QLatin1String("You have set '06:00:00 AM' as the cut-off time")))
                << qPrintable(question->text());
            EXPECT_TRUE(saved.isEmpty()) << c.what << ": nothing is saved before the answer";
            // The answer has to produce the save within this click, as no event loop runs before
            // the size is checked.
            question->button(c.answer)->click();
        }
        // One result is due in all three cases, Cancel included: cancelling drops the cut-off, not
        // the rest of the settings. Fatal, because first() needs an element.
        ASSERT_EQ(saved.size(), 1) << c.what;
        EXPECT_EQ(saved.first().cutoff.value(QStringLiteral("Enabled")).toBool(), c.savedOn) << c.what;
        // The panel was set to 06:00 above, so reading 05:00 shows that the refusal reset the
        // field and did not merely leave it alone.
        if (!c.savedOn)
            EXPECT_EQ(window.mSettingsPanel->cutoffTime->time(), QTime(5, 0)) << c.what;
    }
}

} // namespace

// The schedule manager's window, its panel, the status window and the
// progress window read in the language the application stored, as the
// menu does; English stays the texts as written.
TEST(MonitorSchedulerWindow, TheWindowsReadInTheChosenLanguage)
{
    AppTestEnvironment env;
    KavoraSchedulerController scheduler(archiveWithOneJob(env));
    // The texts are UTF-8 bytes, which is why they are decoded with fromUtf8 below. Read as
    // Latin-1, the "ä" of "Täglich" would turn into two characters. The language codes are plain
    // ASCII and can go through QLatin1String.
    const struct {
        const char *language;
        const char *newItem;
        const char *jobColumn;
        const char *daily;
        const char *saveButton;
        const char *desktopNotice;
        const char *statusClose;
        const char *progressStop;
    } cases[] = {
        {"en", "New", "Job", "Daily", "Save Changes", "Show desktop notification", "Close", "Stop"},
        {"de", "Neu", "Auftrag", "Täglich", "Änderungen speichern", "Desktop-Benachrichtigung anzeigen", "Schließen", "Stoppen"},
        {"fr", "Nouveau", "Tâche", "Tous les jours", "Enregistrer les modifications", "Afficher une notification", "Fermer",
         "Arrêter"},
        {"es", "Nuevo", "Tarea", "Diaria", "Guardar los cambios", "Mostrar notificación", "Cerrar", "Detener"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        // Set before any window of the pass is built, with new windows for each language. Nothing
        // here asks an open window to change its texts.
        TRLocalizedStringResource::setLanguage(QLatin1String(c.language));
        KVSchedulerWindow window(scheduler);
        window.resize(900, 620);
        window.ReloadSchedules();
        window.schedulerSummaryTV->selectRow(0);
        EXPECT_EQ(window.mNewItem->text(), QString::fromUtf8(c.newItem));
        EXPECT_EQ(window.schedulerSummaryTV->horizontalHeaderItem(1)->text(), QString::fromUtf8(c.jobColumn));
        EXPECT_EQ(window.schedulerSummaryTV->item(0, 2)->text(), QString::fromUtf8(c.daily));
        EXPECT_EQ(window.SaveSettingsButton->text(), QString::fromUtf8(c.saveButton));
        EXPECT_EQ(window.mSettingsPanel->desktopNotificationButton->text(), QString::fromUtf8(c.desktopNotice));
        KVStatusPopup status(QDir::tempPath(), {});
        EXPECT_EQ(status.findChild<QPushButton *>(QStringLiteral("closeButton"))->text(), QString::fromUtf8(c.statusClose));
        KVScheduleProgressWindow progress;
        EXPECT_EQ(progress.findChild<QPushButton *>(QStringLiteral("scStopButton"))->text(), QString::fromUtf8(c.progressStop));
        // English leaves no pictures; each of the other three languages saves one of the manager
        // and one of the status window.
        if (QLatin1String(c.language) != QLatin1String("en")) {
            EXPECT_TRUE(saveScreenshot(&window, QStringLiteral("schedule-manager-%1").arg(QLatin1String(c.language))));
            // At its own size, as the window keeps it.
            status.displayDesktopNotfn(true, false, {{QStringLiteral("Username"), QStringLiteral("alice@example.com")}});
            EXPECT_TRUE(status.grab().save(
                QDir(builtProgram(QStringLiteral("screenshots"))).filePath(QStringLiteral("monitor-status-%1.png").arg(QLatin1String(c.language)))));
        }
    }
    // The choice is static and outlives this test, so English is put back for tests that compare
    // English texts. The loop has only EXPECT checks, so this line is reached even when some of
    // them fail.
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
}

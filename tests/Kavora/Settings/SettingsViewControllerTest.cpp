// The settings tab's deduplication choice while a backup runs: the change
// would restart the backup, so it is saved only when the user agrees; "No"
// ends the save with nothing sent or written and the stored choice shown.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "Kavora/Settings/SettingsViewController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QComboBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SettingsViewControllerTest : public ::testing::Test
{
protected:
    SettingsViewControllerTest()
        : settings([this](const QVariantMap &message) { sent << message; }, QStringLiteral("acc"), QStringLiteral("alice"))
    {
        // The daemon's answer: the account deduplicates, the processor is not spared.
        settings.didReceiveDaemonSetting(QStringLiteral("DeduplicationSettings"),
                                         {{QStringLiteral("Action"), QStringLiteral("Get")},
                                          {QStringLiteral("Status"), QStringLiteral("Success")},
                                          {QStringLiteral("Allowed"), true},
                                          {QStringLiteral("OptimizeCpu"), false}});
        settings.setBackupRunning([this] { return running; });
        settings.setAsk([this](const QString &question) {
            questions << question;
            return yes;
        });
        settings.setTell([this](const QString &notice) { notices << notice; });
    }
    // The main window owns the tab in the application; here the case does,
    // so that no case leaves its tab shown to the next.
    ~SettingsViewControllerTest() override { delete settings.view(); }

    // A case of a table starts with nothing sent, asked or told.
    void startCase(bool backupRunning, bool answerYes)
    {
        sent.clear();
        questions.clear();
        notices.clear();
        running = backupRunning;
        yes = answerYes;
    }

    // A save as the daemon ends it: it answers the bandwidth part last.
    void saveAndAnswer()
    {
        settings.saveChanges();
        settings.didReceiveBandwidthSettings({{QStringLiteral("Action"), QStringLiteral("Save")},
                                              {QStringLiteral("Status"), QStringLiteral("Success")}});
    }

    QList<QVariantMap> sentOf(const QString &type, const QString &action) const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &message : sent)
            if (message.value(QStringLiteral("type")) == type
                && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("Action")) == action)
                found << message.value(QStringLiteral("data")).toMap();
        return found;
    }

    AppTestEnvironment environment;
    QList<QVariantMap> sent;
    QStringList questions;
    QStringList notices;
    bool running = false;
    bool yes = false;
    SettingsViewController settings;
};

// While a backup runs, the user is asked at the change itself: yes saves
// the tab at once, no shows the stored values again; either way the
// question is not asked a second time. A change made before the backup
// began is asked about at the save.
TEST_F(SettingsViewControllerTest, ADeduplicationChangeDuringABackupIsSavedOnlyWhenTheUserAgrees)
{
    const QString atChange = QStringLiteral("Deduplication settings is changed during ongoing backup operation. Do you like to restart "
                                            "backup with existing change?");
    const QString atSave = QStringLiteral("Backup is in progress. Click on 'Yes' if you wish to restart the ongoing backup. Click 'No' "
                                          "otherwise.");
    struct Case
    {
        const char *name;
        bool runningAtChange;
        bool runningAtSave;
        bool yes;
        bool pressSave;
        bool saved;
        QStringList asked;
    };
    for (const Case &c : {Case{"no backup runs", false, false, false, true, true, {}},
                          Case{"a backup runs, yes", true, true, true, false, true, {atChange}},
                          Case{"a backup runs, no", true, true, false, false, false, {atChange}},
                          Case{"the backup began after the change, yes", false, true, true, true, true, {atSave}},
                          Case{"the backup began after the change, no", false, true, false, true, false, {atSave}}}) {
        SCOPED_TRACE(c.name);
        startCase(c.runningAtChange, c.yes);
        const int threshold = settings.generalView()->mNotifyFailureTextField->value() % 10 + 1;
        settings.generalView()->mNotifyFailureTextField->setValue(threshold);
        QCheckBox *optimize = settings.generalView()->optimizeCPU;
        const bool wanted = !optimize->isChecked();
        optimize->setChecked(wanted);
        running = c.runningAtSave;
        if (c.pressSave)
            settings.saveChanges();
        EXPECT_EQ(questions, c.asked);
        // Without a running backup the user learns the set will be walked again.
        EXPECT_EQ(notices.size(), c.runningAtSave ? 0 : 1) << qPrintable(notices.join(QLatin1Char('|')));
        const QList<QVariantMap> saves = sentOf(QStringLiteral("DeduplicationSettings"), QStringLiteral("Save"));
        const int stored = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("AppDefaultSettings")))
                               .toMap()
                               .value(QStringLiteral("acc"))
                               .toMap()
                               .value(QStringLiteral("NotifyFaiulreValue"))
                               .toInt();
        ASSERT_EQ(saves.size(), c.saved ? 1 : 0);
        if (c.saved) {
            EXPECT_EQ(saves.first().value(QStringLiteral("OptimizeCpu")).toBool(), wanted);
            EXPECT_EQ(stored, threshold) << "the rest of the tab was saved with it";
            // As the daemon answers the save.
            settings.didReceiveDaemonSetting(QStringLiteral("DeduplicationSettings"),
                                             {{QStringLiteral("Action"), QStringLiteral("Save")},
                                              {QStringLiteral("Status"), QStringLiteral("Success")},
                                              {QStringLiteral("Allowed"), true},
                                              {QStringLiteral("OptimizeCpu"), wanted}});
        } else {
            EXPECT_NE(stored, threshold) << "nothing of the tab was written";
            EXPECT_NE(optimize->isChecked(), wanted) << "the stored choice is shown again";
            EXPECT_FALSE(settings.isDirtyWindow());
            EXPECT_TRUE(sentOf(QStringLiteral("BandwidthSettings"), QStringLiteral("Save")).isEmpty());
        }
    }
}

// Each language choice stores the order of preference the monitor and the
// sync engine store for the same language, in the application's defaults
// and in the file the other programs read.
TEST_F(SettingsViewControllerTest, ALanguageChoiceStoresTheSharedOrderOfPreference)
{
    settings.setRestart([] {});
    const struct {
        const char *title;
        QStringList order;
    } cases[] = {{"French", {"fr", "en", "es", "de"}},
                 {"German", {"de", "en", "fr", "es"}},
                 {"Spanish", {"es", "en", "fr", "de"}},
                 {"English", {"en", "fr", "de", "es"}}};
    const QString shared = KVAppUser::homePath(QStringLiteral("ApplicationPrefLangFilePath"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        settings.ChangeLocalizedLanguageTo(QLatin1String(c.title));
        const QVariantList expected(c.order.cbegin(), c.order.cend());
        EXPECT_EQ(UserDefaults(KVAppSettings::defaultsPath()).value(QStringLiteral("AppleLanguages")).toList(), expected);
        EXPECT_EQ(PropertyList::readFile(shared).toMap().value(QStringLiteral("AppleLanguages")).toList(), expected);
    }
}

// An account of the older server type has no continuous backup,
// deduplication, verification or language choice: the rows are not shown,
// and neither a load nor a save asks the daemon about them; the computer's
// name stays.
TEST_F(SettingsViewControllerTest, AnOlderAccountHasNoRowsOfTheStorageService)
{
    SettingsGeneralView *general = settings.generalView();
    const QList<QWidget *> rows{general->languageLabel, general->languageButton, general->cdpCheckboxBtn, general->cdpFrequencyPopUp,
                                general->optimizeCPU, general->verifyBackupSetContinerBox};
    settings.setIsStovaUser(false);
    settings.loadSettings();
    for (QWidget *row : rows)
        EXPECT_TRUE(row->isHidden()) << qPrintable(row->objectName());
    EXPECT_FALSE(general->mpcNameText->isHidden());
    QStringList asked;
    for (const QVariantMap &message : std::as_const(sent))
        asked << message.value(QStringLiteral("type")).toString();
    EXPECT_TRUE(asked.contains(QStringLiteral("ComputerName"))) << qPrintable(asked.join(QLatin1Char(' ')));
    EXPECT_FALSE(asked.contains(QStringLiteral("ContinuousBackupSettings"))) << qPrintable(asked.join(QLatin1Char(' ')));
    EXPECT_FALSE(asked.contains(QStringLiteral("DeduplicationSettings"))) << qPrintable(asked.join(QLatin1Char(' ')));

    sent.clear();
    general->mpcNameText->setText(QStringLiteral("Office"));
    Q_EMIT general->mpcNameText->textEdited(QStringLiteral("Office"));
    settings.saveChanges();
    EXPECT_EQ(sentOf(QStringLiteral("ComputerName"), QStringLiteral("Save")).size(), 1);
    EXPECT_TRUE(sentOf(QStringLiteral("ContinuousBackupSettings"), QStringLiteral("Save")).isEmpty());
    EXPECT_TRUE(sentOf(QStringLiteral("DeduplicationSettings"), QStringLiteral("Save")).isEmpty());

    // The same tab for a storage-service account shows its rows again.
    settings.setIsStovaUser(true);
    for (QWidget *row : {rows.at(0), rows.at(1), rows.at(2), rows.at(3)})
        EXPECT_FALSE(row->isHidden()) << qPrintable(row->objectName());
}

// Verifying the set now: the user is told the set will be scanned before
// the daemon is asked; while a backup runs the user is asked first, and
// "No" asks nothing of the daemon and tells nothing.
TEST_F(SettingsViewControllerTest, VerifyNowTellsTheSetWillBeScannedAndAsksFirstWhileABackupRuns)
{
    const QString scanned = QStringLiteral("Your online backup set will be scanned and the files in the backup set will be updated for backup.");
    struct Case
    {
        const char *name;
        bool running;
        bool yes;
        int questions;
        bool walked;
    };
    for (const Case &c : {Case{"no backup runs", false, false, 0, true}, Case{"a backup runs, yes", true, true, 1, true},
                          Case{"a backup runs, no", true, false, 1, false}}) {
        SCOPED_TRACE(c.name);
        startCase(c.running, c.yes);
        settings.generalView()->nowButton->click();
        EXPECT_EQ(questions.size(), c.questions);
        EXPECT_EQ(notices, c.walked ? QStringList{scanned} : QStringList{});
        bool walked = false;
        for (const QVariantMap &message : std::as_const(sent))
            walked = walked || message.value(QStringLiteral("data")).toMap().value(QStringLiteral("type")) == QLatin1String("EnumerationNow");
        EXPECT_EQ(walked, c.walked);
    }
}

// A deduplicated account's verify selection that lost keys is mended when
// the tab loads: a missing count or unit gets its default, a missing time of
// either walk sets both to now, with a line in the trace; the entries of
// other accounts in the file stay as they were.
TEST_F(SettingsViewControllerTest, AVerifySelectionThatLostKeysIsMendedAndTheOthersKept)
{
    TRUtility::setUserTypeWithDedupServerState(true);
    const QString file = KVAppUser::homePath(QStringLiteral("EnumerationVerifySelectionSettings"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QDateTime set(QDate(2026, 3, 1), QTime(4, 30));
    const QVariantMap other{{QStringLiteral("VerifySelection"), QStringLiteral("9")}};
    struct Case
    {
        const char *name;
        QVariantMap entry;
        bool mended;
    };
    const Case cases[] = {
        {"no last walk", {{QStringLiteral("VerifySelection"), QStringLiteral("4")}, {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                          {QStringLiteral("EnumerationTime"), set}}, true},
        {"no count", {{QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")}, {QStringLiteral("EnumerationTime"), set},
                      {QStringLiteral("LastEnumeratedTime"), set}}, true},
        {"whole", {{QStringLiteral("VerifySelection"), QStringLiteral("4")}, {QStringLiteral("EnumerationFrequency"), QStringLiteral("Days")},
                   {QStringLiteral("EnumerationTime"), set}, {QStringLiteral("LastEnumeratedTime"), set}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(KVAppTrace::path());
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("acc"), c.entry}, {QStringLiteral("other"), other}}));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        settings.loadSettings();
        const QVariantMap all = PropertyList::readFile(file).toMap();
        const QVariantMap entry = all.value(QStringLiteral("acc")).toMap();
        EXPECT_EQ(all.value(QStringLiteral("other")).toMap(), other);
        EXPECT_EQ(entry.value(QStringLiteral("EnumerationFrequency")).toString(), QStringLiteral("Days"));
        EXPECT_EQ(entry.value(QStringLiteral("VerifySelection")).toString(),
                  c.entry.value(QStringLiteral("VerifySelection"), QStringLiteral("1")).toString());
        QFile trace(KVAppTrace::path());
        const bool traced = trace.open(QIODevice::ReadOnly) && trace.readAll().contains("Corrupted enumeration settings changed to default values");
        EXPECT_EQ(traced, c.mended);
        if (c.entry.contains(QStringLiteral("LastEnumeratedTime"))) {
            EXPECT_EQ(entry.value(QStringLiteral("EnumerationTime")).toDateTime(), set);
        } else {
            EXPECT_GE(entry.value(QStringLiteral("EnumerationTime")).toDateTime(), before);
            EXPECT_EQ(entry.value(QStringLiteral("LastEnumeratedTime")), entry.value(QStringLiteral("EnumerationTime")));
        }
    }
    TRUtility::setUserTypeWithDedupServerState(false);
}

// The general section is shown when the tab is made; a tab button shows
// its section alone and is the one marked, also when clicked a second time.
TEST_F(SettingsViewControllerTest, ATabButtonShowsItsSectionAloneAndMarksItself)
{
    const struct {
        const char *button;
        QWidget *section;
    } cases[] = {{"generalTabButton", settings.generalView()},
                 {"excludeTabButton", settings.excludeViewController()->view()},
                 {"archiveTabButton", settings.archiveCleanupView()},
                 {"throttleTabButton", settings.networkViewController()->view()}};
    const auto expectShown = [&](int shown) {
        for (int i = 0; i < int(std::size(cases)); ++i) {
            SCOPED_TRACE(cases[i].button);
            auto *button = settings.view()->findChild<QPushButton *>(QLatin1String(cases[i].button));
            ASSERT_TRUE(button);
            EXPECT_EQ(button->isChecked(), i == shown);
            EXPECT_EQ(cases[i].section->isHidden(), i != shown);
        }
        EXPECT_EQ(settings.view()->tabbedButton(), shown);
    };
    expectShown(0);
    for (int i : {3, 1, 1, 0, 2, 2, 3}) {
        SCOPED_TRACE(i);
        settings.view()->findChild<QPushButton *>(QLatin1String(cases[i].button))->click();
        expectShown(i);
    }
    settings.view()->showSection(7);
    expectShown(3);
}

// The General section's numbers stand in one column, whatever the length of
// the text before each.
TEST_F(SettingsViewControllerTest, TheGeneralNumbersLineUp)
{
    QWidget *page = settings.view();
    page->resize(900, 600);
    page->show();
    QApplication::processEvents();
    SettingsGeneralView *general = settings.generalView();
    const QList<QSpinBox *> numbers = {general->batteryPercentage, general->mBackupFailTextField, general->mNotifyFailureTextField,
                                       general->mNotifySpecialFailureTextField};
    const int left = numbers.first()->mapTo(page, QPoint(0, 0)).x();
    for (QSpinBox *number : numbers)
        EXPECT_EQ(number->mapTo(page, QPoint(0, 0)).x(), left) << qPrintable(number->objectName());
    EXPECT_TRUE(saveScreenshot(page, QStringLiteral("settings-general")));
    page->findChild<QPushButton *>(QStringLiteral("throttleTabButton"))->click();
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(page, QStringLiteral("settings-bandwidth")));
    // The bandwidth section's sentence stands just above its slider, not
    // alone in the middle of an empty page.
    QWidget *network = settings.networkViewController()->view();
    QWidget *slider = network->findChild<QWidget *>(QStringLiteral("bandwidthThrottingSlider"));
    ASSERT_TRUE(slider);
    QLabel *sentence = nullptr;
    for (QLabel *label : network->findChildren<QLabel *>())
        if (label->text().startsWith(QStringLiteral("How much of the network")))
            sentence = label;
    ASSERT_TRUE(sentence);
    EXPECT_LE(slider->mapTo(page, QPoint(0, 0)).y() - sentence->mapTo(page, QPoint(0, sentence->height())).y(), 24);
    EXPECT_LE(sentence->mapTo(page, QPoint(0, 0)).y() - page->findChild<QWidget *>(QStringLiteral("throttleTabButton"))->mapTo(page, QPoint(0, 0)).y(), 60);
}

// What is typed in the verify selection's days keeps its digits only; a
// number starting with 0 counts as none, one above 30 becomes 30, and a
// field left empty means 2 days.
TEST_F(SettingsViewControllerTest, TheVerifySelectionDaysKeepOnlyASensibleNumber)
{
    QSpinBox *days = settings.generalView()->verifySelectionTextField;
    auto *field = days->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    const struct {
        const char *typed;
        int value;
    } cases[] = {{"45", 30}, {"7x", 7}, {"1a2", 12}, {"012", 2}, {"0", 2}, {"", 2}, {"30", 30}, {"99999", 30}, {"5", 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        days->setValue(9);
        field->selectAll();
        field->del();
        field->insert(QLatin1String(c.typed));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(days, &enter);
        EXPECT_EQ(days->value(), c.value) << qPrintable(field->text());
        EXPECT_TRUE(field->text().startsWith(QString::number(c.value))) << qPrintable(field->text());
    }
}

// The administrator's locks of the general section: each locked control
// keeps its value but cannot be changed and says why; a value that reads
// as false leaves it free; a locked number stays locked when its box is
// turned on, and the box itself stays free.
TEST_F(SettingsViewControllerTest, ControlsTheAdministratorLockedCannotBeChangedAndSayWhy)
{
    SettingsGeneralView *v = settings.generalView();
    const QString lockFile = TRLocalizedPath(QStringLiteral("lockDetailsPath"), {QStringLiteral("acc")});
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    const QString why = QStringLiteral("This option has been locked by Administrator. Contact your Administrator to unlock it.");
    const struct {
        const char *key;
        QWidget *control;
    } controls[] = {{"chk_cdp", v->cdpCheckboxBtn},         {"chk_wake", v->wakeupFromSleepCheckboxBtn},
                    {"chk_pwroff", v->powerOffAfterScheduledJobPrefBtn}, {"stop_schedule_backup", v->batteryStatus},
                    {"fail_val", v->mNotifyFailureTextField}, {"notify_missing", v->mNotifySpecialFailureTextField},
                    {"chk_7dayalert", v->mBackupFailTextField}};
    for (const QVariant &value : {QVariant(true), QVariant(1), QVariant(QStringLiteral("1")), QVariant(false), QVariant(0),
                                  QVariant(QStringLiteral("0"))}) {
        const bool locked = value.toBool();
        for (const auto &c : controls) {
            SCOPED_TRACE(std::string(c.key) + " = " + value.toString().toStdString());
            ASSERT_TRUE(PropertyList::writeFile(lockFile, QVariantMap{{QLatin1String(c.key), value}}));
            settings.loadSettings();
            EXPECT_EQ(c.control->isEnabled(), !locked);
            EXPECT_EQ(c.control->toolTip() == why, locked);
        }
    }
    ASSERT_TRUE(PropertyList::writeFile(lockFile, QVariantMap{{QStringLiteral("chk_7dayalert"), true}}));
    settings.loadSettings();
    v->mScheduleBackupFailAlert->setChecked(false);
    v->mScheduleBackupFailAlert->setChecked(true);
    EXPECT_TRUE(v->mScheduleBackupFailAlert->isEnabled());
    EXPECT_FALSE(v->mBackupFailTextField->isEnabled()) << "the box does not free a locked number";
}

// The archive-cleanup section: a value stored as 0 or not at all shows
// its default; the save keeps the periodic cleanup's values and always 100
// for the cleanup now; the dashboard is told only of a changed periodic
// cleanup.
TEST_F(SettingsViewControllerTest, TheArchiveCleanupSectionLoadsDefaultsAndSavesThePeriodicCleanup)
{
    ArchiveCleanupSettingsView *v = settings.archiveCleanupView();
    const QString file = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    const auto stored = [&] { return PropertyList::readFile(file).toMap().value(QStringLiteral("acc")).toMap(); };
    const auto announced = [&] {
        int count = 0;
        for (const QVariantMap &message : std::as_const(sent))
            count += message.value(QStringLiteral("type")) == QLatin1String("RemoteManage")
                     && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")) == QLatin1String("archivecleanup");
        return count;
    };
    struct Case
    {
        const char *name;
        QVariantMap entry;
        bool on;
        int days;
        int share;
    };
    const Case cases[] = {
        {"nothing stored", {}, false, 30, 5},
        {"zeros", {{QStringLiteral("mNumberOfDays"), 0}, {QStringLiteral("mPercentageOfFiles"), 0}}, false, 30, 5},
        {"stored", {{QStringLiteral("AutomaticSync"), true}, {QStringLiteral("mNumberOfDays"), 12},
                    {QStringLiteral("mPercentageOfFiles"), 8}, {QStringLiteral("mTotalPercentageOfFiles"), 40}}, true, 12, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startCase(false, false);
        ASSERT_TRUE(PropertyList::writeFile(file, QVariantMap{{QStringLiteral("acc"), c.entry}}));
        settings.loadSettings();
        EXPECT_EQ(v->automaticSyncButtonForStova->isChecked(), c.on);
        EXPECT_EQ(v->numberOfDayStepper->value(), c.days);
        EXPECT_EQ(v->percentageOfFilesStepper->value(), c.share);
        EXPECT_EQ(v->numberOfDayStepper->isEnabled(), c.on) << "the numbers follow the switch";
        EXPECT_EQ(v->percentageOfFilesStepper->isEnabled(), c.on);
        EXPECT_FALSE(settings.isDirtyWindow());

        saveAndAnswer();
        EXPECT_EQ(announced(), 0) << "nothing changed";
        EXPECT_EQ(stored().value(QStringLiteral("mTotalPercentageOfFiles")).toInt(), 100);

        v->automaticSyncButtonForStova->setChecked(true);
        v->numberOfDayStepper->setValue(c.days + 1);
        EXPECT_TRUE(settings.isDirtyWindow());
        saveAndAnswer();
        EXPECT_EQ(announced(), 1);
        EXPECT_TRUE(stored().value(QStringLiteral("AutomaticSync")).toBool());
        EXPECT_EQ(stored().value(QStringLiteral("mNumberOfDays")).toInt(), c.days + 1);
        EXPECT_EQ(stored().value(QStringLiteral("mPercentageOfFiles")).toInt(), c.share);
        saveAndAnswer();
        EXPECT_EQ(announced(), 1) << "told once";
    }
}

// The administrator's "arch_cleanup" lock holds the switch and both
// numbers and shows why; unlocked (or false), the numbers follow the switch.
TEST_F(SettingsViewControllerTest, APeriodicCleanupTheAdministratorLockedCannotBeChanged)
{
    ArchiveCleanupSettingsView *v = settings.archiveCleanupView();
    const QString lockFile = TRLocalizedPath(QStringLiteral("lockDetailsPath"), {QStringLiteral("acc")});
    QDir().mkpath(QFileInfo(lockFile).absolutePath());
    const QString settingsFile = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    QDir().mkpath(QFileInfo(settingsFile).absolutePath());
    for (const QVariant &lock : {QVariant(true), QVariant(false), QVariant()}) {
        for (const bool on : {true, false}) {
            SCOPED_TRACE(lock.toString().toStdString() + (on ? " on" : " off"));
            const QVariantMap locks = lock.isValid() ? QVariantMap{{QStringLiteral("arch_cleanup"), lock}} : QVariantMap();
            ASSERT_TRUE(PropertyList::writeFile(lockFile, locks));
            ASSERT_TRUE(PropertyList::writeFile(settingsFile, QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("AutomaticSync"), on}}}}));
            settings.loadSettings();
            ASSERT_EQ(v->automaticSyncButtonForStova->isChecked(), on);
            const bool locked = lock.toBool();
            EXPECT_EQ(v->automaticSyncButtonForStova->isEnabled(), !locked);
            EXPECT_EQ(v->numberOfDayStepper->isEnabled(), !locked && on);
            EXPECT_EQ(v->percentageOfFilesStepper->isEnabled(), !locked && on);
            EXPECT_EQ(v->periodicCleanupLock->isHidden(), !locked);
        }
    }
}

// Cleanup Now hands the share shown to the backup page's cleanup and stores
// 100; the preparation look stays until the page's cleanup ends it, or goes
// at once when the page refuses. Coming back to the section from another
// shows the stored share again.
TEST_F(SettingsViewControllerTest, CleanupNowRunsTheBackupPagesCleanupWithTheShareShown)
{
    ArchiveCleanupSettingsView *v = settings.archiveCleanupView();
    const QString file = KVAppUser::homePath(QStringLiteral("AppDefaultSettings"));
    QList<int> asked;
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "refused");
        asked.clear();
        settings.setCleanupCalled([&](int percentage) {
            asked << percentage;
            return accepted;
        });
        settings.view()->findChild<QPushButton *>(QStringLiteral("archiveTabButton"))->click();
        v->totalPercentageTextField->setValue(40);
        v->mCleanupBtn->click();
        EXPECT_EQ(asked, QList<int>{40});
        EXPECT_EQ(PropertyList::readFile(file).toMap().value(QStringLiteral("acc")).toMap().value(QStringLiteral("mTotalPercentageOfFiles")).toInt(),
                  100);
        EXPECT_EQ(v->preparingFileListIndicator->isHidden(), !accepted);
        EXPECT_EQ(v->otlPrepareSyncList->isHidden(), !accepted);
        EXPECT_EQ(v->mCleanupBtn->isEnabled(), !accepted) << "one cleanup at a time";
        settings.stopCleanupProgressInd();
        EXPECT_TRUE(v->preparingFileListIndicator->isHidden());
        EXPECT_TRUE(v->mCleanupBtn->isEnabled());

        settings.view()->findChild<QPushButton *>(QStringLiteral("archiveTabButton"))->click();
        EXPECT_EQ(v->totalPercentageTextField->value(), 40) << "the same section chosen again keeps the share";
        settings.view()->findChild<QPushButton *>(QStringLiteral("generalTabButton"))->click();
        settings.view()->findChild<QPushButton *>(QStringLiteral("archiveTabButton"))->click();
        EXPECT_EQ(v->totalPercentageTextField->value(), 100);
    }
}

// A new computer name the storage service could not be reached for gives
// way to the stored one; another refusal leaves the typed name shown for
// the user to correct. Either way the save reports the reason.
TEST_F(SettingsViewControllerTest, ARenameTheServiceCouldNotBeReachedForShowsTheStoredNameAgain)
{
    QLineEdit *name = settings.generalView()->mpcNameText;
    const auto answer = [](const QString &action, const QString &status, const QString &value) {
        return QVariantMap{{QStringLiteral("Action"), action}, {QStringLiteral("Status"), status},
                           {status == QLatin1String("Success") ? QStringLiteral("Name") : QStringLiteral("Reason"), value}};
    };
    const struct {
        const char *reason;
        bool storedShown;
    } cases[] = {{"Could not connect to the server", true},
                 {"curl: Network is unreachable (7)", true},
                 {"The request timed out", true},
                 {"could not connect to the server", false},
                 {"nick name already in use", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        startCase(false, false);
        settings.didReceiveDaemonSetting(QStringLiteral("ComputerName"), answer(QStringLiteral("Get"), QStringLiteral("Success"), QStringLiteral("Desk")));
        name->setText(QStringLiteral("Office"));
        Q_EMIT name->textEdited(QStringLiteral("Office"));
        settings.saveChanges();
        ASSERT_EQ(sentOf(QStringLiteral("ComputerName"), QStringLiteral("Save")).size(), 1);
        QString reported;
        const auto connection = QObject::connect(&settings, &SettingsViewController::saveFinished,
                                                 [&](bool, const QString &reason) { reported = reason; });
        settings.didReceiveDaemonSetting(QStringLiteral("ComputerName"), answer(QStringLiteral("Save"), QStringLiteral("Failed"), QLatin1String(c.reason)));
        settings.didReceiveBandwidthSettings({{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Status"), QStringLiteral("Success")}});
        QObject::disconnect(connection);
        EXPECT_EQ(name->text(), c.storedShown ? QStringLiteral("Desk") : QStringLiteral("Office"));
        EXPECT_EQ(reported, QLatin1String(c.reason));
        // The next case starts from a clean tab.
        name->setText(QStringLiteral("Desk"));
        saveAndAnswer();
    }
}

// Making the tab opens no window of its own: the window the user works in
// keeps the keyboard.
TEST(SettingsViewControllerWindows, MakingTheTabLeavesTheActiveWindowActive)
{
    AppTestEnvironment environment;
    QWidget window;
    ASSERT_TRUE(showActive(&window));
    SettingsViewController settings([](const QVariantMap &) {}, QStringLiteral("acc"), QStringLiteral("alice"));
    std::unique_ptr<QWidget> view(settings.view());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &window);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_TRUE(top == &window || !top->isVisible()) << qPrintable(top->objectName());
}

} // namespace

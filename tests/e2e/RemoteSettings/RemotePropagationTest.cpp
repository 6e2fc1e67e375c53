// A computer's settings, schedules and backup sets changed on the stand-in
// dashboard, in the WebSocket flow: the real daemon applies each change
// through the requests the application's pages make, tells the signed-in
// application, and writes the record as it now stands back to the
// dashboard's store. Changes that are not sound are refused with a trace
// line and change nothing.
#include "tests/e2e/Support/WebSocketDashboardFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <QUrlQuery>

#include <sys/stat.h>

namespace {

class RemotePropagation : public WebSocketDashboardFixture
{
protected:
    // A dashboard user's change, sent to the computer's live channel.
    void change(const QString &channelType, const QJsonValue &content)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("user"), QStringLiteral("acc"));
        form.addQueryItem(QStringLiteral("profile"), kProfile);
        form.addQueryItem(QStringLiteral("channeltype"), channelType);
        const QByteArray json = content.isArray() ? QJsonDocument(content.toArray()).toJson(QJsonDocument::Compact)
                                                  : QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact);
        form.addQueryItem(QStringLiteral("content"), QString::fromUtf8(json.toPercentEncoding()));
        const QJsonObject reply = QJsonDocument::fromJson(dashboard(QStringLiteral("ws/change"), form.toString(QUrl::FullyEncoded))).object();
        ASSERT_EQ(reply.value(QStringLiteral("reached")).toInt(), 1) << reply.isEmpty();
    }


    // Whether the daemon told the application that the part changed.
    bool nextNotice(const QString &channelType)
    {
        return readNoticesUntil(client, [&](const QVariantMap &notice) {
            return notice.value(QStringLiteral("ChannelType")).toString() == channelType;
        });
    }

    // The application's request of its settings or scheduler page.
    QVariantMap ask(const QString &type, const QVariantMap &data)
    {
        client.send(type, data);
        return nextMessage(type);
    }

    QVariantMap onlineSchedule()
    {
        for (const QVariant &job : ask(QStringLiteral("ScheduleDetails"), {{QStringLiteral("Action"), QStringLiteral("List")}})
                                       .value(QStringLiteral("Schedules"))
                                       .toList())
            if (job.toMap().value(QStringLiteral("backupType")).toInt() == 0)
                return job.toMap();
        return {};
    }

    // The rows the computer wrote to a table of the dashboard's store since
    // its start.
    QJsonArray rows(const char *table) const { return rowsSinceStart(table); }

    // A propagated value: the JSON text of its value and the time of the
    // change.
    static QString propagated(const QString &value, qint64 time)
    {
        return QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("time"), time}}).toJson(QJsonDocument::Compact));
    }
    // The profile's last sign-in, remembered ("RememberDetails" 1); its
    // path.
    QString lastLoginRemembered()
    {
        const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
        QVariantMap details = PropertyList::readFile(last).toMap();
        details.insert(QStringLiteral("RememberDetails"), 1);
        EXPECT_TRUE(PropertyList::writeFile(last, details));
        giveTree(home() + QStringLiteral("/.local"));
        return last;
    }
    // A frame the dashboard propagates, addressed by the extra keys.
    void propagate(const QString &channelType, const QJsonObject &values, const QJsonObject &audience)
    {
        QJsonObject frame = audience;
        frame.insert(QStringLiteral("channeltype"), channelType);
        frame.insert(QStringLiteral("content"), QJsonArray{values});
        sendFrame(frame);
    }
    int throttle() { return limits().value(QStringLiteral("BandwidthThrottleKey")).toInt(); }
    QVariantMap limits()
    {
        return ask(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}).value(QStringLiteral("Settings")).toMap();
    }
    // Waits until the trace holds one more line with the text.
    bool traced(const QString &text, int before) const
    {
        return waitFor([&] { return trace("RemoteTrace.log").count(text) > before; }, 30000);
    }

    // A row the store keeps for a computer of the account.
    void storeRow(const QString &profile, const QString &machine, const char *table, const QJsonObject &row)
    {
        QUrlQuery form;
        for (const auto &[key, value] : {std::pair{"user", QStringLiteral("acc")}, std::pair{"profile", profile},
                                         std::pair{"mid", machine}, std::pair{"table", QString::fromLatin1(table)}})
            form.addQueryItem(QLatin1String(key), value);
        form.addQueryItem(QStringLiteral("content"),
                          QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact).toPercentEncoding()));
        ASSERT_FALSE(dashboard(QStringLiteral("ws/record"), form.toString(QUrl::FullyEncoded)).isEmpty());
    }

    // The store goes down and the settings page saves a limit of 20: the
    // settings record fails a round of attempts.
    void changeSettingsWhileTheStoreIsDown()
    {
        dashboard(QStringLiteral("ws/store"), QStringLiteral("down=1"));
        const QVariantMap saved = ask(QStringLiteral("BandwidthSettings"),
                                      {{QStringLiteral("Action"), QStringLiteral("Save")},
                                       {QStringLiteral("Settings"), QVariantMap{{QStringLiteral("EnableBandwidthThrottleKey"), false},
                                                                               {QStringLiteral("BandwidthThrottleKey"), 20}}}});
        ASSERT_EQ(saved.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
            << saved.value(QStringLiteral("Reason")).toString().toStdString();
        ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("The Settings item did not reach the dashboard")); }, 60000))
            << trace("RemoteTrace.log").right(4000).toStdString();
    }

    QString backupSetFile() const { return home() + QStringLiteral("/.local/share/kavora/acc/Backupset.plist"); }
    // The profile's online set holds a folder of its own (the sign-in's set
    // is the whole data folder, which would hold every path below it).
    QStringList useOwnOnlineSet()
    {
        addFile(QStringLiteral("notes/n.txt"), "notes");
        const QStringList set{data() + QStringLiteral("/notes")};
        EXPECT_TRUE(PropertyList::writeFile(backupSetFile(), QVariantList{set.first()}));
        giveTree(home() + QStringLiteral("/.local"));
        return set;
    }
    // The store's record of another computer of the account, whose profile
    // is "bob".
    QJsonObject otherComputer(const QString &machine) const
    {
        const QJsonObject store = QJsonDocument::fromJson(readAll(root.filePath(QStringLiteral("service/dashboard-store.json")))).object();
        return store.value(QStringLiteral("computers")).toObject().value(QStringLiteral("acc") + machine + QStringLiteral("bob")).toObject();
    }

    // The application's daily schedule of a backup type (0 online, 1
    // local) from tomorrow at the time.
    void saveDailySchedule(int backupType, const QTime &time)
    {
        const QDateTime at(QDate::currentDate().addDays(1), time);
        const QVariantMap saved = ask(QStringLiteral("ScheduleDetails"),
                                      {{QStringLiteral("Action"), QStringLiteral("Save")},
                                       {QStringLiteral("Schedule"), QVariantMap{{QStringLiteral("scheduleType"), 0},
                                                                               {QStringLiteral("backupType"), backupType},
                                                                               {QStringLiteral("frequency"), 2},
                                                                               {QStringLiteral("scheduleTime"), at.toSecsSinceEpoch()}}}});
        ASSERT_EQ(saved.value(QStringLiteral("Status")).toString(), QStringLiteral("Success"))
            << saved.value(QStringLiteral("Reason")).toString().toStdString();
    }

    bool refused(int before) const
    {
        return trace("RemoteTrace.log").count(QStringLiteral("change refused")) > before;
    }

    // The storage stand-in asked directly, as another computer would.
    QString storage(const QStringList &request)
    {
        QProcess tool;
        const QString password = root.writeFile(QStringLiteral("tmp/pw"), "pw1");
        tool.start(builtProgram(QStringLiteral("StandIns/stova/stova")),
                   QStringList{QStringLiteral("--password-file=") + password} + request + QStringList{QStringLiteral("acc@storage.kavora.test::home/")});
        EXPECT_TRUE(tool.waitForFinished(30000));
        return QString::fromUtf8(tool.readAllStandardOutput());
    }
    QString deviceList() { return storage({QStringLiteral("--list-device")}); }
    // The computer's name the daemon keeps for the account.
    QString keptName() const
    {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist")))
            .toMap()
            .value(QStringLiteral("acc"))
            .toMap()
            .value(QStringLiteral("MultipleMacFolderName"))
            .toString();
    }
};

TEST_F(RemotePropagation, ADashboardScheduleReachesTheSchedulerPageTheApplicationAndTheStoreAsOneRecord)
{
    startWithChannel();
    change(QStringLiteral("scheduler"), QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + kProfile},
                                                    {QStringLiteral("freq"), QStringLiteral("246")},
                                                    {QStringLiteral("nxttrftime"), QStringLiteral("2026_01_05 21:30:00")},
                                                    {QStringLiteral("email"), QStringLiteral("owner@example.test")},
                                                    {QStringLiteral("mailnoti"), QStringLiteral("2")},
                                                    {QStringLiteral("misssch_mac"), QStringLiteral("1")},
                                                    {QStringLiteral("misssch"), QStringLiteral("0")}});
    EXPECT_TRUE(nextNotice(QStringLiteral("Scheduler"))) << trace("RemoteTrace.log").toStdString();

    // The scheduler page lists it: Monday, Wednesday and Friday at 21:30,
    // the next of them from now on.
    const QVariantMap job = onlineSchedule();
    ASSERT_FALSE(job.isEmpty()) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(job.value(QStringLiteral("frequency")).toInt(), 5);
    EXPECT_EQ(job.value(QStringLiteral("selectedDaysForSchedule")).toList(), (QVariantList{1, 3, 5}));
    const QDateTime next = QDateTime::fromSecsSinceEpoch(job.value(QStringLiteral("scheduleTime")).toLongLong());
    EXPECT_EQ(next.time(), QTime(21, 30));
    EXPECT_GE(next, QDateTime::currentDateTime().addSecs(-60));
    EXPECT_LE(next, QDateTime::currentDateTime().addDays(7));
    EXPECT_TRUE(QList<int>({1, 3, 5}).contains(next.date().dayOfWeek()));
    EXPECT_EQ(job.value(QStringLiteral("emailids")).toString(), QStringLiteral("owner@example.test"));
    EXPECT_TRUE(job.value(QStringLiteral("sendEmailNotification")).toBool());
    // The computer's own choice wins over the older attribute name.
    EXPECT_TRUE(job.value(QStringLiteral("shouldStartMissedScheduleBackup")).toBool());

    // The dashboard's store has the schedule as it now stands: one record.
    ASSERT_TRUE(waitFor([&] { return rows("scheduler").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject row = rows("scheduler").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("bksetname")).toString(), QStringLiteral("Default BackupSet_") + kProfile);
    EXPECT_EQ(row.value(QStringLiteral("freq")).toString(), QStringLiteral("246"));
    EXPECT_TRUE(row.value(QStringLiteral("nxttrftime")).toString().endsWith(QStringLiteral(" 21:30:00")));
    EXPECT_EQ(row.value(QStringLiteral("pname")).toString(), kProfile);

    // An empty days text removes the schedule, and the store hears so.
    change(QStringLiteral("scheduler"),
           QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + kProfile}, {QStringLiteral("freq"), QString()}});
    ASSERT_TRUE(waitFor([&] { return rows("scheduler").size() == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(onlineSchedule().isEmpty());
    EXPECT_EQ(rows("scheduler").last().toObject().value(QStringLiteral("freq")).toString(), QString());
}

TEST_F(RemotePropagation, TheSchedulerRunsTheDashboardsScheduleAtItsNewTime)
{
    writeDaemonPreferences({{QStringLiteral("SchedulerTickSeconds"), 1}});
    startWithChannel();
    addFile(QStringLiteral("docs/report.txt"), QByteArray(20000, 'r'));
    const QTime at = QTime::currentTime().addSecs(6);
    if (at < QTime(0, 0, 10))
        GTEST_SKIP() << "too close to midnight for a time of day a few seconds ahead";
    change(QStringLiteral("scheduler"), QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + kProfile},
                                                    {QStringLiteral("freq"), QStringLiteral("1234567")},
                                                    {QStringLiteral("nxttrftime"), at.toString(QStringLiteral("HH:mm:ss"))}});
    EXPECT_TRUE(waitFor([&] { return trace("InteractiveTrace.log").contains(QLatin1String("Starting Operation With type OnlineBackupOp")); },
                        90000))
        << trace("ScheduleTrace.log").toStdString();
    // Once run, the daily job moves on to the same time tomorrow.
    EXPECT_TRUE(waitFor([&] {
        const QDateTime next = QDateTime::fromSecsSinceEpoch(onlineSchedule().value(QStringLiteral("scheduleTime")).toLongLong());
        return next.date() == QDate::currentDate().addDays(1) && next.time().toString() == at.toString();
    }, 90000)) << trace("ScheduleTrace.log").toStdString();
}

TEST_F(RemotePropagation, ADashboardBandwidthSettingReachesTheSettingsPageAndTheStore)
{
    startWithChannel();
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_autopause"), QStringLiteral("0")},
                                                   {QStringLiteral("slide_throttle"), QStringLiteral("40")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantMap shown =
        ask(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}).value(QStringLiteral("Settings")).toMap();
    EXPECT_EQ(shown.value(QStringLiteral("BandwidthThrottleKey")).toInt(), 40);
    EXPECT_FALSE(shown.value(QStringLiteral("EnableBandwidthThrottleKey")).toBool());
    const QJsonObject row = rows("settings").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("slide_throttle")).toString(), QStringLiteral("40"));
    EXPECT_EQ(row.value(QStringLiteral("chk_autopause")).toString(), QStringLiteral("0"));
}

// The dashboard's clock moves an hour on: the token the hub holds is stale.
// The store refuses the write of the changed settings; the hub renews its
// token once and the write goes again with the new one, and lands.
TEST_F(RemotePropagation, AStoreWriteRefusedForAStaleTokenGoesAgainWithTheRenewedTokenAndLands)
{
    startWithChannel();
    const int tokens = logins();
    dashboard(QStringLiteral("clock"), QStringLiteral("offset=3600"));
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_autopause"), QStringLiteral("0")},
                                                   {QStringLiteral("slide_throttle"), QStringLiteral("35")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(rows("settings").first().toObject().value(QStringLiteral("slide_throttle")).toString(), QStringLiteral("35"));
    EXPECT_EQ(logins(), tokens + 1) << "one renewal";
}

// The continuous backup's choice from the dashboard reaches the file the
// settings page reads and comes back in the store's record; a frequency the
// dashboard has no word for leaves the one chosen.
TEST_F(RemotePropagation, ADashboardContinuousBackupSettingReachesTheSettingsPageAndTheStore)
{
    startWithChannel();
    const auto shown = [&] { return ask(QStringLiteral("ContinuousBackupSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}); };
    ASSERT_FALSE(shown().value(QStringLiteral("Enabled")).toBool());
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_cdp"), QStringLiteral("1")}, {QStringLiteral("cmb_cdp"), QStringLiteral("30 Minutes")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(shown().value(QStringLiteral("Enabled")).toBool());
    EXPECT_EQ(shown().value(QStringLiteral("Frequency")).toInt(), 30);
    const QJsonObject row = rows("settings").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("chk_cdp")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("cmb_cdp")).toString(), QStringLiteral("30 Minutes"));

    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("cmb_cdp"), QStringLiteral("Hourly")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(shown().value(QStringLiteral("Frequency")).toInt(), 30);
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_cdp"), QStringLiteral("0")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 3; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(shown().value(QStringLiteral("Enabled")).toBool());
    EXPECT_EQ(rows("settings").last().toObject().value(QStringLiteral("cmb_cdp")).toString(), QStringLiteral("Real-time"));
}

// The dashboard's application settings land in the account's dictionary of
// the profile's settings file, with the profile's rights, and come back in
// the store's record with the defaults of what is not set.
TEST_F(RemotePropagation, ADashboardApplicationSettingReachesTheProfilesSettingsFileAndTheStore)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    startWithChannel();
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_7dayalert"), QStringLiteral("1")},
                                                   {QStringLiteral("fail_val"), QStringLiteral("7")},
                                                   {QStringLiteral("chk_pwroff"), QStringLiteral("maybe")},
                                                   {QStringLiteral("chk_hiddenFiles"), QStringLiteral("1")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantMap mine = PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap();
    EXPECT_TRUE(mine.value(QStringLiteral("ScheduleBackupFailAlert")).toBool());
    EXPECT_EQ(mine.value(QStringLiteral("NotifyFaiulreValue")).toInt(), 7);
    EXPECT_FALSE(mine.contains(QStringLiteral("PowerAfterScheduledJob "))) << "a switch that is neither on nor off leaves it";
    EXPECT_EQ(mine.value(QStringLiteral("ShowHiddenFilesKey ")).toInt(), 1);
    EXPECT_EQ(QFileInfo(settingsFile).ownerId(), kAliceUid);
    const QJsonObject row = rows("settings").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("chk_7dayalert")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("fail_val")).toString(), QStringLiteral("7"));
    EXPECT_EQ(row.value(QStringLiteral("show_hidden")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("chk_pwroff")).toString(), QStringLiteral("0"));
    EXPECT_EQ(row.value(QStringLiteral("notify_missing")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("stop_schedule_backup_val")).toString(), QStringLiteral("20"));
}

// The rest of the dashboard's settings record: the exclusions, the hidden
// files, the start delay, the profile block and the notice switch land in
// their files (the account's own with the profile's rights, root's for the
// notice switch), the computer takes its new name, and the record that
// goes back carries the exclusions (partial ones too) and the name.
TEST_F(RemotePropagation, TheDashboardsExclusionsDelayBlockNoticeAndNameReachTheirFilesAndComeBack)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("User Profile Default Exclusion"),
                                                               QVariantMap{{home() + QStringLiteral("/.cache"), 1}}}}}});
    giveTree(home() + QStringLiteral("/.config"));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.cache")));
    giveTree(home() + QStringLiteral("/.cache"));
    addFile(QStringLiteral("docs/report.txt"), "report");
    startWithChannel();
    const QString exclusions = data() + QStringLiteral("/docs/1\r\n") + data() + QStringLiteral("/docs/report.txt0\r\n") + home()
                               + QStringLiteral("/.cache/0\r\n");
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("lst_fullexclude"), exclusions},
                                                   {QStringLiteral("lst_partexclude"), QStringLiteral("cache1\r\n.tmp0\r\n")},
                                                   {QStringLiteral("exclude_hidden"), QStringLiteral("0")},
                                                   {QStringLiteral("chk_cdpDelay"), QStringLiteral("1")},
                                                   {QStringLiteral("cmb_cdpDelay"), QStringLiteral("15")},
                                                   {QStringLiteral("chk_blockprf"), QStringLiteral("1")},
                                                   {QStringLiteral("chk_noti"), QStringLiteral("0")},
                                                   {QStringLiteral("txt_mpc"), QStringLiteral("Study PC")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantMap mine = PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap();
    EXPECT_EQ(mine.value(QStringLiteral("User specified Exclusion")).toMap(),
              (QVariantMap{{data() + QStringLiteral("/docs"), 1}, {data() + QStringLiteral("/docs/report.txt"), 0}}));
    EXPECT_EQ(mine.value(QStringLiteral("User Profile Default Exclusion")).toMap(), (QVariantMap{{home() + QStringLiteral("/.cache"), 0}}));
    EXPECT_FALSE(mine.value(QStringLiteral("enableExcludeHiddenFilesKey"), true).toBool());
    EXPECT_TRUE(mine.value(QStringLiteral("StartBackupTimer")).toBool());
    EXPECT_EQ(mine.value(QStringLiteral("StartBackupTimerTextFieldValue")).toInt(), 15);
    EXPECT_EQ(mine.value(QStringLiteral("blockProfile")).toString(), QStringLiteral("1"));
    EXPECT_EQ(QFileInfo(settingsFile).ownerId(), kAliceUid);
    const QVariantMap notices = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))).toMap();
    EXPECT_EQ(notices.value(QStringLiteral("adminNotificationEnableState")).toInt(), 0);
    const QVariantMap names = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist"))).toMap();
    EXPECT_EQ(names.value(QStringLiteral("acc")).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("StudyPC"));
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Exclude change observed from remote")), 0) << "the account does not deduplicate";

    const QJsonObject row = rows("settings").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("lst_fullexclude")).toString(), exclusions) << QJsonDocument(row).toJson().toStdString();
    // The partial exclusions go back too, names without a folder's slash.
    EXPECT_EQ(row.value(QStringLiteral("lst_partexclude")).toString(), QStringLiteral(".tmp0\r\ncache1\r\n"));
    EXPECT_EQ(row.value(QStringLiteral("exclude_hidden")).toString(), QStringLiteral("0"));
    EXPECT_EQ(row.value(QStringLiteral("txt_mpc")).toString(), QStringLiteral("StudyPC"));
    EXPECT_EQ(row.value(QStringLiteral("chk_blockprf")).toString(), QString()) << "the block is never shown back";
    EXPECT_FALSE(row.contains(QStringLiteral("chk_cdpDelay")));
    // The computer registers again under its new name.
    EXPECT_TRUE(waitFor([&] {
        return computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("nname")).toString() == QLatin1String("StudyPC");
    }, 30000))
        << trace("RemoteTrace.log").right(3000).toStdString();
}

// A settings record with one value that is not sound is refused whole:
// the trace says why and the settings file stays as it was.
TEST_F(RemotePropagation, ADashboardSettingsRecordWithAMalformedValueChangesNothing)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    startWithChannel();
    const QByteArray before = readAll(settingsFile);
    const struct
    {
        const char *attribute;
        QString value;
        const char *why;
    } cases[] = {
        {"exclude_hidden", QStringLiteral("yes"), "The setting exclude_hidden is not 0 or 1"},
        {"chk_cdpDelay", QStringLiteral("2"), "The setting chk_cdpDelay is not 0 or 1"},
        {"cmb_cdpDelay", QStringLiteral("soon"), "The setting cmb_cdpDelay is not a number"},
        {"chk_blockprf", QStringLiteral("all"), "The setting chk_blockprf is not 0 or 1"},
        {"verify_now", QStringLiteral("now"), "The setting verify_now is not a number"},
        {"chk_noti", QStringLiteral("off"), "The setting chk_noti is not a number"},
        {"lst_fullexclude", QStringLiteral("docs/1\r\n"), "The exclusion docs/1 is not a path from the root"},
        {"chk_optcpu", QStringLiteral("on"), "The setting chk_optcpu is not 0 or 1"},
        {"dbversion", QStringLiteral("1.0.x"), "The setting dbversion is not a version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.attribute);
        const int refusals = int(trace("RemoteTrace.log").count(QLatin1String(c.why)));
        change(QStringLiteral("settings"), QJsonObject{{QLatin1String(c.attribute), c.value}, {QStringLiteral("fail_val"), QStringLiteral("9")}});
        EXPECT_TRUE(traced(QLatin1String(c.why), refusals)) << trace("RemoteTrace.log").toStdString();
        EXPECT_EQ(readAll(settingsFile), before);
    }
    EXPECT_FALSE(QFileInfo::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))));
}

// A deduplicating account's processor choice: the dashboard's "1" spares
// the processor and switches deduplication off in root's file, and the
// store's record carries the choice and the database version; an account
// the profile did not sign in to with deduplication keeps its file and
// gets neither in its record.
TEST_F(RemotePropagation, ADeduplicatingAccountsProcessorChoiceGoesBothWaysAndOthersKeepTheirs)
{
    const QString dedupFile = root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"));
    writePlist(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"),
               QVariantMap{{QStringLiteral("deduplicationEnabled"), true}, {QStringLiteral("OptimizeCpu"), false}});
    startWithChannel();
    const QString login = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    const auto deduplicating = [&](bool on) {
        QVariantMap details = PropertyList::readFile(login).toMap();
        details.insert(QStringLiteral("dedup_enabled"), on);
        ASSERT_TRUE(PropertyList::writeFile(login, details));
        ASSERT_EQ(::chown(QFile::encodeName(login).constData(), kAliceUid, kAliceUid), 0);
    };

    deduplicating(false);
    const QString notDeduplicating = QStringLiteral("chk_optcpu left as it is: the account does not deduplicate");
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_optcpu"), QStringLiteral("1")}, {QStringLiteral("dbversion"), QStringLiteral("1.0.1")}});
    ASSERT_TRUE(traced(notDeduplicating, 0)) << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(PropertyList::readFile(dedupFile).toMap().value(QStringLiteral("OptimizeCpu")).toBool());
    EXPECT_FALSE(rows("settings").last().toObject().contains(QStringLiteral("chk_optcpu")));
    EXPECT_FALSE(rows("settings").last().toObject().contains(QStringLiteral("dbversion")));

    deduplicating(true);
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_optcpu"), QStringLiteral("1")}, {QStringLiteral("dbversion"), QStringLiteral("1.0.1")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantMap spared = PropertyList::readFile(dedupFile).toMap();
    EXPECT_TRUE(spared.value(QStringLiteral("OptimizeCpu")).toBool());
    EXPECT_FALSE(spared.value(QStringLiteral("deduplicationEnabled")).toBool());
    EXPECT_EQ(QFileInfo(dedupFile).ownerId(), 0u) << "the file stays root's";
    QJsonObject row = rows("settings").last().toObject();
    EXPECT_EQ(row.value(QStringLiteral("chk_optcpu")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("dbversion")).toString(), QStringLiteral("1.0.1"));
    // The daemon moves the account over as after the settings tab's switch.
    EXPECT_TRUE(waitFor([&] { return trace("DaemonTrace.log").contains(QStringLiteral("Settings TCP message recieved")); }, 30000));

    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_optcpu"), QStringLiteral("0")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 3; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(PropertyList::readFile(dedupFile).toMap().value(QStringLiteral("deduplicationEnabled")).toBool());
    row = rows("settings").last().toObject();
    EXPECT_EQ(row.value(QStringLiteral("chk_optcpu")).toString(), QStringLiteral("0"));
    EXPECT_EQ(trace("RemoteTrace.log").count(notDeduplicating), 1);
}

// The dashboard's choice of starting the monitor with the session: a
// change tells the profile's monitor to follow it, the same choice again
// does not.
TEST_F(RemotePropagation, ADashboardChangeOfTheMonitorsStartTellsTheProfilesMonitor)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("launchOnStartup"), 1}}}});
    giveTree(home() + QStringLiteral("/.config"));
    startWithChannel();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));

    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_startMonitor"), QStringLiteral("0")}});
    EXPECT_TRUE(received(monitor, QStringLiteral("UpdateLoginItem"))) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap().value(QStringLiteral("launchOnStartup")).toInt(), 0);
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("start_monitor"), QStringLiteral("0")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(received(monitor, QStringLiteral("UpdateLoginItem"))) << "the same choice again";
}

// The dashboard switches the continuous backup's start delay on, changes it
// and switches it off: only the switch-off tells the profile's application,
// whose backup page then drops a countdown shown from the old delay.
TEST_F(RemotePropagation, ADashboardStartDelaySwitchedOffTellsTheProfilesApplication)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    startWithChannel();
    const auto delayDropped = [&] {
        return readNoticesUntil(client, [](const QVariantMap &notice) {
            return notice.value(QStringLiteral("settingType")).toString() == QLatin1String("newCDP");
        }, 3000);
    };
    const auto mine = [&] { return PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap(); };
    const struct
    {
        const char *name;
        QJsonObject values;
        bool on;
        int delay;
        bool told;
    } steps[] = {
        {"switched on", {{QStringLiteral("chk_cdpDelay"), QStringLiteral("1")}, {QStringLiteral("cmb_cdpDelay"), QStringLiteral("20")}}, true, 20, false},
        {"another delay", {{QStringLiteral("cmb_cdpDelay"), QStringLiteral("30")}}, true, 30, false},
        {"switched off", {{QStringLiteral("chk_cdpDelay"), QStringLiteral("0")}}, false, 30, true},
    };
    for (const auto &step : steps) {
        change(QStringLiteral("settings"), step.values);
        ASSERT_TRUE(waitFor([&] {
            return mine().value(QStringLiteral("StartBackupTimer")).toBool() == step.on
                   && mine().value(QStringLiteral("StartBackupTimerTextFieldValue")).toInt() == step.delay;
        }, 30000)) << step.name << trace("RemoteTrace.log").toStdString();
        EXPECT_EQ(delayDropped(), step.told) << step.name;
    }
}

// Links the profile's user planted at the account's login details and at
// its size list lead to root's own files: the dashboard's processor choice
// does not take root's file as the account's sign-in, and the browser's
// backup-set request gets nothing of root's list.
TEST_F(RemotePropagation, HostileUserLinksAtTheLoginDetailsAndTheSizeListGiveTheDashboardNothingOfRoots)
{
    const QString dedupFile = root.filePath(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"));
    const QVariantMap dedup{{QStringLiteral("deduplicationEnabled"), true}, {QStringLiteral("OptimizeCpu"), false}};
    writePlist(QStringLiteral("var/lib/kavora/acc/DeduplicationSetting.plist"), dedup);
    startWithChannel();
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString login = home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist");
    QVariantMap details = PropertyList::readFile(login).toMap();
    details.insert(QStringLiteral("dedup_enabled"), true);
    ASSERT_TRUE(PropertyList::writeFile(rootOnly + QStringLiteral("/login.plist"), details));
    ASSERT_TRUE(PropertyList::writeFile(rootOnly + QStringLiteral("/sizes.plist"), QVariantMap{{QStringLiteral("/root/secret.txt"), QStringLiteral("9 KB")}}));
    const auto plant = [&](const QString &target, const QString &link) {
        QFile::remove(link);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    };
    plant(rootOnly + QStringLiteral("/login.plist"), login);
    plant(rootOnly + QStringLiteral("/sizes.plist"), home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist"));

    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_optcpu"), QStringLiteral("1")}});
    EXPECT_TRUE(traced(QStringLiteral("chk_optcpu left as it is: the account does not deduplicate"), 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(dedupFile).toMap(), dedup);
    EXPECT_EQ(WebSocketDashboardFixture::ask(QStringLiteral("getdefaultbkpset"), QJsonObject(), QStringLiteral("defaultbackupset")).toArray(),
              QJsonArray());
}

// A deduplicating account's computer is a device of the storage service:
// the dashboard's new name renames the device there first and is then kept
// here; a name another device has is refused there and kept nowhere.
TEST_F(RemotePropagation, ADeduplicatingAccountsNewNameFromTheDashboardRenamesItsDeviceFirst)
{
    startDaemon();
    signIn();
    makeAccountDeduplicating();
    useWebSocketDashboard();
    logIn(1);
    waitForChannel();
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("txt_mpc"), QStringLiteral("Den PC")}});
    ASSERT_TRUE(traced(QStringLiteral("MPC name updated successfully"), 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(deviceList().contains(QLatin1String("DenPC"))) << deviceList().toStdString();
    EXPECT_EQ(keptName(), QStringLiteral("DenPC"));
    // The work folder of the run keeps no secret of the account.
    EXPECT_TRUE(QDir(home() + QStringLiteral("/.local/share/kavora/acc/NickUpdate")).entryList(QDir::Files).isEmpty());

    ASSERT_TRUE(storage({QStringLiteral("--create-bucket"), QStringLiteral("--nick-name=Attic"), QStringLiteral("--uid=OTHER")}).contains(QLatin1String("device-2")));
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("txt_mpc"), QStringLiteral("Attic")}});
    ASSERT_TRUE(traced(QStringLiteral("Update mpc name error :===The storage service did not rename the device"), 0))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(keptName(), QStringLiteral("DenPC"));

    // The user's link in place of the work folder leads to root's own
    // folder: the tool's secrets never land there, and the name stays.
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString work = home() + QStringLiteral("/.local/share/kavora/acc/NickUpdate");
    ASSERT_TRUE(QDir(work).removeRecursively());
    ASSERT_EQ(::symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(work).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(work).constData(), kAliceUid, kAliceUid), 0);
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("txt_mpc"), QStringLiteral("Loft")}});
    ASSERT_TRUE(traced(QStringLiteral("Update mpc name error :==="), 1)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(QDir(rootOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_EQ(keptName(), QStringLiteral("DenPC"));
    EXPECT_FALSE(deviceList().contains(QLatin1String("Loft")));
}

// The settings page names a deduplicating account's computer as the
// dashboard does: the device is renamed on the storage service by a worker,
// the page answered when the tool has ended, and a name the service refuses
// is kept nowhere.
TEST_F(RemotePropagation, ADeduplicatingAccountsNewNameFromTheSettingsPageRenamesItsDeviceFirst)
{
    startDaemon();
    signIn();
    makeAccountDeduplicating();
    logIn(1);
    const auto save = [&](const QString &name) {
        return ask(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), name}});
    };
    const QVariantMap saved = save(QStringLiteral("Study PC"));
    EXPECT_EQ(saved.value(QStringLiteral("Status")).toString(), QStringLiteral("Success")) << saved.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(saved.value(QStringLiteral("Name")).toString(), QStringLiteral("StudyPC"));
    EXPECT_TRUE(deviceList().contains(QLatin1String("StudyPC"))) << deviceList().toStdString();
    EXPECT_EQ(keptName(), QStringLiteral("StudyPC"));

    ASSERT_TRUE(storage({QStringLiteral("--create-bucket"), QStringLiteral("--nick-name=Attic"), QStringLiteral("--uid=OTHER")}).contains(QLatin1String("device-2")));
    const QVariantMap taken = save(QStringLiteral("Attic"));
    EXPECT_EQ(taken.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(taken.value(QStringLiteral("Reason")).toString().startsWith(QLatin1String("The storage service did not rename the device")))
        << taken.value(QStringLiteral("Reason")).toString().toStdString();
    EXPECT_EQ(keptName(), QStringLiteral("StudyPC"));
    // The page reads back the name the service took.
    EXPECT_EQ(ask(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("Get")}}).value(QStringLiteral("Name")).toString(),
              QStringLiteral("StudyPC"));
}

// The periodic-cleanup options: a dashboard user's change and a newer
// propagated one reach the profile's settings file and the store; a
// propagated one under the administrator's lock does not.
TEST_F(RemotePropagation, DashboardAndPropagatedCleanupOptionsReachTheSettingsFileUnlessLocked)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    startWithChannel();
    const auto mine = [&] { return PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap(); };
    change(QStringLiteral("archivecleanup"), QJsonObject{{QStringLiteral("arch_cleanup_checked"), QStringLiteral("1")},
                                                         {QStringLiteral("freq_days"), QStringLiteral("5")},
                                                         {QStringLiteral("freq_percent"), QStringLiteral("10")}});
    ASSERT_TRUE(waitFor([&] { return rows("config").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(mine().value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(mine().value(QStringLiteral("mNumberOfDays")).toInt(), 5);
    const QJsonObject row = rows("config").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("freq_days")).toInt(), 5) << QJsonDocument(row).toJson().toStdString();
    EXPECT_EQ(row.value(QStringLiteral("freq_percent")).toInt(), 10);

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    propagate(QStringLiteral("archivecleanup"), {{QStringLiteral("freq_days"), propagated(QStringLiteral("9"), now)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    ASSERT_TRUE(waitFor([&] { return mine().value(QStringLiteral("mNumberOfDays")).toInt() == 9; }, 30000)) << trace("RemoteTrace.log").toStdString();

    writePlist(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), QVariantMap{{QStringLiteral("arch_cleanup"), true}});
    const int locked = int(trace("RemoteTrace.log").count(QStringLiteral("freq_days is locked by the administrator")));
    propagate(QStringLiteral("archivecleanup"), {{QStringLiteral("freq_days"), propagated(QStringLiteral("2"), now + 10)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    EXPECT_TRUE(traced(QStringLiteral("freq_days is locked by the administrator"), locked)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(mine().value(QStringLiteral("mNumberOfDays")).toInt(), 9);
}

// Paths propagated into the backup sets: one whose first component holds
// ":" lands in the profile's home, a ":" further down is part of a name;
// what lies on a network share or an attached disk stays out of the online
// set (it has a set of its own) and goes into the local one.
TEST_F(RemotePropagation, PropagatedPathsLandInTheHomeOrUnderTheRootAndTheOnlineSetLeavesDrivesOut)
{
    startWithChannel();
    addFile(QStringLiteral("photos/p.jpg"), "photo");
    addFile(QStringLiteral("10:30/notes.txt"), "notes");
    const QString share = root.filePath(QStringLiteral("mnt/share"));
    const QString stick = root.filePath(QStringLiteral("media/alice/Stick"));
    QDir().mkpath(share + QStringLiteral("/docs"));
    QDir().mkpath(stick);
    root.writeFile(QStringLiteral("proc/self/mountinfo"), QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                                                         "40 1 8:17 / %1 rw - vfat /dev/sdb1 rw\n"
                                                                         "41 1 0:60 / %2 rw - cifs //nas/share rw\n")
                                                              .arg(stick, share)
                                                              .toUtf8());
    const auto entry = [](const QString &path) { return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("chk"), QStringLiteral("1")}}; };
    const QJsonArray entries{entry(QStringLiteral(":Data/photos")), entry(data().mid(1) + QStringLiteral("/10:30")),
                             entry(share.mid(1) + QStringLiteral("/docs")), entry(stick.mid(1)), entry(QString())};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto propagateSet = [&](const char *type, const char *name) {
        const QString content = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("value"), entries}, {QStringLiteral("time"), now}}).toJson(QJsonDocument::Compact));
        propagate(QLatin1String(type), {{QStringLiteral("bkpsetname"), QLatin1String(name)}, {QStringLiteral("bkpcontent"), content}},
                  {{QStringLiteral("cname"), QStringLiteral("acc")}, {QStringLiteral("type"), QStringLiteral("mac")}});
    };
    const QStringList onlineBefore = useOwnOnlineSet();
    const int applied = int(trace("RemoteTrace.log").count(QStringLiteral("Websock defaultbackupset channel: change applied")));
    propagateSet("defaultbackupset", "Default BackupSet_MAC");
    ASSERT_TRUE(traced(QStringLiteral("Websock defaultbackupset channel: change applied"), applied)) << trace("RemoteTrace.log").toStdString();
    // The merge takes the changes in path order.
    EXPECT_EQ(PropertyList::readFile(backupSetFile()).toStringList(),
              onlineBefore + QStringList({data() + QStringLiteral("/10:30"), data() + QStringLiteral("/photos")}));

    const QString localSetFile = home() + QStringLiteral("/.local/share/kavora/acc/LocalBackupset.plist");
    propagateSet("localbackupset", "LocalBackupSet_MAC");
    EXPECT_TRUE(waitFor([&] {
        const QStringList local = PropertyList::readFile(localSetFile).toStringList();
        return local.contains(share + QStringLiteral("/docs")) && local.contains(stick) && local.contains(data() + QStringLiteral("/photos"))
               && local.contains(data() + QStringLiteral("/10:30"));
    }, 30000)) << PropertyList::readFile(localSetFile).toStringList().join(QLatin1Char(' ')).toStdString() << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(PropertyList::readFile(localSetFile).toStringList().contains(QStringLiteral("/")));
}

// An existing schedule's notices on the dashboard are those the profile's
// notification settings hold (the daemon acts on them when a job ends), and
// a dashboard change of them is kept there, beside the settings it does
// not name.
TEST_F(RemotePropagation, AScheduleRecordsNoticesComeFromTheNotificationSettingsWhereADashboardChangeIsKept)
{
    startWithChannel();
    const QString notices = home() + QStringLiteral("/.local/share/kavora/acc/NotificationDetails.plist");
    writePlist(QStringLiteral("home/alice/.local/share/kavora/acc/NotificationDetails.plist"),
               QVariantMap{{QStringLiteral("notifyMe"), 1}, {QStringLiteral("emailEnableState"), 1},
                           {QStringLiteral("emailIDs"), QStringLiteral("owner@example.test")}, {QStringLiteral("desktopNotfnState"), 1},
                           {QStringLiteral("startMissedJobState"), 1}, {QStringLiteral("notifyMeOfLocal"), 0}});
    giveTree(home() + QStringLiteral("/.local"));
    // The schedule itself has none of them switched on.
    ASSERT_NO_FATAL_FAILURE(saveDailySchedule(0, QTime(6, 45)));
    ASSERT_TRUE(waitFor([&] { return rows("scheduler").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    QJsonObject row = rows("scheduler").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("mailnoti")).toString(), QStringLiteral("2")) << QJsonDocument(row).toJson().toStdString();
    EXPECT_EQ(row.value(QStringLiteral("email")).toString(), QStringLiteral("owner@example.test"));
    EXPECT_EQ(row.value(QStringLiteral("desknoti")).toString(), QStringLiteral("1"));
    EXPECT_EQ(row.value(QStringLiteral("misssch")).toString(), QStringLiteral("1"));

    change(QStringLiteral("scheduler"), QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + kProfile},
                                                    {QStringLiteral("mailnoti"), QStringLiteral("3")},
                                                    {QStringLiteral("email"), QStringLiteral("desk@example.test")},
                                                    {QStringLiteral("desknoti_mac"), QStringLiteral("0")},
                                                    {QStringLiteral("misssch_mac"), QStringLiteral("0")}});
    EXPECT_TRUE(nextNotice(QStringLiteral("Scheduler"))) << trace("RemoteTrace.log").toStdString();
    const QVariantMap kept = PropertyList::readFile(notices).toMap();
    EXPECT_EQ(kept.value(QStringLiteral("notifyMe")).toInt(), 0);
    EXPECT_EQ(kept.value(QStringLiteral("emailIDs")).toString(), QStringLiteral("desk@example.test"));
    EXPECT_EQ(kept.value(QStringLiteral("emailEnableState")).toInt(), 1);
    EXPECT_EQ(kept.value(QStringLiteral("desktopNotfnState")).toInt(), 0);
    EXPECT_EQ(kept.value(QStringLiteral("startMissedJobState")).toInt(), 0);
    EXPECT_EQ(kept.value(QStringLiteral("notifyMeOfLocal")).toInt(), 0) << "the local set's settings stay";
    EXPECT_EQ(QFileInfo(notices).ownerId(), kAliceUid);
    // The schedule mails after every job; its desktop notice choice is
    // what the dashboard sent, not the mail policy.
    EXPECT_EQ(onlineSchedule().value(QStringLiteral("notifyMe")).toInt(), 0);
    ASSERT_TRUE(waitFor([&] { return rows("scheduler").size() == 2; }, 30000)) << trace("RemoteTrace.log").toStdString();
    row = rows("scheduler").last().toObject();
    EXPECT_EQ(row.value(QStringLiteral("mailnoti")).toString(), QStringLiteral("3")) << QJsonDocument(row).toJson().toStdString();
    EXPECT_EQ(row.value(QStringLiteral("email")).toString(), QStringLiteral("desk@example.test"));
    EXPECT_EQ(row.value(QStringLiteral("desknoti")).toString(), QStringLiteral("0"));
    EXPECT_EQ(row.value(QStringLiteral("misssch")).toString(), QStringLiteral("0"));
}

// A cleanup change for a profile whose application never wrote its
// settings file: the file is made, the user's own and private, the
// application is told and the store gets the options in the computer's
// configuration rows. Settings that cannot be read are not written over.
TEST_F(RemotePropagation, ACleanupChangeWithNoSettingsFileYetMakesItTellsTheApplicationAndReachesTheConfigurationRows)
{
    startWithChannel();
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    QFile::remove(settingsFile);
    change(QStringLiteral("archivecleanup"), QJsonObject{{QStringLiteral("arch_cleanup_checked"), QStringLiteral("1")},
                                                         {QStringLiteral("freq_days"), QStringLiteral("7")},
                                                         {QStringLiteral("freq_percent"), QStringLiteral("25")}});
    EXPECT_TRUE(nextNotice(QStringLiteral("archivecleanup"))) << trace("RemoteTrace.log").toStdString();
    const QVariantMap mine = PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap();
    EXPECT_TRUE(mine.value(QStringLiteral("AutomaticSync")).toBool()) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(mine.value(QStringLiteral("mNumberOfDays")).toInt(), 7);
    EXPECT_EQ(mine.value(QStringLiteral("mPercentageOfFiles")).toInt(), 25);
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsFile).constData(), &made), 0);
    EXPECT_EQ(made.st_uid, kAliceUid);
    EXPECT_EQ(made.st_mode & 0777, 0600u);
    ASSERT_TRUE(waitFor([&] { return !rows("config").isEmpty(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject row = rows("config").last().toObject();
    EXPECT_EQ(row.value(QStringLiteral("freq_days")).toInt(), 7) << QJsonDocument(row).toJson().toStdString();
    EXPECT_EQ(row.value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_TRUE(tableRows("archivecleanup").isEmpty());

    // Broken settings are refused, not replaced by the change alone.
    root.writeFile(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), "<plist><dict><key>acc");
    giveTree(home() + QStringLiteral("/.config"));
    const int before = int(trace("RemoteTrace.log").count(QStringLiteral("change refused: The profile's settings cannot be read")));
    change(QStringLiteral("archivecleanup"), QJsonObject{{QStringLiteral("freq_days"), QStringLiteral("3")}});
    EXPECT_TRUE(traced(QStringLiteral("change refused: The profile's settings cannot be read"), before)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(readAll(settingsFile), QByteArray("<plist><dict><key>acc"));
}

// The backup-set verification schedule of the dashboard's settings: written
// to the profile's file once (the same text again leaves the next
// verification's count alone), sent back in the settings record, and a
// time that does not exist is refused.
TEST_F(RemotePropagation, ADashboardVerificationScheduleReachesTheProfilesFileOnceAndGoesBackWithTheSettings)
{
    startWithChannel();
    const QString file = home() + QStringLiteral("/.local/share/kavora/EnumerationVerifySelectionSettings.plist");
    const auto entry = [&] { return PropertyList::readFile(file).toMap().value(QStringLiteral("acc")).toMap(); };
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("verify_bkset"), QStringLiteral("07:02:30")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(entry().value(QStringLiteral("EnumerationFrequency")).toString(), QStringLiteral("Days"));
    EXPECT_EQ(entry().value(QStringLiteral("VerifySelection")).toString(), QStringLiteral("7"));
    EXPECT_EQ(entry().value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().time(), QTime(2, 30));
    EXPECT_EQ(rows("settings").last().toObject().value(QStringLiteral("verify_bkset")).toString(), QStringLiteral("07:02:30"));
    EXPECT_EQ(QFileInfo(file).ownerId(), kAliceUid);
    const QDateTime counted = entry().value(QStringLiteral("LastEnumeratedTime")).toDateTime();
    ASSERT_TRUE(counted.isValid());

    QThread::msleep(1100);
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("verify_bkset"), QStringLiteral("07:02:30")}});
    ASSERT_TRUE(waitFor([&] { return rows("settings").size() == 2; }, 30000));
    EXPECT_EQ(entry().value(QStringLiteral("LastEnumeratedTime")).toDateTime(), counted);

    const int before = int(trace("RemoteTrace.log").count(QStringLiteral("change refused")));
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("verify_bkset"), QStringLiteral("07:25:00")}});
    EXPECT_TRUE(waitFor([&] { return refused(before); }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(entry().value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().time(), QTime(2, 30));
}

TEST_F(RemotePropagation, ADashboardBackupSetBecomesTheProfilesSetWithTheDashboardsLeadingNameRemoved)
{
    startWithChannel();
    addFile(QStringLiteral("report.txt"), "report");
    change(QStringLiteral("defaultbackupset"),
           QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Startup Disk") + data()}},
                      QJsonObject{{QStringLiteral("path"), data() + QStringLiteral("/report.txt")}}});
    ASSERT_TRUE(waitFor([&] { return rows("backupset").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(backupSetFile()).toStringList(), (QStringList{data(), data() + QStringLiteral("/report.txt")}));
    // The set's file is the profile's own.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(backupSetFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, kAliceUid);
    // The store gets the set with its sizes, as the size list now has it.
    const QJsonObject row = rows("backupset").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("bkpsetname")).toString(), QStringLiteral("Default BackupSet_") + kProfile);
    QStringList paths;
    for (const QJsonValue &record : QJsonDocument::fromJson(row.value(QStringLiteral("bkpcontent")).toString().toUtf8()).array())
        paths << record.toObject().value(QStringLiteral("path")).toString();
    EXPECT_EQ(paths, (QStringList{data() + QStringLiteral("/"), data() + QStringLiteral("/report.txt")}));
}

// A deduplicating account's walk reads its online set from the order it
// keeps: the dashboard's set becomes that order (folders before files), and
// the browser is shown the walk's counts of each item ("scanning" until
// counted; a folder that is gone says so).
TEST_F(RemotePropagation, ADeduplicatingAccountsDashboardBackupSetBecomesTheWalksOrderAndShowsItsCounts)
{
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.local/share/kavora/acc")));
    ASSERT_NO_FATAL_FAILURE(makeAccountDeduplicating());
    giveTree(home() + QStringLiteral("/.local"));
    startWithChannel();
    addFile(QStringLiteral("report.txt"), "report");
    const QString other = home() + QStringLiteral("/Other");
    ASSERT_TRUE(QDir().mkpath(other));
    giveTree(other);
    const int walks = int(trace("DeduplicationTrace.log").count(QStringLiteral("StartEnumeration Method Entry")));
    change(QStringLiteral("defaultbackupset"),
           QJsonArray{QJsonObject{{QStringLiteral("path"), data() + QStringLiteral("/report.txt")}}, QJsonObject{{QStringLiteral("path"), other}}});
    ASSERT_TRUE(waitFor([&] { return rows("backupset").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QString order = home() + QStringLiteral("/.local/share/kavora/acc/DedupBackupsetOrder.plist");
    EXPECT_EQ(PropertyList::readFile(order).toMap(),
              (QVariantMap{{QStringLiteral("0"), other}, {QStringLiteral("1"), data() + QStringLiteral("/report.txt")}}));
    EXPECT_EQ(QFileInfo(order).ownerId(), kAliceUid);
    for (const QJsonValue &record :
         QJsonDocument::fromJson(rows("backupset").first().toObject().value(QStringLiteral("bkpcontent")).toString().toUtf8()).array()) {
        EXPECT_FALSE(record.toObject().value(QStringLiteral("size")).toString().isEmpty()) << QJsonDocument(record.toObject()).toJson().toStdString();
        EXPECT_FALSE(record.toObject().value(QStringLiteral("count")).toString().isEmpty()) << QJsonDocument(record.toObject()).toJson().toStdString();
    }
    // The walk starts again with the new set: it counts the new folder.
    const QString records = home() + QStringLiteral("/.local/share/kavora/acc/DedupBackupsetSize.plist");
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(records).toMap().value(other).toMap().contains(QStringLiteral("fileCount")); }, 30000))
        << readAll(records).toStdString();
    // The trace reaches its file in batches: the line may come a moment later.
    EXPECT_TRUE(waitFor([&] { return trace("DeduplicationTrace.log").count(QStringLiteral("StartEnumeration Method Entry")) > walks; }, 30000));

    ASSERT_TRUE(QDir(other).removeRecursively());
    bool folderGone = false;
    for (const QJsonValue &record :
         WebSocketDashboardFixture::ask(QStringLiteral("getdefaultbkpset"), QJsonObject(), QStringLiteral("defaultbackupset")).toArray())
        if (record.toObject().value(QStringLiteral("path")).toString() == other)
            folderGone = record.toObject().value(QStringLiteral("size")).toString() == QLatin1String("Folder is missing")
                         && record.toObject().value(QStringLiteral("count")).toString() == QLatin1String("Folder is missing");
    EXPECT_TRUE(folderGone) << readAll(records).toStdString();
}

// Each change below is refused whole: the trace says why, the schedule,
// the limits and the backup set stay as they were, and the store gets no
// record.
TEST_F(RemotePropagation, ChangesThatAreNotSoundAreRefusedWithATraceLineAndChangeNothing)
{
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    startWithChannel();
    addFile(QStringLiteral("kept.txt"), "kept");
    ASSERT_TRUE(PropertyList::writeFile(backupSetFile(), QStringList{data() + QStringLiteral("/kept.txt")}));
    const QVariantMap limitsBefore =
        ask(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}).value(QStringLiteral("Settings")).toMap();
    const QString set = QStringLiteral("Default BackupSet_") + kProfile;

    struct Case
    {
        const char *name;
        QString channelType;
        QJsonValue content;
    };
    const Case cases[] = {
        {"an impossible time", QStringLiteral("scheduler"),
         QJsonObject{{QStringLiteral("bksetname"), set}, {QStringLiteral("freq"), QStringLiteral("1234567")}, {QStringLiteral("nxttrftime"), QStringLiteral("25:61:00")}}},
        {"days that are no weekdays", QStringLiteral("scheduler"),
         QJsonObject{{QStringLiteral("bksetname"), set}, {QStringLiteral("freq"), QStringLiteral("89")}, {QStringLiteral("nxttrftime"), QStringLiteral("10:00:00")}}},
        {"an unreadable cut-off", QStringLiteral("scheduler"),
         QJsonObject{{QStringLiteral("bksetname"), set}, {QStringLiteral("freq"), QStringLiteral("1234567")}, {QStringLiteral("nxttrftime"), QStringLiteral("10:00:00")}, {QStringLiteral("cutoff"), QStringLiteral("noon")}}},
        {"a propagated value where a plain one belongs", QStringLiteral("scheduler"),
         QJsonObject{{QStringLiteral("bksetname"), set}, {QStringLiteral("freq"), QJsonObject{{QStringLiteral("value"), QString()}}}}},
        {"a switch that is not 0 or 1", QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("chk_autopause"), QStringLiteral("yes")}, {QStringLiteral("slide_throttle"), QStringLiteral("30")}}},
        {"a continuous backup switch that is not 0 or 1", QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("chk_cdp"), QStringLiteral("yes")}, {QStringLiteral("slide_throttle"), QStringLiteral("30")}}},
        {"a notice count that is no number", QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("fail_val"), QStringLiteral("seven")}, {QStringLiteral("slide_throttle"), QStringLiteral("30")}}},
        {"a limit above 100", QStringLiteral("settings"),
         QJsonObject{{QStringLiteral("chk_autopause"), QStringLiteral("0")}, {QStringLiteral("slide_throttle"), QStringLiteral("250")}}},
        {"settings that are a list", QStringLiteral("settings"), QJsonArray{QJsonObject{{QStringLiteral("slide_throttle"), QStringLiteral("30")}}}},
        {"a path the profile cannot read", QStringLiteral("defaultbackupset"),
         QJsonArray{QJsonObject{{QStringLiteral("path"), data()}}, QJsonObject{{QStringLiteral("path"), rootOnly}}}},
        {"a path that does not exist", QStringLiteral("defaultbackupset"), QJsonArray{QJsonObject{{QStringLiteral("path"), data() + QStringLiteral("/gone")}}}},
        {"a relative path", QStringLiteral("defaultbackupset"), QJsonArray{QJsonObject{{QStringLiteral("path"), QStringLiteral("Data")}}}},
        {"a backup set that is no list", QStringLiteral("localbackupset"), QJsonObject{{QStringLiteral("path"), data()}}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const int before = int(trace("RemoteTrace.log").count(QStringLiteral("change refused")));
        change(test.channelType, test.content);
        EXPECT_TRUE(waitFor([&] { return refused(before); }, 30000)) << trace("RemoteTrace.log").toStdString();
    }
    EXPECT_TRUE(onlineSchedule().isEmpty());
    EXPECT_EQ(ask(QStringLiteral("BandwidthSettings"), {{QStringLiteral("Action"), QStringLiteral("Get")}}).value(QStringLiteral("Settings")).toMap(),
              limitsBefore);
    EXPECT_EQ(PropertyList::readFile(backupSetFile()).toStringList(), QStringList{data() + QStringLiteral("/kept.txt")});
    for (const char *table : {"settings", "scheduler", "backupset"})
        EXPECT_TRUE(rows(table).isEmpty()) << table;
}

// A link planted in the home that leads where its user cannot read, and a
// schedule naming a second Linux user's profile, reach nothing.
TEST_F(RemotePropagation, HostileUserAPlantedLinkOrAnotherProfilesScheduleChangesNothing)
{
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    startWithChannel();
    addFile(QStringLiteral("kept.txt"), "kept");
    const QString link = data() + QStringLiteral("/shortcut");
    ASSERT_EQ(::symlink(QFile::encodeName(rootOnly).constData(), QFile::encodeName(link).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    const QStringList setBefore = PropertyList::readFile(backupSetFile()).toStringList();

    int before = int(trace("RemoteTrace.log").count(QStringLiteral("change refused")));
    change(QStringLiteral("defaultbackupset"), QJsonArray{QJsonObject{{QStringLiteral("path"), link}}});
    ASSERT_TRUE(waitFor([&] { return refused(before); }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(backupSetFile()).toStringList(), setBefore);

    // The set's own file planted as a link to a root file: the write goes
    // through the profile's rights and cannot replace root's file.
    const QString rootFile = rootOnly + QStringLiteral("/root.plist");
    ASSERT_TRUE(PropertyList::writeFile(rootFile, QStringList{QStringLiteral("root's")}));
    ASSERT_TRUE(QFile::remove(backupSetFile()));
    ASSERT_EQ(::symlink(QFile::encodeName(rootFile).constData(), QFile::encodeName(backupSetFile()).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(backupSetFile()).constData(), kAliceUid, kAliceUid), 0);
    change(QStringLiteral("defaultbackupset"), QJsonArray{QJsonObject{{QStringLiteral("path"), data()}}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Websock defaultbackupset channel: change")); }, 30000));
    EXPECT_EQ(PropertyList::readFile(rootFile).toStringList(), QStringList{QStringLiteral("root's")});

    before = int(trace("RemoteTrace.log").count(QStringLiteral("change refused")));
    change(QStringLiteral("scheduler"), QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_bob")},
                                                    {QStringLiteral("freq"), QStringLiteral("1234567")},
                                                    {QStringLiteral("nxttrftime"), QStringLiteral("10:00:00")}});
    ASSERT_TRUE(waitFor([&] { return refused(before); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantList kept = ask(QStringLiteral("ScheduleDetails"), {{QStringLiteral("Action"), QStringLiteral("List")}})
                                  .value(QStringLiteral("Schedules"))
                                  .toList();
    EXPECT_TRUE(kept.isEmpty());
    EXPECT_FALSE(readAll(root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist"))).contains("bob"));
}

// The notification settings a dashboard schedule writes and the settings
// file a cleanup change makes, each planted as a link to a file of root's:
// the daemon writes them with the profile's rights, and root's files stay
// as they were (or are not made).
TEST_F(RemotePropagation, HostileUserLinksPlantedAtTheNotificationAndSettingsFilesLeaveRootsFilesAlone)
{
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString rootFile = rootOnly + QStringLiteral("/root.plist");
    ASSERT_TRUE(PropertyList::writeFile(rootFile, QVariantMap{{QStringLiteral("notifyMe"), 1}}));
    startWithChannel();
    const auto plant = [&](const QString &at, const QString &target) {
        QDir().mkpath(QFileInfo(at).path());
        QFile::remove(at);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(at).constData(), kAliceUid, kAliceUid), 0);
        giveTree(home() + QLatin1Char('/') + at.mid(home().size() + 1).section(QLatin1Char('/'), 0, 0));
    };
    ASSERT_NO_FATAL_FAILURE(plant(home() + QStringLiteral("/.local/share/kavora/acc/NotificationDetails.plist"), rootFile));
    change(QStringLiteral("scheduler"), QJsonObject{{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_") + kProfile},
                                                    {QStringLiteral("mailnoti"), QStringLiteral("3")},
                                                    {QStringLiteral("email"), QStringLiteral("x@example.test")}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Websock scheduler channel: change")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(rootFile).toMap(), (QVariantMap{{QStringLiteral("notifyMe"), 1}}));

    for (const QString &target : {rootFile, rootOnly + QStringLiteral("/made.plist")}) {
        SCOPED_TRACE(target.toStdString());
        ASSERT_NO_FATAL_FAILURE(plant(home() + QStringLiteral("/.config/kavora/Kavora.plist"), target));
        const int before = int(trace("RemoteTrace.log").count(QStringLiteral("Websock archivecleanup channel: change")));
        change(QStringLiteral("archivecleanup"), QJsonObject{{QStringLiteral("freq_days"), QStringLiteral("3")}});
        ASSERT_TRUE(traced(QStringLiteral("Websock archivecleanup channel: change"), before)) << trace("RemoteTrace.log").toStdString();
    }
    EXPECT_EQ(PropertyList::readFile(rootFile).toMap(), (QVariantMap{{QStringLiteral("notifyMe"), 1}}));
    EXPECT_FALSE(QFile::exists(rootOnly + QStringLiteral("/made.plist")));
}

TEST_F(RemotePropagation, AChangeMadeOnTheComputerReachesTheDashboardStoreAsOneRecord)
{
    startWithChannel();
    ASSERT_NO_FATAL_FAILURE(saveDailySchedule(1, QTime(6, 45)));
    ASSERT_TRUE(waitFor([&] { return rows("scheduler").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject row = rows("scheduler").first().toObject();
    EXPECT_EQ(row.value(QStringLiteral("bksetname")).toString(), QStringLiteral("LocalBackupSet_") + kProfile);
    EXPECT_EQ(row.value(QStringLiteral("freq")).toString(), QStringLiteral("1234567"));
    EXPECT_TRUE(row.value(QStringLiteral("nxttrftime")).toString().contains(QStringLiteral(" 06:45:00")));

    // The application's notice of a changed backup set, for its own
    // profile whatever the message names: the set goes with the sizes its
    // size list holds.
    addFile(QStringLiteral("report.txt"), "report");
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist"),
                                        QVariantMap{{data(), QStringLiteral("2 KB")}, {data() + QStringLiteral("/gone.txt"), QStringLiteral("--")}}));
    giveTree(home() + QStringLiteral("/.local"));
    client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("ChannelType"), QStringLiteral("OnlineBackupSet")},
                                                 {QStringLiteral("Profile"), QStringLiteral("bob")},
                                                 {QStringLiteral("UserName"), QStringLiteral("other")}});
    ASSERT_TRUE(waitFor([&] { return rows("backupset").size() == 1; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QJsonObject set = rows("backupset").first().toObject();
    EXPECT_EQ(set.value(QStringLiteral("bkpsetname")).toString(), QStringLiteral("Default BackupSet_") + kProfile);
    EXPECT_EQ(set.value(QStringLiteral("pname")).toString(), kProfile);
    const QString gone = QStringLiteral("File/Folder is missing");
    EXPECT_EQ(QJsonDocument::fromJson(set.value(QStringLiteral("bkpcontent")).toString().toUtf8()).array(),
              (QJsonArray{QJsonObject{{QStringLiteral("path"), data() + QStringLiteral("/")}, {QStringLiteral("size"), QStringLiteral("2 KB")},
                                      {QStringLiteral("count"), QString()}},
                          QJsonObject{{QStringLiteral("path"), data() + QStringLiteral("/gone.txt")}, {QStringLiteral("size"), gone},
                                      {QStringLiteral("count"), gone}}}))
        << set.value(QStringLiteral("bkpcontent")).toString().toStdString();
    EXPECT_EQ(rows("scheduler").size(), 1);
}

// Changes made on the computer while the dashboard's store takes nothing
// wait in the hub's request queue: once the store is back the settings,
// the schedule and the backup set arrive, each once, in the order they were
// made.
TEST_F(RemotePropagation, ChangesTheStoreFailedToTakeWaitInTheRequestQueueAndArriveOnceInOrder)
{
    startWithChannel();
    ASSERT_NO_FATAL_FAILURE(changeSettingsWhileTheStoreIsDown());
    EXPECT_TRUE(trace("RemoteTrace.log").contains(QStringLiteral("it waits in the request queue")));
    ASSERT_NO_FATAL_FAILURE(saveDailySchedule(1, QTime(6, 45)));
    addFile(QStringLiteral("report.txt"), "report");
    ASSERT_TRUE(PropertyList::writeFile(home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist"),
                                        QVariantMap{{data(), QStringLiteral("2 KB")}}));
    giveTree(home() + QStringLiteral("/.local"));
    client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("ChannelType"), QStringLiteral("OnlineBackupSet")},
                                                 {QStringLiteral("Profile"), kProfile},
                                                 {QStringLiteral("UserName"), QStringLiteral("acc")}});
    // Past a second failed round of the head.
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").count(QStringLiteral("The Settings item did not reach the dashboard")) >= 2; }, 60000))
        << trace("RemoteTrace.log").right(4000).toStdString();
    for (const char *table : {"settings", "scheduler", "backupset"})
        EXPECT_TRUE(rows(table).isEmpty()) << table;

    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=0"));
    ASSERT_TRUE(waitFor([&] { return !rows("backupset").isEmpty(); }, 60000)) << trace("RemoteTrace.log").right(4000).toStdString();
    QThread::msleep(3000);
    ASSERT_EQ(rows("settings").size(), 1);
    ASSERT_EQ(rows("scheduler").size(), 1);
    ASSERT_EQ(rows("backupset").size(), 1);
    EXPECT_EQ(rows("settings").first().toObject().value(QStringLiteral("slide_throttle")).toString(), QStringLiteral("20"));
    EXPECT_EQ(rows("scheduler").first().toObject().value(QStringLiteral("bksetname")).toString(), QStringLiteral("LocalBackupSet_") + kProfile);
    EXPECT_TRUE(rows("backupset").first().toObject().value(QStringLiteral("bkpcontent")).toString().contains(data() + QStringLiteral("/")));
    // The last write of each table is the one that landed: in the order made.
    const QJsonArray requests = computer().value(QStringLiteral("storeRequests")).toArray();
    const auto lastWrite = [&](const char *table) {
        for (qsizetype index = requests.size() - 1; index >= 0; --index)
            if (requests.at(index).toObject().value(QStringLiteral("table")).toString() == QLatin1String(table))
                return index;
        return qsizetype(-1);
    };
    EXPECT_GE(lastWrite("settings"), 0);
    EXPECT_LT(lastWrite("settings"), lastWrite("scheduler"));
    EXPECT_LT(lastWrite("scheduler"), lastWrite("backupset"));
}

// The request queue lives with the hub: a change still waiting when the
// daemon stops is not lost, since the next start's records are the
// profile's whole picture, the change in it, written once.
TEST_F(RemotePropagation, AChangeStillWaitingWhenTheDaemonStopsArrivesWithTheNextStartsRecords)
{
    startWithChannel();
    ASSERT_NO_FATAL_FAILURE(changeSettingsWhileTheStoreIsDown());
    stopDaemon();
    EXPECT_TRUE(rows("settings").isEmpty());
    dashboard(QStringLiteral("ws/store"), QStringLiteral("down=0"));
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    const auto throttled = [&] {
        int count = 0;
        for (const QJsonValue &row : rows("settings"))
            count += row.toObject().value(QStringLiteral("slide_throttle")).toString() == QLatin1String("20");
        return count;
    };
    ASSERT_TRUE(waitFor([&] { return throttled() >= 1; }, 60000)) << trace("RemoteTrace.log").right(4000).toStdString();
    QThread::msleep(3000);
    EXPECT_EQ(throttled(), 1);
    EXPECT_EQ(rows("settings").size(), 1);
}

// A propagated change of a set folds parents and children as the item
// lines of accounts and administrators do: a parent takes its children's
// place, a child under a parent is in already, and a parent taken out with
// a child of it kept leaves that child.
TEST_F(RemotePropagation, APropagatedSetChangeFoldsParentsAndChildren)
{
    startWithChannel();
    for (const char *file : {"photos/a/1.jpg", "photos/b/2.jpg", "photos/c/3.jpg"})
        addFile(QLatin1String(file), "photo");
    const QString photos = data() + QStringLiteral("/photos");
    const QStringList before = useOwnOnlineSet();
    qint64 time = QDateTime::currentSecsSinceEpoch();
    const auto propagateSet = [&](const QList<std::pair<QString, const char *>> &entries) {
        QJsonArray value;
        for (const auto &[path, chk] : entries)
            value.append(QJsonObject{{QStringLiteral("path"), path.mid(1)}, {QStringLiteral("chk"), QLatin1String(chk)}});
        const QString content = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("time"), ++time}}).toJson(QJsonDocument::Compact));
        const int applied = int(trace("RemoteTrace.log").count(QStringLiteral("Websock defaultbackupset channel: change applied")));
        propagate(QStringLiteral("defaultbackupset"),
                  {{QStringLiteral("bkpsetname"), QStringLiteral("Default BackupSet_MAC")}, {QStringLiteral("bkpcontent"), content}},
                  {{QStringLiteral("cname"), QStringLiteral("acc")}, {QStringLiteral("type"), QStringLiteral("mac")}});
        EXPECT_TRUE(traced(QStringLiteral("Websock defaultbackupset channel: change applied"), applied)) << trace("RemoteTrace.log").right(3000).toStdString();
        return PropertyList::readFile(backupSetFile()).toStringList();
    };
    EXPECT_EQ(propagateSet({{photos + QStringLiteral("/a"), "1"}, {photos + QStringLiteral("/b"), "1"}}),
              before + QStringList({photos + QStringLiteral("/a"), photos + QStringLiteral("/b")}));
    EXPECT_EQ(propagateSet({{photos, "1"}}), before + QStringList{photos});
    EXPECT_EQ(propagateSet({{photos + QStringLiteral("/c"), "1"}}), before + QStringList{photos});
    EXPECT_EQ(propagateSet({{photos + QStringLiteral("/c"), "1"}, {photos, "0"}, {photos + QStringLiteral("/a"), "1"}}),
              before + QStringList({photos + QStringLiteral("/a"), photos + QStringLiteral("/c")}));
}

// A browser's get requests are answered with the profile's records, and a
// change made on the computer is pushed to the browsers unasked, under the
// type the get request answers.
TEST_F(RemotePropagation, TheBrowsersGetRequestsAnswerWithTheRecordsAndAChangeHereIsPushedToIt)
{
    startWithChannel();
    addFile(QStringLiteral("new.txt"), "new");
    const QString sizeList = home() + QStringLiteral("/.local/share/kavora/acc/BackupsetSize.plist");
    ASSERT_TRUE(PropertyList::writeFile(sizeList, QVariantMap{{data(), QStringLiteral("2 KB")},
                                                              {data() + QStringLiteral("/gone.txt"), QStringLiteral("--")},
                                                              {data() + QStringLiteral("/new.txt"), QStringLiteral("--")}}));
    giveTree(home() + QStringLiteral("/.local"));
    const QString gone = QStringLiteral("File/Folder is missing");
    const auto record = [](const QString &path, const QString &size, const QString &count) {
        return QJsonObject{{QStringLiteral("path"), path}, {QStringLiteral("size"), size}, {QStringLiteral("count"), count}};
    };
    EXPECT_EQ(WebSocketDashboardFixture::ask(QStringLiteral("getdefaultbkpset"), QJsonObject(), QStringLiteral("defaultbackupset")).toArray(),
              (QJsonArray{record(data() + QStringLiteral("/"), QStringLiteral("2 KB"), QString()),
                          record(data() + QStringLiteral("/gone.txt"), gone, gone), record(data() + QStringLiteral("/new.txt"), QString(), QString())}));
    const QJsonObject settings = WebSocketDashboardFixture::ask(QStringLiteral("getsettings"), QJsonObject(), QStringLiteral("settings")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("chk_cdp")).toString(), QStringLiteral("0"));
    EXPECT_FALSE(settings.value(QStringLiteral("txt_mpc")).toString().isEmpty());

    const auto pushed = [&](const QString &type) {
        QJsonValue content(QJsonValue::Type::Undefined);
        EXPECT_TRUE(waitFor([&] {
            for (const QJsonValue &frame : framesSent())
                if (frame.toObject().value(QStringLiteral("bid")) == QLatin1String("dummy") && frame.toObject().value(QStringLiteral("channeltype")) == type)
                    content = frame.toObject().value(QStringLiteral("content"));
            return !content.isUndefined();
        }, 30000)) << type.toStdString() << "\n" << trace("RemoteTrace.log").toStdString();
        return content;
    };
    ASSERT_NO_FATAL_FAILURE(saveDailySchedule(0, QTime(7, 15)));
    EXPECT_TRUE(pushed(QStringLiteral("scheduler")).toObject().value(QStringLiteral("nxttrftime")).toString().contains(QStringLiteral(" 07:15:00")));
    client.send(QStringLiteral("RemoteManage"), {{QStringLiteral("ChannelType"), QStringLiteral("OnlineBackupSet")}});
    EXPECT_EQ(pushed(QStringLiteral("defaultbackupset")).toArray().size(), 3);
}

TEST_F(RemotePropagation, APropagatedChangeIsTakenOnlyWhenNewerThanTheLastOneTaken)
{
    startWithChannel();
    const QJsonObject toThisAccount{{QStringLiteral("cname"), QStringLiteral("someone,acc")}};
    const QJsonObject off{{QStringLiteral("chk_autopause"), propagated(QStringLiteral("0"), 150)}};
    propagate(QStringLiteral("settings"), off, toThisAccount);
    struct Step
    {
        qint64 time;
        int value;
        int expected;
    };
    // 30 at 200 is taken; an older and an equal time are not; a newer is.
    const Step steps[] = {{200, 30, 30}, {100, 70, 30}, {200, 60, 30}, {300, 50, 50}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.time);
        const int before = int(trace("RemoteTrace.log").count(QStringLiteral("Websocket Data (parseWebsocketResponse)")));
        propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QString::number(step.value), step.time)}},
                  toThisAccount);
        ASSERT_TRUE(traced(QStringLiteral("Websocket Data (parseWebsocketResponse)"), before));
        EXPECT_TRUE(waitFor([&] { return throttle() == step.expected; }, 10000)) << throttle();
    }
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("slide_throttle is not newer")), 2);
}

TEST_F(RemotePropagation, AnAdministratorsLockMakesTheSettingReadOnlyHereAndForOtherPropagations)
{
    startWithChannel();
    // Position 6 locks the bandwidth switch and the limits it guards.
    propagate(QStringLiteral("lockinfo"), {{QStringLiteral("lock"), propagated(QStringLiteral("0000001000"), 10)}},
              {{QStringLiteral("grp"), QString()}});
    EXPECT_TRUE(nextNotice(QStringLiteral("UpdateLockDetails")));
    ASSERT_TRUE(waitFor([&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))).toMap().value(QStringLiteral("chk_autopause")).toBool();
    }, 30000)) << trace("RemoteTrace.log").toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);

    // The application's own change is refused.
    const QVariantMap refused = ask(QStringLiteral("BandwidthSettings"),
                                    {{QStringLiteral("Action"), QStringLiteral("Save")},
                                     {QStringLiteral("Settings"), QVariantMap{{QStringLiteral("EnableBandwidthThrottleKey"), false},
                                                                             {QStringLiteral("BandwidthThrottleKey"), 20}}}});
    EXPECT_EQ(refused.value(QStringLiteral("Status")).toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(refused.value(QStringLiteral("Reason")).toString().contains(QStringLiteral("locked")));
    const int before = throttle();
    EXPECT_NE(before, 20);

    // Another account's propagation of a guarded limit is refused; the
    // administrator's own is taken.
    const int locked = int(trace("RemoteTrace.log").count(QStringLiteral("is locked by the administrator")));
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("35"), 20)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    ASSERT_TRUE(traced(QStringLiteral("slide_throttle is locked by the administrator"), locked)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(throttle(), before);
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("45"), 30)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}, {QStringLiteral("isAdmin"), true}});
    EXPECT_TRUE(waitFor([&] { return throttle() == 45; }, 30000)) << trace("RemoteTrace.log").toStdString();
}

TEST_F(RemotePropagation, AGroupMessageReachesOnlyComputersOfThatGroup)
{
    startWithChannel();
    const int before = int(trace("RemoteTrace.log").count(QStringLiteral("is for other accounts")));
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("15"), 10)}},
              {{QStringLiteral("grp"), QStringLiteral("sales")}});
    ASSERT_TRUE(traced(QStringLiteral("is for other accounts"), before)) << trace("RemoteTrace.log").toStdString();
    EXPECT_NE(throttle(), 15);

    // Once the account is in the group, the group's message reaches it.
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("update_groups")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("users"), QStringLiteral("acc")}, {QStringLiteral("newGroups"), QStringLiteral("Sales,it")}}}});
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("25"), 20)}},
              {{QStringLiteral("grp"), QStringLiteral("support,sales")}});
    EXPECT_TRUE(waitFor([&] { return throttle() == 25; }, 30000)) << trace("RemoteTrace.log").toStdString();
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("55"), 30)}},
              {{QStringLiteral("grp"), QStringLiteral("all")}});
    EXPECT_TRUE(waitFor([&] { return throttle() == 55; }, 30000)) << trace("RemoteTrace.log").toStdString();
}

// An account an administrator may manage learns its groups from the
// account web host when its channel comes up: a message of one of them
// reaches it, a message of another group does not.
TEST_F(RemotePropagation, TheAccountsGroupsComeFromTheWebHostAndOnlyTheirMessagesReachIt)
{
    dashboard(QStringLiteral("groups"), QStringLiteral("user=acc&groups=Sales,it"));
    startWithChannel();
    ASSERT_TRUE(traced(QStringLiteral("Group names of User: acc Profile: %1 are it,sales").arg(kProfile), 0))
        << trace("RemoteTrace.log").toStdString();
    const int before = int(trace("RemoteTrace.log").count(QStringLiteral("is for other accounts")));
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("15"), 10)}},
              {{QStringLiteral("grp"), QStringLiteral("support")}});
    ASSERT_TRUE(traced(QStringLiteral("is for other accounts"), before)) << trace("RemoteTrace.log").toStdString();
    EXPECT_NE(throttle(), 15);
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), propagated(QStringLiteral("25"), 20)}},
              {{QStringLiteral("grp"), QStringLiteral("support,sales")}});
    EXPECT_TRUE(waitFor([&] { return throttle() == 25; }, 30000)) << trace("RemoteTrace.log").toStdString();
}

// The group look-up reads the account's call record with the user's
// rights: a record linked to a root-only file that says the look-up was
// just made holds nothing back, and a personal account asks nothing.
TEST_F(RemotePropagation, HostileUserAGroupCallRecordLinkedToRootsFileDoesNotHoldTheLookUpBack)
{
    dashboard(QStringLiteral("groups"), QStringLiteral("user=acc&groups=sales"));
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    ASSERT_TRUE(PropertyList::writeFile(rootOnly + QStringLiteral("/calls.plist"),
                                        QVariantMap{{QStringLiteral("lastTimeApiCalled"), QDateTime::currentDateTime()}}));
    const QString record = home() + QStringLiteral("/.local/share/kavora/acc/UserGroupCallInfo.plist");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(record).path()));
    ASSERT_EQ(::symlink(QFile::encodeName(rootOnly + QStringLiteral("/calls.plist")).constData(), QFile::encodeName(record).constData()), 0);
    ASSERT_EQ(::lchown(QFile::encodeName(record).constData(), kAliceUid, kAliceUid), 0);
    giveTree(home() + QStringLiteral("/.local"));
    startWithChannel();
    EXPECT_TRUE(traced(QStringLiteral("Group names of User: acc Profile: %1 are sales").arg(kProfile), 0))
        << trace("RemoteTrace.log").toStdString();

    // A personal account is in no administrator's groups.
    stopDaemon();
    const QString last = home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist");
    QVariantMap details = PropertyList::readFile(last).toMap();
    details.insert(QStringLiteral("Plan"), QStringLiteral("Personal"));
    ASSERT_TRUE(PropertyList::writeFile(last, details));
    ASSERT_EQ(::chown(QFile::encodeName(last).constData(), kAliceUid, kAliceUid), 0);
    const int lookUps = int(trace("RemoteTrace.log").count(QStringLiteral("Get group name for User")));
    const int timeouts = int(trace("RemoteTrace.log").count(QStringLiteral("Ping interval recieved from server")));
    startDaemon();
    logIn(0);
    ASSERT_TRUE(traced(QStringLiteral("Ping interval recieved from server"), timeouts)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Get group name for User")), lookUps);
}

// The dashboard tells that a computer took over a device of the account:
// another computer's device changes nothing here, this computer's own
// stops the account here (it is marked taken over).
TEST_F(RemotePropagation, AnAdoptionOfThisComputersDeviceStopsTheAccountHereAndAnotherDevicesDoesNot)
{
    writePlist(QStringLiteral("var/lib/kavora/acc/DeviceInfo.plist"), QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-7")}});
    startWithChannel();
    const QString adopted = root.filePath(QStringLiteral("var/lib/kavora/acc/MachineAdoptStatus.plist"));
    const int seen = int(trace("RemoteTrace.log").count(QStringLiteral("Current Machine device ID is :device-7")));
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("adopt")},
               {QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("did"), QStringLiteral("device-2")}}}}});
    ASSERT_TRUE(traced(QStringLiteral("Current Machine device ID is :device-7"), seen)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(QFile::exists(adopted));
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("adoption")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("did"), QStringLiteral("device-7")}}}});
    EXPECT_TRUE(waitFor([&] { return QFile::exists(adopted); }, 30000)) << trace("DaemonTrace.log").toStdString();
    EXPECT_TRUE(traced(QStringLiteral("Found deviceID:device-7 matches current deviceId :device-7"), 0));
}

// The application took over the device of another computer of the
// account: the dashboard hears which device this computer now backs up, and
// that computer's backup set, settings and schedule, as the store keeps
// them, become this profile's.
TEST_F(RemotePropagation, AdoptingADeviceTellsTheDashboardAndPullsTheOtherComputersSettings)
{
    startWithChannel();
    addFile(QStringLiteral("photos/p.jpg"), "photo");
    const QString oldComputer = QStringLiteral("old-mid");
    const auto record = [&](const char *table, const QJsonObject &row) { storeRow(QStringLiteral("bob"), oldComputer, table, row); };
    record("settings", {{QStringLiteral("chk_autopause"), QStringLiteral("0")}, {QStringLiteral("slide_throttle"), QStringLiteral("35")},
                        {QStringLiteral("txt_mpc"), QStringLiteral("Old Mac")}});
    record("scheduler", {{QStringLiteral("bksetname"), QStringLiteral("Default BackupSet_bob")}, {QStringLiteral("freq"), QStringLiteral("17")},
                         {QStringLiteral("nxttrftime"), QStringLiteral("03-01-2026 22:15:00")}, {QStringLiteral("misssch_mac"), QStringLiteral("1")}});
    // The other computer's set with its sizes, as that computer wrote it.
    record("backupset", {{QStringLiteral("bkpsetname"), QStringLiteral("Default BackupSet_bob")},
                         {QStringLiteral("bkpcontent"), QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{
                             {QStringLiteral("path"), data() + QStringLiteral("/photos/")}, {QStringLiteral("size"), QStringLiteral("5")},
                             {QStringLiteral("count"), QString()}}}).toJson(QJsonDocument::Compact))}});
    // Its cleanup options: an older version's row in a table of its own,
    // a newer one among its configuration rows, beside a propagated change
    // (a value with its time), which is no option of that computer.
    record("archivecleanup", {{QStringLiteral("arch_cleanup_checked"), QStringLiteral("1")}, {QStringLiteral("freq_percent"), QStringLiteral("15")}});
    record("config", {{QStringLiteral("freq_days"), QStringLiteral("4")}});
    record("config", {{QStringLiteral("freq_days"), propagated(QStringLiteral("8"), 3)}});
    const QStringList setBefore = useOwnOnlineSet();

    // What the application leaves when the device is taken over.
    const QString details = home() + QStringLiteral("/.local/share/kavora/acc/RemoteManageAdoptDetails.plist");
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-9")},
                                                             {QStringLiteral("Profile"), QStringLiteral("bob")},
                                                             {QStringLiteral("uid"), oldComputer},
                                                             {QStringLiteral("dtime"), QStringLiteral("1700000000")}}));
    giveTree(home() + QStringLiteral("/.local"));
    client.send(QStringLiteral("SaveRootDeviceInfo"),
                {{QStringLiteral("DeviceInfo"), QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-9")},
                                                                                                {QStringLiteral("server_root"), QStringLiteral("/srv-root")}}}}}});

    // The notice reached the dashboard on the old computer's channel.
    const auto oldRecord = [&] { return otherComputer(oldComputer); };
    ASSERT_TRUE(waitFor([&] { return !oldRecord().value(QStringLiteral("frames")).toArray().isEmpty(); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const QJsonObject notice = oldRecord().value(QStringLiteral("frames")).toArray().first().toObject();
    EXPECT_EQ(notice.value(QStringLiteral("channeltype")).toString(), QStringLiteral("adopt"));
    const QJsonObject adopted = notice.value(QStringLiteral("content")).toArray().first().toObject();
    EXPECT_TRUE(adopted.value(QStringLiteral("did")).toString().contains(QStringLiteral("device-9")));
    EXPECT_EQ(adopted.value(QStringLiteral("dtime")).toString(), QStringLiteral("1700000000"));

    // The old computer's settings, schedule and set are this profile's now.
    EXPECT_TRUE(waitFor([&] { return throttle() == 35; }, 30000)) << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return !onlineSchedule().isEmpty(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    const QVariantMap job = onlineSchedule();
    EXPECT_EQ(job.value(QStringLiteral("selectedDaysForSchedule")).toList(), (QVariantList{0, 6}));
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(job.value(QStringLiteral("scheduleTime")).toLongLong()).time(), QTime(22, 15));
    EXPECT_FALSE(job.value(QStringLiteral("shouldStartMissedScheduleBackup")).toBool()) << "this computer keeps its own choice";
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(backupSetFile()).toStringList() == setBefore + QStringList{data() + QStringLiteral("/photos")}; },
                        30000))
        << PropertyList::readFile(backupSetFile()).toStringList().join(QLatin1Char(' ')).toStdString();
    const auto cleanup = [&] {
        return PropertyList::readFile(home() + QStringLiteral("/.config/kavora/Kavora.plist")).toMap().value(QStringLiteral("acc")).toMap();
    };
    EXPECT_TRUE(waitFor([&] { return cleanup().value(QStringLiteral("mNumberOfDays")).toInt() == 4; }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(cleanup().value(QStringLiteral("AutomaticSync")).toBool());
    EXPECT_EQ(cleanup().value(QStringLiteral("mPercentageOfFiles")).toInt(), 15);
    // The take-over details serve once.
    EXPECT_FALSE(QFile::exists(details));
}

// The application took over a device while the daemon was not running: its
// take-over details wait in the profile's home, and the hub's start tells
// the dashboard and pulls the other computer's records. The store has none
// of them: its "db record not found" changes nothing here, is not asked
// again, and the hub goes on taking the dashboard's changes.
TEST_F(RemotePropagation, ATakeOverLeftForTheHubsStartIsToldAndAStoreWithoutItsRecordsChangesNothing)
{
    startDaemon();
    signIn();
    ASSERT_NO_FATAL_FAILURE(useWebSocketDashboard());
    const QString oldComputer = QStringLiteral("gone-mid");
    const QString details = home() + QStringLiteral("/.local/share/kavora/acc/RemoteManageAdoptDetails.plist");
    ASSERT_TRUE(PropertyList::writeFile(details, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-4")},
                                                             {QStringLiteral("Profile"), QStringLiteral("bob")},
                                                             {QStringLiteral("uid"), oldComputer},
                                                             {QStringLiteral("dtime"), QStringLiteral("1700000004")}}));
    giveTree(home() + QStringLiteral("/.local"));
    const QStringList setBefore = PropertyList::readFile(backupSetFile()).toStringList();
    logIn(0);
    ASSERT_NO_FATAL_FAILURE(waitForChannel());

    const auto oldRecord = [&] { return otherComputer(oldComputer); };
    ASSERT_TRUE(waitFor([&] { return !oldRecord().value(QStringLiteral("frames")).toArray().isEmpty(); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    const QJsonObject adopted =
        oldRecord().value(QStringLiteral("frames")).toArray().first().toObject().value(QStringLiteral("content")).toArray().first().toObject();
    EXPECT_TRUE(adopted.value(QStringLiteral("did")).toString().contains(QStringLiteral("device-4")));
    EXPECT_EQ(adopted.value(QStringLiteral("dtime")).toString(), QStringLiteral("1700000004"));
    const QString notFound = QStringLiteral("DB record not found for pullAllSettings On device Adoption from DB  User:acc  : Profile  bob output db record not found");
    ASSERT_TRUE(traced(notFound, 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(details); }, 30000));
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Pull AllSettingsOnBucketAdoption started for User:acc")), 1)
        << "an answer without records is not asked again";
    EXPECT_EQ(PropertyList::readFile(backupSetFile()).toStringList(), setBefore);
    EXPECT_EQ(throttle(), 100);

    // The hub goes on.
    change(QStringLiteral("settings"), QJsonObject{{QStringLiteral("chk_autopause"), QStringLiteral("0")},
                                                   {QStringLiteral("slide_throttle"), QStringLiteral("40")}});
    EXPECT_TRUE(waitFor([&] { return throttle() == 40; }, 30000)) << trace("RemoteTrace.log").toStdString();
}

// The dashboard deletes this computer for the account: the account's work
// and channel stop, its sign-in and backup-set files go, the deletion is
// recorded and the application is told to sign out; a second account of
// the machine keeps everything, and a deletion naming another computer
// does nothing.
TEST_F(RemotePropagation, DeletingTheComputerOnTheDashboardStopsTheAccountAndRemovesOnlyItsFiles)
{
    startWithChannel();
    const QString account = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QString other = home() + QStringLiteral("/.local/share/kavora/other/");
    ASSERT_TRUE(QDir().mkpath(other));
    for (const char *file : {"LoginDetails.plist", "Backupset.plist"})
        ASSERT_TRUE(PropertyList::writeFile(other + QLatin1String(file), QVariantMap{{QStringLiteral("kept"), true}}));
    writePlist(QStringLiteral("var/lib/kavora/other/LockDetails.plist"), QVariantMap{{QStringLiteral("exclude"), 1}});
    writePlist(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), QVariantMap{{QStringLiteral("exclude"), 1}});
    giveTree(home() + QStringLiteral("/.local"));
    ASSERT_TRUE(QFile::exists(account + QStringLiteral("LoginDetails.plist")));
    const QString name = computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname")).toString();
    ASSERT_FALSE(name.isEmpty());
    const auto deletion = [&](const QString &computerName) {
        return QJsonObject{{QStringLiteral("channeltype"), QStringLiteral("deletecomputer")},
                           {QStringLiteral("content"), QJsonObject{{QStringLiteral("cname"), QStringLiteral("acc")},
                                                                   {QStringLiteral("pname"), kProfile},
                                                                   {QStringLiteral("mid"), kMachineId},
                                                                   {QStringLiteral("hname"), computerName},
                                                                   {QStringLiteral("aname"), QStringLiteral("acc")}}}};
    };

    const int before = int(trace("RemoteTrace.log").count(QStringLiteral("Delete computer request recieved")));
    sendFrame(deletion(name.toUpper() + QStringLiteral("x")));
    ASSERT_TRUE(traced(QStringLiteral("Delete computer request recieved"), before));
    EXPECT_FALSE(trace("RemoteTrace.log").contains(QStringLiteral("Delete Computer Request handled")));
    EXPECT_TRUE(QFile::exists(account + QStringLiteral("LoginDetails.plist")));

    sendFrame(deletion(name));
    // The application is told to sign out.
    EXPECT_EQ(nextMessage(QStringLiteral("logoutOnMachineDelete")).value(QStringLiteral("UserName")).toString(), QStringLiteral("acc"))
        << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    for (const char *gone : {"LoginDetails.plist", "Backupset.plist"})
        EXPECT_FALSE(QFile::exists(account + QLatin1String(gone))) << gone;
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))));
    const QVariantList records = PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("mid")).toString(), kMachineId);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("loginType")).toInt(), 0);
    // The channel is closed for good.
    EXPECT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }, 30000));

    // The second account keeps its files and locks.
    for (const char *kept : {"LoginDetails.plist", "Backupset.plist"})
        EXPECT_TRUE(PropertyList::readFile(other + QLatin1String(kept)).toMap().value(QStringLiteral("kept")).toBool()) << kept;
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/other/LockDetails.plist"))));
}

// The user deleted the computer from the account in the application: the
// account's hub stops, its files go and the deletion is recorded, while the
// application, which asked, is not told to sign out and another account's
// files and locks stay.
TEST_F(RemotePropagation, DeletingTheComputerInTheApplicationStopsTheHubAndRemovesOnlyTheAccountsFiles)
{
    shortenReconnectPause();
    startWithChannel();
    const QString account = home() + QStringLiteral("/.local/share/kavora/acc/");
    const QString other = home() + QStringLiteral("/.local/share/kavora/other/");
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(PropertyList::writeFile(other + QStringLiteral("LoginDetails.plist"), QVariantMap{{QStringLiteral("kept"), true}}));
    writePlist(QStringLiteral("var/lib/kavora/other/LockDetails.plist"), QVariantMap{{QStringLiteral("exclude"), 1}});
    writePlist(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"), QVariantMap{{QStringLiteral("exclude"), 1}});
    giveTree(home() + QStringLiteral("/.local"));

    client.send(QStringLiteral("MachineDelete"), {{QStringLiteral("kavoraUserName"), QStringLiteral("acc")}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Machine deleted from classic view")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }, 30000)) << "the hub stopped";
    ASSERT_TRUE(waitFor([&] {
        return !QFile::exists(account + QStringLiteral("LoginDetails.plist")) && !QFile::exists(account + QStringLiteral("Backupset.plist"));
    }, 30000));
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/LastUserLoginDetails.plist")));
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))));
    const QVariantList records = PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("pname")).toString(), kProfile);
    EXPECT_FALSE(records.first().toMap().value(QStringLiteral("mid")).toString().isEmpty());
    EXPECT_FALSE(trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent")));

    EXPECT_TRUE(PropertyList::readFile(other + QStringLiteral("LoginDetails.plist")).toMap().value(QStringLiteral("kept")).toBool());
    EXPECT_TRUE(QFile::exists(root.filePath(QStringLiteral("var/lib/kavora/other/LockDetails.plist"))));
    // No reconnection follows.
    const int connections = computerCount("connections");
    waitPastReconnectPauses();
    EXPECT_EQ(computerCount("connections"), connections);
}

// A backup finds the computer deleted from the account on the server: the
// account's hub stops, its files go, the deletion is recorded and the
// profile's application and monitor are told to sign out.
TEST_F(RemotePropagation, ABackupFindingTheComputerDeletedCleansTheAccountAndSignsItsProgramsOut)
{
    addFile(QStringLiteral("report.txt"), "report");
    startWithChannel();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    injectFaults(R"([{"op": "upload", "text": "Unable to proceed as device is deleted/removed", "exit": 5}])");
    sendOperation(backupRequest());
    EXPECT_EQ(nextMessage(QStringLiteral("logoutOnMachineDelete"), 60000).value(QStringLiteral("UserName")).toString(), QStringLiteral("acc"))
        << trace("RemoteTrace.log").right(3000).toStdString();
    EXPECT_TRUE(received(monitor, QStringLiteral("logoutOnMachineDelete")));
    // The trace line follows the message.
    EXPECT_TRUE(traced(QStringLiteral("logoutOnMachineDelete message sent to App  on machine Delete from cloud or user : acc  profile: alice"), 0));
    EXPECT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }, 30000)) << "the hub stopped";
    EXPECT_FALSE(QFile::exists(home() + QStringLiteral("/.local/share/kavora/acc/LoginDetails.plist")));
    const QVariantList records = PropertyList::readFile(home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist")).toList();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records.first().toMap().value(QStringLiteral("cname")).toString(), QStringLiteral("acc"));
}

// Links planted where the deletion writes and removes files in the home
// lead to root's files: those stay as they were.
TEST_F(RemotePropagation, HostileUserLinksPlantedForTheDeletionReachNothingOutsideTheHome)
{
    startWithChannel();
    const QString rootOnly = root.filePath(QStringLiteral("srv/private"));
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ASSERT_EQ(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString rootList = rootOnly + QStringLiteral("/list.plist");
    const QString rootSet = rootOnly + QStringLiteral("/set.plist");
    ASSERT_TRUE(PropertyList::writeFile(rootList, QVariantList{QStringLiteral("root's")}));
    ASSERT_TRUE(PropertyList::writeFile(rootSet, QStringList{QStringLiteral("root's")}));
    const auto plant = [&](const QString &target, const QString &link) {
        QFile::remove(link);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
        ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), kAliceUid, kAliceUid), 0);
    };
    plant(rootList, home() + QStringLiteral("/.local/share/kavora/RemoteManageInfo.plist"));
    plant(rootSet, backupSetFile());
    const QString name = computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname")).toString();
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("deletecomputer")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("cname"), QStringLiteral("acc")}, {QStringLiteral("pname"), kProfile},
                                                       {QStringLiteral("mid"), kMachineId}, {QStringLiteral("hname"), name}}}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("logoutOnMachineDelete message sent")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(PropertyList::readFile(rootList).toList(), QVariantList{QStringLiteral("root's")});
    EXPECT_EQ(PropertyList::readFile(rootSet).toStringList(), QStringList{QStringLiteral("root's")});
    EXPECT_FALSE(QFileInfo(backupSetFile()).isSymLink()) << "the planted link itself is what went";
}

// Blocking the profile signs its user out and forgets the remembered
// sign-in; switching remote management off closes the channel for good; an
// install order goes to the monitor.
TEST_F(RemotePropagation, BlockingTheProfileAndSwitchingRemoteManagementOffStopWhatTheySay)
{
    shortenReconnectPause();
    startWithChannel();
    const QString last = lastLoginRemembered();

    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("startstop")},
               {QStringLiteral("content"), QJsonObject{{QStringLiteral("blc"), 1}, {QStringLiteral("install"), QJsonObject{{QStringLiteral("value"), 1}}}}}});
    EXPECT_TRUE(nextNotice(QStringLiteral("StartStop"))) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(last).toMap().value(QStringLiteral("RememberDetails")).toInt() == 0; }, 30000));
    EXPECT_EQ(QFileInfo(last).ownerId(), kAliceUid);
    EXPECT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Software Update Intsall the new update available")); }, 30000));
    EXPECT_TRUE(computer().value(QStringLiteral("connected")).toBool()) << "blocking alone keeps the channel";

    const int connections = computerCount("connections");
    const qsizetype activities = statuses(true).size();
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("startstop")}, {QStringLiteral("content"), QJsonObject{{QStringLiteral("disable"), QStringLiteral("1")}}}});
    ASSERT_TRUE(waitFor([&] { return !computer().value(QStringLiteral("connected")).toBool(); }, 30000)) << trace("RemoteTrace.log").toStdString();
    // The dashboard's status row says at once that web access is off and
    // the profile blocked ("_3" after the alive time).
    EXPECT_TRUE(waitFor([&] {
        return statuses(true).size() > activities
            && statuses(true).last().toObject().value(QStringLiteral("at")).toString().endsWith(QStringLiteral("_3"));
    }, 30000)) << QJsonDocument(computer()).toJson().toStdString();
    // No reconnection follows (a dropped channel comes back after its pause).
    waitPastReconnectPauses();
    EXPECT_EQ(computerCount("connections"), connections);
}

// A start-stop order the dashboard propagates to the account, with the
// time of its change: a block older than the one taken is ignored, a newer
// one blocks the profile; plain values count for nothing; one for another
// account reaches no one here.
TEST_F(RemotePropagation, APropagatedBlockBlocksTheProfileOnlyWhenNewerAndForThisAccount)
{
    startWithChannel();
    const QString last = lastLoginRemembered();
    const auto remembered = [&] { return PropertyList::readFile(last).toMap().value(QStringLiteral("RememberDetails")).toInt(); };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QString stale = QStringLiteral("blc is not newer than the change already taken");

    // A propagated unblock sets the time of the key.
    const QString told = QStringLiteral("StartStop channel. sending msg to client");
    propagate(QStringLiteral("startstop"), {{QStringLiteral("blc"), propagated(QStringLiteral("0"), now)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    ASSERT_TRUE(traced(told, 0)) << trace("RemoteTrace.log").toStdString();
    // Older, plain or another account's: nothing is blocked.
    int before = int(trace("RemoteTrace.log").count(stale));
    propagate(QStringLiteral("startstop"), {{QStringLiteral("blc"), propagated(QStringLiteral("1"), now - 10)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    EXPECT_TRUE(traced(stale, before)) << trace("RemoteTrace.log").toStdString();
    propagate(QStringLiteral("startstop"), {{QStringLiteral("blc"), QStringLiteral("1")}}, {{QStringLiteral("cname"), QStringLiteral("acc")}});
    before = int(trace("RemoteTrace.log").count(QStringLiteral("is for other accounts")));
    propagate(QStringLiteral("startstop"), {{QStringLiteral("blc"), propagated(QStringLiteral("1"), now + 10)}},
              {{QStringLiteral("cname"), QStringLiteral("someone")}});
    EXPECT_TRUE(traced(QStringLiteral("is for other accounts"), before)) << trace("RemoteTrace.log").toStdString();
    QThread::msleep(1000);
    EXPECT_EQ(remembered(), 1);
    EXPECT_EQ(trace("RemoteTrace.log").count(told), 1);

    propagate(QStringLiteral("startstop"), {{QStringLiteral("blc"), propagated(QStringLiteral("1"), now + 20)}},
              {{QStringLiteral("grp"), QStringLiteral("all")}});
    EXPECT_TRUE(waitFor([&] { return remembered() == 0; }, 30000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(QFileInfo(last).ownerId(), kAliceUid);
}

// An install order reaches the profile's monitor, whose update check
// fetches the release that the daemon installs only when signed and newer;
// a software-update order for listed machines does so only when the list
// names this computer.
TEST_F(RemotePropagation, AnInstallOrderAsksTheProfilesMonitorOnlyWhenItNamesThisComputer)
{
    startWithChannel();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    const auto installOrdered = [&] {
        for (QVariantMap message = monitor.receive(5000); !message.isEmpty(); message = monitor.receive(1000))
            if (message.value(QStringLiteral("type")) == QLatin1String("RemoteManage")
                && message.value(QStringLiteral("data")).toMap().value(QStringLiteral("ChannelType")) == QLatin1String("remoteInstall"))
                return true;
        return false;
    };
    const QString name = computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname")).toString();
    const QString unique = kMachineId + QStringLiteral("_") + name;
    const auto order = [&](const QJsonObject &content) {
        sendFrame({{QStringLiteral("channeltype"), QStringLiteral("startstop")}, {QStringLiteral("content"), content}});
    };

    order({{QStringLiteral("install"), QJsonObject{{QStringLiteral("value"), QStringLiteral("1")},
                                                   {QStringLiteral("machines"), QStringLiteral("other_pc,") + unique + QStringLiteral("x")}}}});
    ASSERT_TRUE(traced(QStringLiteral("Software update unique name:") + unique, 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(installOrdered()) << "another computer's order";
    order({{QStringLiteral("install"), QJsonObject{{QStringLiteral("value"), QStringLiteral("0")}, {QStringLiteral("machines"), unique}}}});
    ASSERT_TRUE(traced(QStringLiteral("Softe Update value is zero"), 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(installOrdered()) << "an order that is switched off";

    order({{QStringLiteral("install"), QJsonObject{{QStringLiteral("value"), QStringLiteral("1")},
                                                   {QStringLiteral("machines"), QStringLiteral("other_pc,") + unique}}}});
    EXPECT_TRUE(installOrdered()) << trace("RemoteTrace.log").toStdString();
    order({{QStringLiteral("cmd"), QStringLiteral("install")}});
    EXPECT_TRUE(installOrdered()) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Software Update Intsall the new update available")), 2);
}

// A propagated software-update order names the machines it is for: the
// one that names this computer reaches the monitor once, another's and the
// same order again do not. A propagated install order names none: it
// reaches the monitor of every computer.
TEST_F(RemotePropagation, APropagatedSoftwareUpdateForThisComputerAndAnInstallOrderReachTheMonitorOnce)
{
    startWithChannel();
    ChannelClient monitor;
    ASSERT_NO_FATAL_FAILURE(connectMonitor(monitor));
    const QString name = computer().value(QStringLiteral("registration")).toObject().value(QStringLiteral("hname")).toString();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto order = [&](const QString &machines, qint64 time) {
        const QString change = QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("value"), QStringLiteral("1")},
                                                                          {QStringLiteral("time"), time},
                                                                          {QStringLiteral("machines"), machines}})
                                                     .toJson(QJsonDocument::Compact));
        sendFrame({{QStringLiteral("channeltype"), QStringLiteral("policy")},
                   {QStringLiteral("cname"), QStringLiteral("acc")},
                   {QStringLiteral("config"), QJsonArray{QJsonObject{{QStringLiteral("swupdate"), change}}}}});
    };
    order(QStringLiteral("other_pc"), now);
    ASSERT_TRUE(traced(QStringLiteral("Prop: Software Update machineunique name:"), 0)) << trace("RemoteTrace.log").toStdString();
    EXPECT_FALSE(received(monitor, QStringLiteral("RemoteManage")));
    order(QStringLiteral("other_pc,") + kMachineId + QStringLiteral("_") + name, now + 10);
    EXPECT_TRUE(received(monitor, QStringLiteral("RemoteManage"))) << trace("RemoteTrace.log").toStdString();
    const int parsed = int(trace("RemoteTrace.log").count(QStringLiteral("Parse Websock propagationData for User : acc")));
    order(kMachineId + QStringLiteral("_") + name, now + 10);
    ASSERT_TRUE(traced(QStringLiteral("Parse Websock propagationData for User : acc"), parsed));
    EXPECT_FALSE(received(monitor, QStringLiteral("RemoteManage"))) << "the same order again";
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Prop:Software Update Intsall the new update available")), 1);

    const QString install = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("value"), QStringLiteral("1")}, {QStringLiteral("time"), now + 20}}).toJson(QJsonDocument::Compact));
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("policy")},
               {QStringLiteral("cname"), QStringLiteral("acc")},
               {QStringLiteral("config"), QJsonArray{QJsonObject{{QStringLiteral("install"), install}}}}});
    EXPECT_TRUE(received(monitor, QStringLiteral("RemoteManage"))) << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(trace("RemoteTrace.log").count(QStringLiteral("Prop:Machine Install found")), 1);
}

// What the dashboard propagated to this computer while it was away is read
// at the start: the first contact records the changes' times and takes only
// the locks; a later start takes what is newer.
// The store's configuration row at the start: the notification switch holds
// from the first contact on, the periodic-cleanup options from the second.
TEST_F(RemotePropagation, TheStoresNotificationSwitchHoldsAtOnceAndItsCleanupOptionsFromTheNextStart)
{
    const QString settingsFile = home() + QStringLiteral("/.config/kavora/Kavora.plist");
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"), QVariantMap{{QStringLiteral("acc"), QVariantMap{}}});
    giveTree(home() + QStringLiteral("/.config"));
    const auto mine = [&] { return PropertyList::readFile(settingsFile).toMap().value(QStringLiteral("acc")).toMap(); };
    const auto noticeSwitch = [&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/NotificationDetails.plist"))).toMap();
    };
    storeRow(kProfile, kMachineId, "config",
             {{QStringLiteral("chk_noti"), propagated(QStringLiteral("0"), 5)}, {QStringLiteral("freq_days"), propagated(QStringLiteral("4"), 5)}});
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return noticeSwitch().contains(QStringLiteral("adminNotificationEnableState")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(noticeSwitch().value(QStringLiteral("adminNotificationEnableState")).toInt(), 0);
    EXPECT_FALSE(mine().contains(QStringLiteral("mNumberOfDays"))) << "a first contact takes no cleanup option";

    storeRow(kProfile, kMachineId, "config", {{QStringLiteral("freq_days"), propagated(QStringLiteral("6"), 6)}});
    stopDaemon();
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    logIn(0);
    EXPECT_TRUE(waitFor([&] { return mine().value(QStringLiteral("mNumberOfDays")).toInt() == 6; }, 60000)) << trace("RemoteTrace.log").toStdString();
}

// A policy for the account carries the store's lists: its newer changes are
// taken; one for another account, or an older one, changes nothing.
TEST_F(RemotePropagation, APolicyForTheAccountIsTakenWhenNewerAndOneForOthersIsNot)
{
    startWithChannel();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto policy = [&](const QString &audience, const QString &throttle, qint64 time) {
        sendFrame({{QStringLiteral("channeltype"), QStringLiteral("policy")},
                   {QStringLiteral("cname"), audience},
                   {QStringLiteral("settings"), QJsonArray{QJsonObject{{QStringLiteral("slide_throttle"), propagated(throttle, time)},
                                                                        {QStringLiteral("chk_autopause"), propagated(QStringLiteral("0"), time)}}}}});
    };
    const int others = int(trace("RemoteTrace.log").count(QStringLiteral("Websocket propagation of type policy is for other accounts")));
    policy(QStringLiteral("mallory"), QStringLiteral("12"), now);
    ASSERT_TRUE(traced(QStringLiteral("Websocket propagation of type policy is for other accounts"), others));
    policy(QStringLiteral("acc"), QStringLiteral("45"), now);
    ASSERT_TRUE(waitFor([&] { return throttle() == 45; }, 30000)) << trace("RemoteTrace.log").toStdString();
    const int parsed = int(trace("RemoteTrace.log").count(QStringLiteral("Parse Websock propagationData for User : acc")));
    policy(QStringLiteral("acc"), QStringLiteral("20"), now - 100);
    ASSERT_TRUE(traced(QStringLiteral("Parse Websock propagationData for User : acc"), parsed));
    EXPECT_EQ(throttle(), 45);
}

TEST_F(RemotePropagation, PropagatedChangesWaitingInTheStoreAreTakenAtTheStartWhenNewer)
{
    addFile(QStringLiteral("photos/p.jpg"), "photo");
    const auto change = [](const QJsonValue &value, qint64 time) {
        return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("value"), value}, {QStringLiteral("time"), time}}).toJson(QJsonDocument::Compact));
    };
    storeRow(kProfile, kMachineId, "settings", {{QStringLiteral("slide_throttle"), change(QStringLiteral("20"), 5)}});
    storeRow(kProfile, kMachineId, "config", {{QStringLiteral("lock"), change(QStringLiteral("0000000001"), 5)}});
    startWithChannel();
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Parse Websock propagationData")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    ASSERT_TRUE(waitFor([&] {
        return PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/acc/LockDetails.plist"))).toMap().value(QStringLiteral("exclude")).toBool();
    }, 30000));
    EXPECT_EQ(throttle(), 100) << "a first contact takes no setting";

    // Newer changes wait for the next start. They are made once the daemon
    // is stopped: its own start writes its settings to the store, and would
    // replace a row written meanwhile.
    stopDaemon();
    storeRow(kProfile, kMachineId, "settings", {{QStringLiteral("slide_throttle"), change(QStringLiteral("30"), 6)}});
    storeRow(kProfile, kMachineId, "backupset",
             {{QStringLiteral("bkpsetname"), QStringLiteral("Default BackupSet_MAC")},
              {QStringLiteral("bkpcontent"), change(QJsonArray{QJsonObject{{QStringLiteral("path"), data().mid(1) + QStringLiteral("/photos")}, {QStringLiteral("chk"), QStringLiteral("1")}},
                                                               QJsonObject{{QStringLiteral("path"), data().mid(1)}, {QStringLiteral("chk"), QStringLiteral("0")}}},
                                                    7)}});
    writePlist(QStringLiteral("var/lib/kavora/RemoteLoginCount.plist"),
               QVariantMap{{QStringLiteral("lastTimeDaemonStarted"), QDateTime::currentDateTimeUtc().addDays(-1)}});
    startDaemon();
    logIn(0);
    EXPECT_TRUE(waitFor([&] { return throttle() == 30; }, 60000)) << trace("RemoteTrace.log").toStdString();
    EXPECT_TRUE(waitFor([&] { return PropertyList::readFile(backupSetFile()).toStringList() == QStringList{data() + QStringLiteral("/photos")}; }, 30000))
        << PropertyList::readFile(backupSetFile()).toStringList().join(QLatin1Char(' ')).toStdString();
}

// A propagation whose content is not a list of records, or whose value
// record is cut short, changes nothing and says why.
TEST_F(RemotePropagation, ATruncatedOrMalformedPropagationIsRefusedAndChangesNothing)
{
    startWithChannel();
    const int limit = throttle();
    int before = int(trace("RemoteTrace.log").count(QStringLiteral("refused: its content is not a list of records")));
    sendFrame({{QStringLiteral("channeltype"), QStringLiteral("settings")}, {QStringLiteral("cname"), QStringLiteral("acc")},
               {QStringLiteral("content"), QStringLiteral("<item slide_throttle=\"30\"")}});
    EXPECT_TRUE(traced(QStringLiteral("refused: its content is not a list of records"), before)) << trace("RemoteTrace.log").toStdString();

    // A record cut short is no record: nothing is taken, then a sound one is.
    propagate(QStringLiteral("settings"), {{QStringLiteral("slide_throttle"), QStringLiteral("{\"value\":\"30\",\"ti")}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    propagate(QStringLiteral("settings"), {{QStringLiteral("chk_autopause"), propagated(QStringLiteral("0"), 9)}},
              {{QStringLiteral("cname"), QStringLiteral("acc")}});
    ASSERT_TRUE(waitFor([&] { return trace("RemoteTrace.log").contains(QStringLiteral("Websock settings channel: change applied")); }, 30000))
        << trace("RemoteTrace.log").toStdString();
    EXPECT_EQ(throttle(), limit);
}

} // namespace

/*
 * Gives scheduler tests a daemon root in which jobs travel through a schedule archive on disk. A
 * test builds a job, writes it to the archive, then polls that same archive until the job shows
 * the expected time and a zero status. Whether a scheduled run was recorded is read from a
 * separate property list. The preferences map is shared state: setup fills it, and starting the
 * account service extends it and writes it out again.
 */
#pragma once
// The schedule watcher of the built daemon with a one-second tick, a signed-in
// account and files to back up; the stand-in account service on demand.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "CommonSources/ScheduleArchive/KavoraScheduleArchive.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <functional>

// Drops the milliseconds, so 12:00:05.730 becomes 12:00:05. waitForTime compares with ==, so an
// expected time derived from a dailyJob must be cut the same way.
inline QDateTime wholeSeconds(const QDateTime &time)
{
    return QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch());
}

class SchedulerRoad : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be checked
        // again here.
        if (IsSkipped())
            return;
        preferences = {{QStringLiteral("SchedulerTickSeconds"), 1}};
        writeDaemonPreferences(preferences);
        for (int i = 0; i < 6; ++i)
            addFile(QStringLiteral("docs/file%1.txt").arg(i), QByteArray(20000, char('a' + i)));
        signIn();
    }

    QString archive() const { return root.filePath(QStringLiteral("var/lib/kavora/SchedulerSettings.plist")); }
    // A failed read yields an empty list, which callers cannot tell from an archive without jobs;
    // waitForTime simply keeps polling.
    QList<KavoraScheduleItem> jobs() const
    {
        return KavoraScheduleArchive::read(archive()).value_or(QList<KavoraScheduleItem>());
    }

    KavoraScheduleItem dailyJob(const QDateTime &time) const
    {
        KavoraScheduleItem job;
        job.setFrequency(KavoraScheduleItem::kDaily);
        job.setScheduleTime(wholeSeconds(time));
        job.setUsername(kAccount + QStringLiteral(": ") + kProfile);
        job.setKavoraUserName(kAccount);
        job.setProfileName(kProfile);
        return job;
    }

    // A failed assertion leaves only this helper, and the calling test carries on.
    void writeJobs(const QList<KavoraScheduleItem> &list) { ASSERT_TRUE(KavoraScheduleArchive::write(archive(), list)); }

    // The job's time once the daemon has moved it.
    bool waitForTime(const QDateTime &time, int timeoutMs = 30000)
    {
        // Only the last job is examined, so a test with several jobs must put the watched one at
        // the end.
        return waitFor([&] {
            const auto list = jobs();
            return !list.isEmpty() && list.last().scheduleTime() == time && list.last().status() == 0;
        }, timeoutMs);
    }

    bool scheduledJobRecorded() const
    {
        const QVariantList records = PropertyList::readFile(root.filePath(QStringLiteral("var/lib/kavora/CurrentJobs.plist")))
                                         .toMap()
                                         .value(kAccount)
                                         .toList();
        // A record without the key converts to 0 and is not counted; an account without records
        // gives false.
        return std::any_of(records.cbegin(), records.cend(), [](const QVariant &record) {
            return record.toMap().value(QStringLiteral("operationStartType")).toInt() == 1;
        });
    }

    // The stand-in account service with the account as edited, its address
    // and certificate authority in the daemon's settings, and the watcher's
    // clock past the daemon's first five minutes. Call before the daemon
    // starts.
    void startAccountService(const std::function<void(QJsonObject &account)> &edit)
    {
        writeStandInConfig(40000);
        const QString configPath = root.filePath(QStringLiteral("etc/kavora/standins.json"));
        QJsonObject config = QJsonDocument::fromJson(readAll(configPath)).object();
        QJsonObject accounts = config.value(QStringLiteral("accounts")).toObject();
        QJsonObject account = accounts.value(kAccount).toObject();
        edit(account);
        // QJsonObject values are copies, so the edited account must be put back level by level
        // before the file is written.
        accounts.insert(kAccount, account);
        config.insert(QStringLiteral("accounts"), accounts);
        root.writeFile(QStringLiteral("etc/kavora/standins.json"), QJsonDocument(config).toJson());

        service.start(builtProgram(QStringLiteral("StandIns/service/kavora-service-standin")),
                      {QStringLiteral("--config=") + configPath, QStringLiteral("--cert-dir=") + root.filePath(QStringLiteral("ca")),
                       QStringLiteral("--log=") + root.filePath(QStringLiteral("requests.jsonl"))});
        ASSERT_TRUE(service.waitForReadyRead(10000)) << service.readAllStandardError().toStdString();
        // The service's first output line is its port; text that is not a number converts to 0 and
        // fails the next check.
        const QByteArray port = service.readLine().trimmed();
        ASSERT_GT(port.toInt(), 0);
        // Inserting into the existing map keeps the one-second tick when the preferences are
        // rewritten.
        preferences.insert(QStringLiteral("SchedulerClockOffsetSeconds"), kServiceClockAhead);
        preferences.insert(QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:") + QString::fromLatin1(port));
        preferences.insert(QStringLiteral("TrustedCertificateFile"), root.filePath(QStringLiteral("ca/ca.pem")));
        writeDaemonPreferences(preferences);
    }

    void TearDown() override
    {
        DaemonRoadFixture::TearDown();
        // Tests that never started the service skip this; otherwise the wait lets the process end
        // before its QProcess is destroyed.
        if (service.state() != QProcess::NotRunning) {
            service.kill();
            service.waitForFinished();
        }
    }

    // In seconds: 600 is ten minutes, beyond the 300 of the daemon's first five.
    static constexpr int kServiceClockAhead = 600;
    QVariantMap preferences;
    QProcess service;
};
